#pragma once
#include "platform/graphics/Canvas.h"
#include "platform/graphics/GraphicsTypes.h"

class TBitmap;
class TGraphic;

// The drawing of a picture stretched into a rectangle, made band by band
// while its reader decodes it (TGraphic::OnRows): each step draws the rows
// of the rectangle whose source rows are all final, clipped to them. A
// stretch reads for target row t only source rows below
// ceil((t + 1) * sh / dh), so once every row is there the drawing is the
// one a single draw of the finished picture makes.
class TBandedDrawing {
public:
    // Draws into rect of target, which already holds what lies under the
    // picture, in the given stretch mode.
    TBandedDrawing(TBitmap& target, const TRect& rect, TStretchMode mode);

    // How many top rows of a rectangle of dh rows a picture of sh rows
    // covers with its first `rows` rows.
    static int RowsCovered(int rows, int sh, int dh);

    // Draws what the first rows of g add (g's size must stay the same from
    // one step to the next).
    void Advance(const TGraphic& g, int rows);
    // Every row of the rectangle is drawn.
    bool Complete() const { return done_ >= rect_.Height(); }
    int RowsDrawn() const { return done_; }

private:
    TBitmap& target_;
    TRect rect_;
    TStretchMode mode_;
    int done_ = 0;
};
