#pragma once
#include <cstdint>

// Widths of the codes 32..255 of the standard fonts, in thousandths of the
// font size. The oblique fonts share their upright font's widths.
namespace pdf_font_widths {
extern const int32_t kCourierWidths[224];
extern const int32_t kHelveticaWidths[224];
extern const int32_t kHelveticaBoldWidths[224];
extern const int32_t kTimesRomanWidths[224];
extern const int32_t kTimesBoldWidths[224];
extern const int32_t kTimesItalicWidths[224];
extern const int32_t kTimesBoldItalicWidths[224];
}  // namespace pdf_font_widths
