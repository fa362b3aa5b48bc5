/*
 * Checks on plain numbers and strings, with no window or printer, how a picture is fitted into a
 * view or a printed page and when an error message gains a full stop.
 */
#include "app/DisplayRule.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct ViewCase {
    int w, h, cw, ch;
    TRect expected;
};

TEST(DisplayRule, CentredReducedNeverEnlarged) {
    // 1000 x 500 in 576 x 412 shrinks by 0.576 to 576 x 288, so its top is (412 - 288) / 2 = 62. A
    // picture of zero width gets the whole view.
    const ViewCase cases[] = {
        {1000, 500, 576, 412, {0, 62, 576, 350}},
        {300, 200, 576, 412, {138, 106, 438, 306}},
        {500, 1000, 576, 412, {185, 0, 391, 412}},
        {800, 600, 1004, 748, {102, 74, 902, 674}},
        {2000, 1000, 1004, 748, {0, 123, 1004, 625}},
        {0, 10, 576, 412, {0, 0, 576, 412}},
        {576, 412, 576, 412, {0, 0, 576, 412}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayRect(c.w, c.h, c.cw, c.ch), c.expected) << c.w << "x" << c.h << " in " << c.cw << "x" << c.ch;
}

TEST(PrintPlacement, OwnSizeWhenItFitsElseReducedAndCentred) {
    const double dpi = 1200;
    auto dots = [dpi](double mm) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); };
    const int boxW = dots(169.33), boxH = dots(254.0);
    // 600 pixels at 96 per inch make 6.25 inches, 7500 dots, which fit the box's 8000.
    TRect small = PrintPlacement(600, 900, 96, boxW, boxH, dpi);
    EXPECT_NEAR(small.Width() / dpi * 25.4, 158.75, 0.03);
    EXPECT_NEAR(small.Height() / dpi * 25.4, 238.13, 0.03);
    EXPECT_EQ(small.Left, (boxW - small.Width()) / 2);
    EXPECT_EQ(small.Top, (boxH - small.Height()) / 2);

    // 31.25 inches are too wide: the width becomes 8000 dots and the height 5333, or 112.89 mm.
    TRect wide = PrintPlacement(3000, 2000, 96, boxW, boxH, dpi);
    EXPECT_EQ(wide.Width(), boxW);
    EXPECT_NEAR(wide.Height() / dpi * 25.4, 112.89, 0.03);
    EXPECT_EQ(wide.Left, 0);
    EXPECT_EQ(wide.Top, (boxH - wide.Height()) / 2);

    TRect tall = PrintPlacement(1000, 3000, 96, boxW, boxH, dpi);
    EXPECT_EQ(tall.Height(), boxH);
    EXPECT_EQ(tall.Top, 0);
}

TEST(ErrorReport, FullStopOnlyAfterCharactersSortingAfterDot) {
    EXPECT_EQ(WithFullStop("Impossible de créer le fichier /x/y.pdf"), "Impossible de créer le fichier /x/y.pdf.");
    EXPECT_EQ(WithFullStop("Invalid TIFF file."), "Invalid TIFF file.");
    // The trailing spaces count: a space sorts before the dot, so nothing is added.
    EXPECT_EQ(WithFullStop("Seules les images jpeg sont autorisées !     "), "Seules les images jpeg sont autorisées !     ");
    EXPECT_EQ(WithFullStop("Format de Presse-papiers non supporté"), "Format de Presse-papiers non supporté.");
    EXPECT_EQ(WithFullStop("code -"), "code -");
}

}  // namespace
