#include "platform/graphics/BandReducer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace {

// A 24-bit picture of noise, where any box taken wrong shows.
TBitmap Noise(int w, int h, unsigned seed) {
    TBitmap b(w, h, pf24bit);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (uint8_t& v : b.ScanLine(y)) v = static_cast<uint8_t>(rng());
    return b;
}

// What the canvas's smooth stretch makes of the whole picture.
TBitmap Smooth(const TBitmap& src, TPixelSize size) {
    TBitmap out(size.Width, size.Height, pf24bit);
    out.Canvas().StretchBitmap({0, 0, size.Width, size.Height}, src, smSmooth);
    return out;
}

int FirstDifference(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -2;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.PixelColor(x, y) != b.PixelColor(x, y)) return y * a.Width() + x;
    return -1;
}

TEST(FitWithin, LongerSideBecomesTheSideNeverEnlarged) {
    const struct {
        int w, h, side;
        TPixelSize fit;
    } cases[] = {
        {4000, 3000, 128, {128, 96}}, {3000, 4000, 128, {96, 128}}, {100, 50, 128, {100, 50}},
        {128, 128, 128, {128, 128}},  {10000, 5, 128, {128, 1}},    {6000, 4000, 256, {256, 171}},
    };
    for (const auto& c : cases) EXPECT_EQ(FitWithin(c.w, c.h, c.side), c.fit) << c.w << "x" << c.h;
}

TEST(BandReducer, RowByRowGivesTheCanvasSmoothReduction) {
    // Whole ratios, ratios whose boxes overlap by a row or column, a single
    // result row or column, and a side that is not reduced.
    const struct {
        int w, h, side;
    } cases[] = {{512, 256, 128}, {1000, 750, 128}, {701, 333, 97}, {640, 3, 128}, {5, 900, 64}, {300, 100, 128},
                 {129, 129, 128}};
    for (const auto& c : cases) {
        const TBitmap src = Noise(c.w, c.h, static_cast<unsigned>(c.w * 31 + c.h));
        const TPixelSize size = FitWithin(c.w, c.h, c.side);
        TBandReducer reducer(c.w, c.h, size.Width, size.Height);
        std::vector<uint32_t> row(static_cast<size_t>(c.w));
        for (int y = 0; y < c.h; ++y) {
            src.ReadRowBGRX(y, 0, c.w, row.data());
            reducer.AddRow(row.data());
        }
        EXPECT_EQ(FirstDifference(reducer.Finish(), Smooth(src, size)), -1) << c.w << "x" << c.h << " in " << c.side;
    }
}

TEST(BandReducer, BandsDrawnOnWhiteAndMissingRowsBlack) {
    // A picture of 70 rows given in bands of 32 (the last one partial) and
    // cut short after 60: its bottom rows are black, as a reader leaves them.
    const int w = 300, h = 70;
    TBitmap src = Noise(w, h, 7);
    TBitmap expected = src;
    for (int y = 60; y < h; ++y) std::fill(expected.ScanLine(y).begin(), expected.ScanLine(y).end(), uint8_t{0});
    const TPixelSize size = FitWithin(w, h, 50);
    TBandReducer reducer(w, h, size.Width, size.Height);
    for (int top = 0; top < 60; top += 32) {
        TBitmap band(w, 32, pf24bit);
        for (int y = 0; y < 32 && top + y < h; ++y) band.Canvas().StretchBitmap({0, y, w, y + 1}, src, {0, top + y, w, top + y + 1}, smNearest);
        reducer.AddBand(band, std::min(32, 60 - top));
    }
    EXPECT_EQ(reducer.RowsIn(), 60);
    EXPECT_EQ(FirstDifference(reducer.Finish(), Smooth(expected, size)), -1);

    // A band of an indexed picture is drawn through its palette.
    TBitmap grey;
    grey.SetPixelFormat(pf8bit);
    std::vector<TPaletteEntry> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    grey.SetPalette(ramp);
    grey.SetSize(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) grey.ScanLine(y)[static_cast<size_t>(x)] = static_cast<uint8_t>(x * 6);
    TBandReducer small(40, 40, 4, 4);
    small.AddBand(grey, 40);
    const TBitmap r = small.Finish();
    EXPECT_EQ(r.PixelColor(0, 0), RGBColor(27, 27, 27));  // the mean of 0, 6, ..., 54
    EXPECT_EQ(r.PixelColor(3, 3), RGBColor(207, 207, 207));
}

TEST(BandReducer, RefusesToEnlarge) {
    EXPECT_THROW(TBandReducer(10, 10, 11, 5), std::invalid_argument);
    EXPECT_THROW(TBandReducer(10, 10, 0, 5), std::invalid_argument);
}

}  // namespace
