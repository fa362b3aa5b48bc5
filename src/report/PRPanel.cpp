/*
 * Prints a panel by walking its children, nested panels included, and turning their
 * parent-relative bounds into page coordinates.
 */
#include "report/PRPanel.h"

#include "platform/graphics/Canvas.h"
#include "report/DesignPaint.h"
#include "report/PRItem.h"

TPRPanel::TPRPanel() { SetBounds(0, 0, 185, 100); }

void TPRPanel::Print(TPRCanvas& ACanvas, const TRect& Rect) {
    for (TControl* c : Children()) {
        TRect b = c->BoundsRect();
        // A child at Left 10 in a panel whose Rect.Left is 50 prints at 60, its width unchanged.
        TRect r{b.Left + Rect.Left, b.Top + Rect.Top, b.Right + Rect.Left, b.Bottom + Rect.Top};
        // Printable is consulted for items only; a nested panel is always printed.
        if (auto* panel = dynamic_cast<TPRPanel*>(c))
            panel->Print(ACanvas, r);
        else if (auto* item = dynamic_cast<TPRItem*>(c); item && item->Printable)
            item->Print(ACanvas, r);
    }
}

void TPRPanel::Paint(TCanvas& canvas, const TRect& r) const {
    canvas.FillRect(r, clWhite);
    design_paint::PaperGrid(canvas, r, design_paint::OffsetInRoot(*this));
    design_paint::DottedFrame(canvas, r, design_paint::PanelFrameColor);
}
