/*
 * Checks the zoom arithmetic of the picture view and the placing of the main window's parts, all
 * as plain numbers with no window shown. The zoom tests give a state a view and a picture, change
 * its scale, offset or rotation, and read back the drawn rectangle in view coordinates, where a
 * negative X means the picture starts left of the view. The layout tests compute the places for a
 * window size and compare them with fixed rectangles or with relations between them.
 */
#include "app/ZoomState.h"

#include <gtest/gtest.h>

#include "app/DisplayRule.h"
#include "app/MainLayout.h"

namespace {

// With the default dpr of 1, view units and device pixels are the same, so a test can ignore the
// difference unless it passes another value.
TZoomState Zoomed(int w, int h, double vw, double vh, double dpr = 1) {
    TZoomState z;
    z.SetView(vw, vh, dpr);
    z.SetPicture(w, h);
    return z;
}

TEST(ZoomState, FittingFollowsTheDisplayRuleAtEverySize) {
    struct Case {
        int w, h, vw, vh;
    } cases[] = {{6000, 4000, 576, 412}, {300, 200, 576, 412}, {400, 600, 576, 412}, {1, 5000, 576, 412},
                 {6000, 4000, 1900, 1000}, {577, 412, 576, 412}};
    for (const Case& c : cases) {
        TZoomState z = Zoomed(c.w, c.h, c.vw, c.vh);
        const TRect r = DisplayRect(c.w, c.h, c.vw, c.vh);
        const TZoomState::Rect d = z.Drawn();
        EXPECT_EQ(d.X, r.Left) << c.w << "x" << c.h;
        EXPECT_EQ(d.Y, r.Top);
        EXPECT_EQ(d.W, r.Width());
        EXPECT_EQ(d.H, r.Height());
        EXPECT_LE(z.Scale(), 1.0);
    }
}

TEST(ZoomState, StepsInSnapToActualSizeAndStopAtSixteen) {
    TZoomState z = Zoomed(6000, 4000, 576, 412);
    const double fit = z.FitScale();
    z.ZoomIn(288, 206);
    EXPECT_FALSE(z.Fitting());
    EXPECT_DOUBLE_EQ(z.Scale(), fit * TZoomState::kStep);
    // The count bounds the loop, so a zoom that stopped growing would fail the check below instead
    // of hanging the test.
    for (int i = 0; i < 20 && z.Scale() < 1; ++i) z.ZoomIn(288, 206);
    EXPECT_DOUBLE_EQ(z.Scale(), 1.0);  // never stepped over
    for (int i = 0; i < 40; ++i) z.ZoomIn(288, 206);
    EXPECT_DOUBLE_EQ(z.Scale(), TZoomState::kMaxScale);
    for (int i = 0; i < 60 && !z.Fitting(); ++i) z.ZoomOut(288, 206);
    EXPECT_TRUE(z.Fitting());
    z.ZoomOut(288, 206);  // no smaller than fitting
    EXPECT_TRUE(z.Fitting());
}

TEST(ZoomState, TheAnchorPointStaysUnderTheCursor) {
    TZoomState z = Zoomed(6000, 4000, 576, 412);
    // The picture point under (100, 150) before and after the zoom.
    auto under = [&](double ax, double ay) {
        const TZoomState::Rect d = z.Drawn();
        // Takes a view point back to a picture pixel: with 6000 pixels drawn 576 wide from X 0,
        // view position 100 is pixel 100 * 6000 / 576, about 1042.
        return std::pair((ax - d.X) * z.ShownWidth() / d.W, (ay - d.Y) * z.ShownHeight() / d.H);
    };
    const auto before = under(100, 150);
    z.SetScale(1, 100, 150);
    const auto after = under(100, 150);
    // One picture pixel of slack, because the drawn origin sits on whole device pixels and at
    // scale 1 each of those is one picture pixel.
    EXPECT_NEAR(before.first, after.first, 1.0);
    EXPECT_NEAR(before.second, after.second, 1.0);
    const TZoomState::Rect d = z.Drawn();
    EXPECT_EQ(d.W, 6000);
    EXPECT_EQ(d.H, 4000);
}

TEST(ZoomState, PanningStopsAtThePicturesEdges) {
    TZoomState z = Zoomed(1000, 300, 576, 412);
    z.SetScale(1, 288, 206);
    // As wide as 1000: panned; 300 high: centred and never moved up or down.
    EXPECT_TRUE(z.Pan(-100, 0));
    // Zooming about the view's centre leaves the picture centred at (576 - 1000) / 2 = -212, and
    // the pan takes it to -312.
    EXPECT_EQ(z.Drawn().X, (576 - 1000) / 2.0 - 100);
    EXPECT_EQ(z.Drawn().Y, 56);
    EXPECT_FALSE(z.Pan(0, 50));
    z.Pan(-5000, 0);
    EXPECT_EQ(z.Drawn().X, 576 - 1000);  // right edge on the view's right edge
    z.Pan(5000, 0);
    EXPECT_EQ(z.Drawn().X, 0);
    // The left edge is already at 0, so nothing can move and Pan says so by returning false.
    EXPECT_FALSE(z.Pan(10, 0));
    z.Fit();
    EXPECT_FALSE(z.Pan(10, 0));  // a fitted picture does not pan
}

TEST(ZoomState, QuarterTurnsSwapTheSidesAndFitAgain) {
    TZoomState z = Zoomed(6000, 4000, 576, 412);
    z.SetScale(1, 0, 0);
    // Turning drops the zoom set just before: the sides have changed places, so the picture is
    // fitted afresh as 4000 x 6000.
    z.SetRotation(1);
    EXPECT_TRUE(z.Fitting());
    EXPECT_EQ(z.RotationDegrees(), 90);
    EXPECT_EQ(z.ShownWidth(), 4000);
    EXPECT_EQ(z.ShownHeight(), 6000);
    const TRect r = DisplayRect(4000, 6000, 576, 412);
    EXPECT_EQ(z.Drawn().W, r.Width());
    // Turns wrap in both directions: one back from 0 is 270 degrees, and one forward from there is
    // 0 again.
    z.SetRotation(-1);
    EXPECT_EQ(z.RotationDegrees(), 270);
    z.SetRotation(z.Rotation() + 1);
    EXPECT_EQ(z.RotationDegrees(), 0);
}

TEST(ZoomState, ActualSizeIsOnePicturePixelPerDevicePixel) {
    // At a scale factor of 2 a view of 576 x 412 has 1152 x 824 device pixels.
    TZoomState z = Zoomed(800, 600, 576, 412, 2.0);
    EXPECT_TRUE(z.Fitting());
    EXPECT_DOUBLE_EQ(z.Scale(), 1.0);  // fits at its own pixels: never enlarged
    EXPECT_EQ(z.Drawn().W, 400);
    z = Zoomed(3000, 2000, 576, 412, 2.0);
    z.ToggleActualSize(288, 206);
    EXPECT_DOUBLE_EQ(z.Scale(), 1.0);
    EXPECT_EQ(z.Drawn().W, 1500);
    // Whole device pixels for the origin.
    const double x = z.Drawn().X * 2;
    // Centred, 1500 wide in 576 gives an X of -462, which is -924 device pixels. A fraction here
    // would put picture pixels across two device pixels.
    EXPECT_EQ(x, static_cast<int>(x));
    z.ToggleActualSize(288, 206);
    EXPECT_TRUE(z.Fitting());
}

TEST(ZoomState, AGrowingViewRefitsAndAZoomSmallerThanTheFitEndsIt) {
    TZoomState z = Zoomed(2000, 1000, 576, 412);
    const double small = z.Drawn().W;
    z.SetView(1500, 900, 1);
    EXPECT_GT(z.Drawn().W, small);
    EXPECT_LE(z.Drawn().W, 1500);
    // The fit is 1500 / 2000 = 0.75 here, so 0.8 is a real zoom and ends the fitting.
    z.SetScale(0.8, 0, 0);
    EXPECT_FALSE(z.Fitting());
    z.SetView(1900, 1000, 1);  // the fit is now 0.95, above the zoom
    EXPECT_TRUE(z.Fitting());
    z.SetView(3000, 2000, 1);
    EXPECT_EQ(z.Drawn().W, 2000);  // never enlarged
}

TEST(MainLayout, TheDesignSizeGivesTheDesignPlaces) {
    const TMainLayout l = TMainLayout::For(TMainLayout::kDesign);
    EXPECT_EQ(l.TopBanner, QRect(0, 0, 792, 75));
    EXPECT_EQ(l.Drives, QRect(8, 80, 172, 19));
    EXPECT_EQ(l.Folders, QRect(8, 102, 172, 116));
    EXPECT_EQ(l.Files, QRect(8, 221, 172, 291));
    EXPECT_EQ(l.Panel, QRect(188, 80, 596, 432));
    // The view is placed relative to the panel, not the window: 8 + 576 leaves 12 of the panel's
    // 596 on the right, and 8 + 412 leaves 12 of its 432 below.
    EXPECT_EQ(l.View, QRect(8, 8, 576, 412));
    EXPECT_EQ(l.BottomBanner, QRect(0, 517, 792, 76));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.Buttons[i], QRect(192 + 102 * i, 16, 100, 48));
    EXPECT_EQ(l.HiddenX, 808);
}

TEST(MainLayout, TheViewTakesTheGrowthAndNothingOverlaps) {
    for (QSize s : {QSize(1024, 768), QSize(1920, 1080), QSize(3840, 2160), QSize(800, 2000)}) {
        const TMainLayout l = TMainLayout::For(s);
        // QRect::right() is left + width - 1, so width - 9 means an 8-pixel margin. At the design
        // width, 188 + 596 - 1 = 783 = 792 - 9.
        EXPECT_EQ(l.Panel.right(), s.width() - 9) << s.width();
        EXPECT_EQ(l.BottomBanner.bottom(), s.height() - 1);
        EXPECT_EQ(l.TopBanner.width(), s.width());
        EXPECT_LT(l.Files.right(), l.Panel.left());
        EXPECT_LT(l.Folders.bottom(), l.Files.top());
        EXPECT_EQ(l.Files.bottom(), l.Panel.bottom());
        // 576 and 172 are the design widths, so this compares growth: the view must gain more than
        // the file list, even at 800 wide, where there are just 8 pixels to share.
        EXPECT_GT(l.View.width() - 576, l.Files.width() - 172);
        EXPECT_LE(l.Files.width(), 320);
        EXPECT_GT(l.HiddenX, s.width());
    }
}

}  // namespace
