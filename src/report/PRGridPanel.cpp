/*
 * Lays out, prints and paints a panel divided into equal cells, all served by one child panel.
 * AlignRect gives the size of the first cell, and Realign fits the child panel to it; AcceptChild
 * sends ordinary content into that panel. Print then runs the same child panel once per cell at a
 * shifted rectangle, with the events around it. The painted design shows the content in the first
 * cell only.
 */
#include "report/PRGridPanel.h"

#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "report/DesignPaint.h"
#include "report/PRPage.h"
#include "report/ReportMessages.h"

TPRGridPanel::TPRGridPanel() : childPanel_(std::make_unique<TPRChildPanel>()) {
    // Aligned before it has a parent, so that the Realign inside SetParent already fits it to the
    // cell.
    childPanel_->SetAlign(alClient);
    childPanel_->SetParent(this);
}

// The child panel is a member, so it is destroyed before the TControl base and can still take
// itself out of this control's child list.
TPRGridPanel::~TPRGridPanel() = default;

void TPRGridPanel::SetColCount(int v) {
    if (v == colCount_) return;
    // The test for 0 or less comes first and guards the division. The division truncates: 10
    // columns need a width of 100, since 99 / 10 gives 9. A later change of width isn't checked
    // here.
    if (v <= 0 || Width() / v < 10) throw Exception(rmsg::InvalidColCount);
    colCount_ = v;
    Realign();
    Repaint();
}

void TPRGridPanel::SetRowCount(int v) {
    if (v == rowCount_) return;
    if (v <= 0 || Height() / v < 10) throw Exception(rmsg::InvalidRowCount);
    rowCount_ = v;
    Realign();
    Repaint();
}

TRect TPRGridPanel::AlignRect() const {
    TRect r = ClientRect();
    // Truncates, so a width of 200 in 3 columns gives cells 66 wide.
    if (colCount_ > 1) r.Right = r.Left + (r.Right - r.Left) / colCount_;
    if (rowCount_ > 1) r.Bottom = r.Top + (r.Bottom - r.Top) / rowCount_;
    return r;
}

TControl* TPRGridPanel::AcceptChild(TControl& child) {
    // The cell content and nested grids sit on the grid itself; everything
    // else is the content of a cell.
    if (&child == childPanel_.get() || dynamic_cast<TPRGridPanel*>(&child)) return this;
    return childPanel_.get();
}

TControl* TPRGridPanel::CheckParent(TControl& parent) {
    // A grid goes only onto a page or into a panel; the inherited check then still has its say.
    if (!dynamic_cast<TPRPage*>(&parent) && !dynamic_cast<TPRPanel*>(&parent))
        throw Exception(std::string(rmsg::LayoutParentRefused) + parent.ClassName());
    return TPRPanel::CheckParent(parent);
}

void TPRGridPanel::Print(TPRCanvas& ACanvas, const TRect& Rect) {
    if (BeforePrint) BeforePrint(*this, ACanvas, Rect);
    auto cell = [&](int col, int row) {
        // Multiplying before dividing keeps the rounding from adding up: 200 wide in 3 columns
        // starts cells at 0, 66 and 133, not 132. The cell's size still comes from the child
        // panel.
        int dx = static_cast<int>(static_cast<double>(Width()) * col / colCount_);
        int dy = static_cast<int>(static_cast<double>(Height()) * row / rowCount_);
        TRect r{Rect.Left + dx, Rect.Top + dy, Rect.Left + dx + childPanel_->Width(),
                Rect.Top + dy + childPanel_->Height()};
        // Runs before the shared child panel prints, so a handler can change its content for each
        // cell.
        if (BeforePrintChild) BeforePrintChild(*this, ACanvas, col, row, r);
        childPanel_->Print(ACanvas, r);
        if (AfterPrintChild) AfterPrintChild(*this, ACanvas, col, row, r);
    };
    if (PrintDirection == pdHorz) {
        for (int row = 0; row < rowCount_; ++row)
            for (int col = 0; col < colCount_; ++col) cell(col, row);
    } else {
        for (int col = 0; col < colCount_; ++col)
            for (int row = 0; row < rowCount_; ++row) cell(col, row);
    }
    if (AfterPrint) AfterPrint(*this, ACanvas, Rect);
}

void TPRGridPanel::Paint(TCanvas& canvas, const TRect& r) const {
    if (colCount_ <= 1 && rowCount_ <= 1) {
        TPRPanel::Paint(canvas, r);
        return;
    }
    canvas.FillRect(r, design_paint::GridBackground);
    // Only the first cell is white, as the child panel lies there; the other cells keep the grey
    // background. The paper grid comes after both fills, which would otherwise cover it.
    TRect first = AlignRect();
    canvas.FillRect({r.Left + first.Left, r.Top + first.Top, r.Left + first.Right, r.Top + first.Bottom}, clWhite);
    design_paint::PaperGrid(canvas, r, design_paint::OffsetInRoot(*this));
    // A boundary on the far edge is drawn one unit inside so it stays visible.
    for (int col = 1; col <= colCount_; ++col) {
        int x = r.Left + static_cast<int>(static_cast<double>(Width()) * col / colCount_);
        if (x >= r.Right) x = r.Right - 1;
        design_paint::DottedVLine(canvas, x, r.Top, r.Bottom, design_paint::CellBorderColor);
    }
    for (int row = 1; row <= rowCount_; ++row) {
        int y = r.Top + static_cast<int>(static_cast<double>(Height()) * row / rowCount_);
        if (y >= r.Bottom) y = r.Bottom - 1;
        design_paint::DottedHLine(canvas, r.Left, r.Right, y, design_paint::CellBorderColor);
    }
}
