/*
 * Draws the design-time paper grid and dotted lines pixel by pixel or as thin fills. OffsetInRoot
 * supplies the page offset that PaperGrid needs to line up a nested panel's grid with its page.
 */
#include "report/DesignPaint.h"

#include "platform/graphics/Canvas.h"
#include "report/Control.h"

namespace design_paint {

TPoint OffsetInRoot(const TControl& c) {
    TPoint p{};
    // Stops before adding the root's own position: a panel at 10 inside a panel at 20 on the page
    // gives 30, wherever the page itself lies.
    for (const TControl* k = &c; k->Parent(); k = k->Parent()) {
        p.X += k->Left();
        p.Y += k->Top();
    }
    return p;
}

void DottedHLine(TCanvas& canvas, int x0, int x1, int y, TColor c) {
    for (int x = x0; x < x1; x += 2) canvas.SetPixel(x, y, c);
}

void DottedVLine(TCanvas& canvas, int x, int y0, int y1, TColor c) {
    for (int y = y0; y < y1; y += 2) canvas.SetPixel(x, y, c);
}

void DottedFrame(TCanvas& canvas, const TRect& r, TColor c) {
    if (r.IsEmpty()) return;
    DottedHLine(canvas, r.Left, r.Right, r.Top, c);
    // Right and Bottom are exclusive, so the last visible row and column lie one unit inside.
    DottedHLine(canvas, r.Left, r.Right, r.Bottom - 1, c);
    DottedVLine(canvas, r.Left, r.Top, r.Bottom, c);
    DottedVLine(canvas, r.Right - 1, r.Top, r.Bottom, c);
}

void PaperGrid(TCanvas& canvas, const TRect& r, TPoint pageOffset) {
    // 378 / 20 units is half a centimetre at 96 pixels per inch; each line's
    // page position is truncated so that panels line up with their page.
    auto lines = [](int from, int to, auto&& draw) {
        for (int i = 0;; ++i) {
            // Computed from i rather than by adding a rounded step, so errors don't build up: 0,
            // 18, 37, 56. With a page offset of 30, the line at 37 lands 7 units right of r.Left.
            int pos = static_cast<int>(i * 378.0 / 20.0);
            if (pos >= to) break;
            if (pos >= from) draw(pos, i % 2 == 1);
        }
    };
    lines(pageOffset.X, pageOffset.X + r.Width(), [&](int pos, bool dotted) {
        int x = r.Left + pos - pageOffset.X;
        if (dotted)
            DottedVLine(canvas, x, r.Top, r.Bottom, GridColor);
        else
            canvas.FillRect({x, r.Top, x + 1, r.Bottom}, GridColor);
    });
    lines(pageOffset.Y, pageOffset.Y + r.Height(), [&](int pos, bool dotted) {
        int y = r.Top + pos - pageOffset.Y;
        if (dotted)
            DottedHLine(canvas, r.Left, r.Right, y, GridColor);
        else
            canvas.FillRect({r.Left, y, r.Right, y + 1}, GridColor);
    });
}

}  // namespace design_paint
