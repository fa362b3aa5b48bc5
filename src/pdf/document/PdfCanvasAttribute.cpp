#include "pdf/document/PdfCanvasAttribute.h"

#include "pdf/objects/PdfInvalidValue.h"

// Written as negated ranges so that NaN fails every check.
void TPdfCanvasAttribute::SetWordSpace(float v) {
    if (!(v >= 0)) throw EPdfInvalidValue("SetWordSpace --invalid word space");
    wordSpace_ = v;
}

void TPdfCanvasAttribute::SetCharSpace(float v) {
    if (!(v >= -30 && v <= 300)) throw EPdfInvalidValue("SetCharSpace --invalid char space");
    charSpace_ = v;
}

void TPdfCanvasAttribute::SetFontSize(float v) {
    if (!(v >= 0 && v <= 300)) throw EPdfInvalidValue("SetCharSpace --invalid font size");
    fontSize_ = v;
}

void TPdfCanvasAttribute::SetLeading(float v) {
    if (!(v >= 0 && v <= 300)) throw EPdfInvalidValue("SetLeading --invalid font size");
    leading_ = v;
}

void TPdfCanvasAttribute::SetHorizontalScaling(int v) {
    if (v < 10 || v > 300) throw EPdfInvalidValue("SetHorizontalScaling --invalid font size");
    horizontalScaling_ = static_cast<uint16_t>(v);
}
