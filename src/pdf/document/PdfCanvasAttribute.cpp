/*
 * Keeps the page's text state within fixed bounds by throwing EPdfInvalidValue before the field is
 * assigned.
 */
#include "pdf/document/PdfCanvasAttribute.h"

#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"

// Written as negated ranges so that NaN fails every check.
void TPdfCanvasAttribute::SetWordSpace(float v) {
    // There is no upper limit here, unlike in the other setters.
    if (!(v >= 0)) throw EPdfInvalidValue(pdfmsg::InvalidWordSpace);
    wordSpace_ = v;
}

void TPdfCanvasAttribute::SetCharSpace(float v) {
    // Both ends are allowed: -30 and 300 pass, -30.5 throws.
    if (!(v >= -30 && v <= 300)) throw EPdfInvalidValue(pdfmsg::InvalidCharSpace);
    charSpace_ = v;
}

void TPdfCanvasAttribute::SetFontSize(float v) {
    if (!(v >= 0 && v <= 300)) throw EPdfInvalidValue(pdfmsg::InvalidFontSize);
    fontSize_ = v;
}

void TPdfCanvasAttribute::SetLeading(float v) {
    if (!(v >= 0 && v <= 300)) throw EPdfInvalidValue(pdfmsg::InvalidLeading);
    leading_ = v;
}

void TPdfCanvasAttribute::SetHorizontalScaling(int v) {
    if (v < 10 || v > 300) throw EPdfInvalidValue(pdfmsg::InvalidHorizontalScaling);
    // The check above leaves 10 to 300, so narrowing to 16 bits loses nothing.
    horizontalScaling_ = static_cast<uint16_t>(v);
}
