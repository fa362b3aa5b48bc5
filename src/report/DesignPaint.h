#pragma once
#include "platform/graphics/GraphicsTypes.h"

class TCanvas;
class TControl;

// The design drawing shared by pages and panels: millimetre paper at 96
// pixels per inch, so a layout can be judged by eye.
namespace design_paint {

inline constexpr TColor GridColor = RGBColor(0xC0, 0xC0, 0xC0);
inline constexpr TColor PanelFrameColor = RGBColor(0x00, 0x80, 0x00);
inline constexpr TColor CellBorderColor = RGBColor(0x00, 0x00, 0xFF);
inline constexpr TColor GridBackground = RGBColor(0xEF, 0xEF, 0xEF);

// Position of the page's control in the page: the sum of the offsets up to
// the first control without a parent.
TPoint OffsetInRoot(const TControl& c);

// Grid lines every 18.9 units (solid every 1 cm, dotted every 5 mm), lined up
// with a page whose corner is pageOffset units up and left of r's corner.
void PaperGrid(TCanvas& canvas, const TRect& r, TPoint pageOffset);
void DottedHLine(TCanvas& canvas, int x0, int x1, int y, TColor c);
void DottedVLine(TCanvas& canvas, int x, int y0, int y1, TColor c);
void DottedFrame(TCanvas& canvas, const TRect& r, TColor c);

}  // namespace design_paint
