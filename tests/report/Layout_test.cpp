/*
 * Checks how report pages, panels, grids and items are arranged, nested, printed and painted. The
 * tests build small trees of controls on the stack with SetParent, children declared after their
 * parents so that they are destroyed first, and read back bounds, parents and child order. Print
 * tests give a rectangle to the outermost panel or grid and watch it reach cells and items through
 * callbacks and a recording item, while painting is judged by single pixels of a bitmap.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "report/PRGridPanel.h"
#include "report/PRItem.h"
#include "report/PRLayoutPanel.h"
#include "report/PRPage.h"

namespace {

// Turns a refusal into text for EXPECT_EQ. A call that throws nothing yields "(no error)", so a
// missing refusal shows up as a mismatch of messages.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

TEST(PRPageLayout, ClientPanelFillsTheAreaInsideMarginsAndBorder) {
    TPRPage page;
    page.SetBounds(0, 0, 794, 1123);
    page.SetMarginBottom(20);
    TPRLayoutPanel panel;
    panel.SetParent(&page);
    panel.SetAlign(alClient);
    // The border takes one unit inside the margin: left and top are 32 + 1 = 33, right is 794 - 32
    // - 1 = 761, bottom is 1123 - 20 - 1 = 1102.
    EXPECT_EQ(panel.BoundsRect(), Rect(33, 33, 761, 1102));
    page.SetMarginLeft(100);
    EXPECT_EQ(panel.BoundsRect(), Rect(101, 33, 761, 1102));
    panel.SetAlign(alNone);
    page.SetMarginLeft(50);
    EXPECT_EQ(panel.Left(), 101) << "an alNone panel stays where it is";
}

// A margin must be at least 0 and below half the page side, the half being truncated: 794 / 2 =
// 397 is refused and 396 taken, 1123 / 2 gives 561, so 561 is refused and 560 taken. A refused
// value raises nothing and leaves the old margin.
TEST(PRPageLayout, MarginsOutsideHalfThePageOrNegativeAreIgnored) {
    TPRPage page;
    page.SetBounds(0, 0, 794, 1123);
    page.SetMarginLeft(397);
    EXPECT_EQ(page.MarginLeft(), 32);
    page.SetMarginLeft(396);
    EXPECT_EQ(page.MarginLeft(), 396);
    page.SetMarginRight(397);
    EXPECT_EQ(page.MarginRight(), 32);
    page.SetMarginTop(560);
    EXPECT_EQ(page.MarginTop(), 560);
    page.SetMarginTop(561);
    EXPECT_EQ(page.MarginTop(), 560);
    page.SetMarginBottom(-1);
    EXPECT_EQ(page.MarginBottom(), 32);
    page.SetMarginBottom(0);
    EXPECT_EQ(page.MarginBottom(), 0);
}

TEST(PRParents, RefusedParentsRaiseTheirMessageAndChangeNothing) {
    TPRPage page;
    TPRLayoutPanel panel;
    TPRItem item;
    TPRItem other;
    other.SetParent(&panel);
    TControl plain;

    EXPECT_EQ(MessageOf([&] { item.SetParent(&page); }), "this component must set on TPRPanel");
    EXPECT_EQ(item.Parent(), nullptr);
    // The text says TPRPage for layout panels and grids too; only the class name of the refused
    // parent varies.
    EXPECT_EQ(MessageOf([&] { panel.SetParent(&plain); }), "TPRPage can not set on TControl");
    TPRGridPanel grid;
    EXPECT_EQ(MessageOf([&] { grid.SetParent(&item); }), "TPRPage can not set on TPRItem");
    EXPECT_EQ(MessageOf([&] { item.SetParent(&other); }), "this component must set on TPRPanel");
    // A refused move keeps the old parent.
    EXPECT_EQ(MessageOf([&] { other.SetParent(&page); }), "this component must set on TPRPanel");
    EXPECT_EQ(other.Parent(), &panel);
}

// SetParent on a grid may end with another parent than the one given: items and layout panels land
// on its ChildPanel, whereas a nested grid stays a direct child. OwnerPage must still climb from
// the item through both to the page.
TEST(PRParents, GridHandsItsContentToChildPanelButKeepsNestedGrids) {
    TPRPage page;
    TPRGridPanel grid;
    grid.SetParent(&page);
    TPRItem item;
    item.SetParent(&grid);
    EXPECT_EQ(item.Parent(), &grid.ChildPanel());
    TPRLayoutPanel panel;
    panel.SetParent(&grid);
    EXPECT_EQ(panel.Parent(), &grid.ChildPanel());
    TPRGridPanel inner;
    inner.SetParent(&grid);
    EXPECT_EQ(inner.Parent(), &grid);
    EXPECT_EQ(&OwnerPage(item), &page);
}

TEST(PRParents, ChildOrderPutsItemsBeforePanels) {
    TPRLayoutPanel panel;
    TPRLayoutPanel p1, p2;
    TPRItem i1, i2;
    p1.SetParent(&panel);
    i1.SetParent(&panel);
    p2.SetParent(&panel);
    i2.SetParent(&panel);
    // Items come first although p1 was added before i1; within each kind the order of adding is
    // kept.
    std::vector<TControl*> want{&i1, &i2, &p1, &p2};
    EXPECT_EQ(panel.Children(), want);
    // Destroying a child takes it out of its parent.
    {
        TPRItem gone;
        gone.SetParent(&panel);
        EXPECT_EQ(panel.ChildCount(), 5);
    }
    EXPECT_EQ(panel.ChildCount(), 4);
}

// The cell size is an integer division: 100 / 10 = 10 passes, 100 / 11 = 9 does not, and 50 / 6 =
// 8 fails for rows. A refused count leaves the earlier one in force.
TEST(PRGrid, CountsLeavingCellsBelowTenUnitsAreRefused) {
    TPRGridPanel grid;
    grid.SetBounds(0, 0, 100, 50);
    grid.SetColCount(10);
    EXPECT_EQ(grid.ColCount(), 10);
    EXPECT_EQ(MessageOf([&] { grid.SetColCount(11); }), "invalid colcount");
    EXPECT_EQ(MessageOf([&] { grid.SetColCount(0); }), "invalid colcount");
    EXPECT_EQ(MessageOf([&] { grid.SetRowCount(-1); }), "invalid rowcount");
    EXPECT_EQ(MessageOf([&] { grid.SetRowCount(6); }), "invalid rowcount");
    EXPECT_EQ(grid.ColCount(), 10);
    grid.SetRowCount(5);
    EXPECT_EQ(grid.ChildPanel().BoundsRect(), Rect(0, 0, 10, 10)) << "the child panel is one cell";
}

struct Visit {
    int col, row;
    TRect rect;
    friend bool operator==(const Visit&, const Visit&) = default;
};

TEST(PRGrid, VisitsCellsInPrintDirectionWithTheirRectangles) {
    TPRGridPanel grid;
    grid.SetBounds(0, 0, 300, 90);
    grid.SetColCount(2);
    grid.SetRowCount(3);
    std::vector<Visit> seen;
    std::vector<std::string> events;
    grid.BeforePrint = [&](TPRPanel&, TPRCanvas&, const TRect&) { events.push_back("before"); };
    grid.AfterPrint = [&](TPRPanel&, TPRCanvas&, const TRect&) { events.push_back("after"); };
    grid.BeforePrintChild = [&](TPRGridPanel&, TPRCanvas&, int c, int r, const TRect& rc) {
        seen.push_back({c, r, rc});
    };
    grid.AfterPrintChild = [&](TPRGridPanel&, TPRCanvas&, int, int, const TRect&) { events.push_back("cell"); };
    TPRCanvas canvas;
    grid.Print(canvas, Rect(10, 20, 310, 110));
    // Cells measure 300 / 2 = 150 by 90 / 3 = 30 and are offset by the printed rectangle's corner,
    // so cell (1, 2) starts at 10 + 150 = 160 and 20 + 2 * 30 = 80. Columns advance fastest unless
    // PrintDirection is pdVert.
    std::vector<Visit> horz{{0, 0, Rect(10, 20, 160, 50)},  {1, 0, Rect(160, 20, 310, 50)},
                            {0, 1, Rect(10, 50, 160, 80)},  {1, 1, Rect(160, 50, 310, 80)},
                            {0, 2, Rect(10, 80, 160, 110)}, {1, 2, Rect(160, 80, 310, 110)}};
    EXPECT_EQ(seen, horz);
    EXPECT_EQ(events.front(), "before");
    EXPECT_EQ(events.back(), "after");
    // One "before", six "cell" and one "after"; BeforePrintChild records into seen instead.
    EXPECT_EQ(events.size(), 8u);

    seen.clear();
    grid.PrintDirection = pdVert;
    grid.Print(canvas, Rect(10, 20, 310, 110));
    std::vector<std::pair<int, int>> order;
    for (auto& v : seen) order.emplace_back(v.col, v.row);
    std::vector<std::pair<int, int>> vert{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    EXPECT_EQ(order, vert);
}

TEST(PRGrid, ThreeColumnsOfAGrid300WideStartAt100And200) {
    TPRGridPanel grid;
    grid.SetBounds(0, 0, 300, 40);
    grid.SetColCount(3);
    std::vector<int> lefts;
    grid.BeforePrintChild = [&](TPRGridPanel&, TPRCanvas&, int, int, const TRect& rc) { lefts.push_back(rc.Left); };
    TPRCanvas canvas;
    grid.Print(canvas, Rect(5, 0, 305, 40));
    EXPECT_EQ(lefts, (std::vector<int>{5, 105, 205}));
}

// Records its prints, for checking what panels hand their items.
class TRecordingItem : public TPRItem {
public:
    std::vector<TRect> prints;
    void Print(TPRCanvas&, const TRect& r) override { prints.push_back(r); }
};

// Offsets add up through nested panels, giving (87, 97, 727, 1057) for a, which is not cut to the
// 300 x 300 inner panel. Since the recording Print never looks at Printable, b staying empty shows
// that the panel does the skipping.
TEST(PRPanelPrint, ItemsGetTheirRectangleOnThePageAndNonPrintableOnesAreSkipped) {
    TPRLayoutPanel outer;
    outer.SetBounds(33, 33, 728, 1069);
    TPRLayoutPanel inner;
    inner.SetParent(&outer);
    inner.SetBounds(10, 20, 300, 300);
    TRecordingItem a, b;
    a.SetParent(&inner);
    a.SetBounds(44, 44, 640, 960);
    b.SetParent(&inner);
    b.Printable = false;
    TPRCanvas canvas;
    outer.Print(canvas, outer.BoundsRect());
    ASSERT_EQ(a.prints.size(), 1u);
    EXPECT_EQ(a.prints[0], Rect(33 + 10 + 44, 33 + 20 + 44, 33 + 10 + 44 + 640, 33 + 20 + 44 + 960));
    EXPECT_TRUE(b.prints.empty());
}

TEST(PRDesignDrawing, PageGridAndPanelFrameAreDrawn) {
    TPRPage page;
    page.SetBounds(0, 0, 200, 100);
    TPRLayoutPanel panel;
    panel.SetParent(&page);
    panel.SetBounds(40, 40, 100, 50);
    TBitmap bmp(200, 100);
    // Black beforehand, so the white pixels expected below must have been painted by the page.
    bmp.Canvas().FillRect(Rect(0, 0, 200, 100), clBlack);
    page.PaintTo(bmp.Canvas(), {0, 0});
    const TColor grid = RGBColor(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(bmp.PixelColor(0, 5), grid) << "solid line at 0";
    EXPECT_EQ(bmp.PixelColor(37, 5), grid) << "solid line at 1 cm (37.8 truncated)";
    EXPECT_EQ(bmp.PixelColor(18, 6), grid) << "dotted line at 5 mm, even pixels";
    EXPECT_EQ(bmp.PixelColor(18, 7), clWhite);
    EXPECT_EQ(bmp.PixelColor(5, 5), clWhite);
    EXPECT_EQ(bmp.PixelColor(40, 40), RGBColor(0, 0x80, 0)) << "panel frame";
    EXPECT_EQ(bmp.PixelColor(56, 60), grid) << "the panel's grid lines up with the page's (56 = 3 x 18.9)";
}

}  // namespace
