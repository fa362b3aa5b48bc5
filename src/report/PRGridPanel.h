#pragma once
#include <functional>
#include <memory>

#include "report/PRPanel.h"

class TPRGridPanel;

enum TPrintDirection { pdHorz, pdVert };

using TPRPrintChildPanelEvent =
    std::function<void(TPRGridPanel& Sender, TPRCanvas& ACanvas, int ACol, int ARow, const TRect& Rect)>;

// A panel that prints the content of its ChildPanel once in every cell of a
// ColCount x RowCount grid (label sheets). What is put into the grid goes into
// ChildPanel, which has the size of one cell.
class TPRGridPanel : public TPRPanel {
public:
    TPRGridPanel();
    ~TPRGridPanel() override;

    const char* ClassName() const override { return "TPRGridPanel"; }

    int ColCount() const { return colCount_; }
    int RowCount() const { return rowCount_; }
    // Raise "invalid colcount" / "invalid rowcount" for a count of 0 or less
    // or one that leaves a cell narrower (lower) than 10 units.
    void SetColCount(int v);
    void SetRowCount(int v);

    TPrintDirection PrintDirection = pdHorz;
    TPRPrintPanelEvent BeforePrint;
    TPRPrintPanelEvent AfterPrint;
    TPRPrintChildPanelEvent BeforePrintChild;
    TPRPrintChildPanelEvent AfterPrintChild;

    TPRChildPanel& ChildPanel() { return *childPanel_; }
    const TPRChildPanel& ChildPanel() const { return *childPanel_; }

    void Print(TPRCanvas& ACanvas, const TRect& Rect) override;

protected:
    TRect AlignRect() const override;
    TControl* AcceptChild(TControl& child) override;
    TControl* CheckParent(TControl& parent) override;
    void Paint(TCanvas& canvas, const TRect& r) const override;

private:
    std::unique_ptr<TPRChildPanel> childPanel_;
    int colCount_ = 1;
    int rowCount_ = 1;
};
