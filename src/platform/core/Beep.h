#pragma once
#include <functional>

// The system's warning beep. The platform layer has no sound of its own: the
// window program installs one (QApplication::beep); elsewhere it does nothing.
void SystemBeep();
// Installs the beep (an empty function restores the silent default).
void SetBeepHandler(std::function<void()> handler);
