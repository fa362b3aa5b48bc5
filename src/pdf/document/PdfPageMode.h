#pragma once
#include <cstdint>

enum TPdfPageMode : uint8_t { pmUseNone, pmUseOutlines, pmUseThumbs, pmFullScreen };

// The PDF name of the mode ("UseNone", ...).
const char* PdfPageModeName(TPdfPageMode mode);
