/*
 * Rectangle clipping and the pixel format tables shared by the drawing code.
 */
#include "platform/graphics/GraphicsTypes.h"

#include <algorithm>

TRect IntersectRect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
            std::min(a.Bottom, b.Bottom)};
    // Rectangles that do not meet collapse to zero size instead of a negative one: columns 0 to 10
    // and 20 to 30 give Left 20, Right 10, then Right 20.
    if (r.Right < r.Left) r.Right = r.Left;
    if (r.Bottom < r.Top) r.Bottom = r.Top;
    return r;
}

int BitsPerPixel(TPixelFormat pf) {
    switch (pf) {
        case pf1bit: return 1;
        case pf4bit: return 4;
        case pf8bit: return 8;
        case pf15bit:
        case pf16bit: return 16;
        case pf24bit: return 24;
        case pf32bit:
        case pfDevice: return 32;
    }
    // Reached only by a value outside the enum, counted like pfDevice.
    return 32;
}

const char* PixelFormatName(TPixelFormat pf) {
    switch (pf) {
        case pfDevice: return "pfDevice";
        case pf1bit: return "pf1bit";
        case pf4bit: return "pf4bit";
        case pf8bit: return "pf8bit";
        case pf15bit: return "pf15bit";
        case pf16bit: return "pf16bit";
        case pf24bit: return "pf24bit";
        case pf32bit: return "pf32bit";
    }
    return "pfDevice";
}
