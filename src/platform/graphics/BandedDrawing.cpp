/*
 * Draws a stretched picture in strips as its source rows arrive: RowsCovered turns a count of
 * source rows into finished target rows, and Advance draws the strip past done_.
 */
#include "platform/graphics/BandedDrawing.h"

#include <algorithm>
#include <cstdint>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

TBandedDrawing::TBandedDrawing(TBitmap& target, const TRect& rect, TStretchMode mode)
    : target_(target), rect_(rect), mode_(mode) {}

int TBandedDrawing::RowsCovered(int rows, int sh, int dh) {
    if (sh <= 0 || dh <= 0 || rows <= 0) return 0;
    if (rows >= sh) return dh;
    // Target row t reads up to source row ceil((t + 1) * sh / dh) - 1.
    return static_cast<int>(std::min<int64_t>(dh, int64_t{rows} * dh / sh));
}

void TBandedDrawing::Advance(const TGraphic& g, int rows) {
    if (rect_.Width() <= 0 || Complete()) return;
    const int ready = RowsCovered(rows, g.Height(), rect_.Height());
    if (ready <= done_) return;
    TCanvas canvas(target_);
    canvas.StretchMode = mode_;
    // Draw gets the whole rectangle at each step, so the scale stays the same and the clip alone
    // picks the new strip.
    canvas.SetClipRect({rect_.Left, rect_.Top + done_, rect_.Right, rect_.Top + ready});
    g.Draw(canvas, rect_);
    done_ = ready;
}
