#pragma once
#include <cstdint>

enum TPdfViewerPreference : uint8_t { vpHideToolbar, vpHideMenubar, vpHideWindowUI, vpFitWindow, vpCenterWindow };

// The catalog key of the preference ("HideToolbar", ...).
const char* PdfViewerPreferenceKey(TPdfViewerPreference pref);
