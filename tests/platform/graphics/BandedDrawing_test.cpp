#include "platform/graphics/BandedDrawing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

namespace {

// Rows the same for each pixel format: the target's bytes, row by row.
std::vector<uint8_t> Bytes(const TBitmap& b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) {
        auto row = b.ScanLine(y);
        v.insert(v.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(size_t(b.Width()) * 4));
    }
    return v;
}

TBitmap Target(int w, int h) {
    TBitmap t;
    t.SetPixelFormat(pf32bit);
    t.SetSize(w, h);
    t.Canvas().FillRect({0, 0, w, h}, RGBColor(10, 200, 30));
    return t;
}

uint32_t Pattern(int x, int y) { return uint32_t(x * 37 + y * 101) * 2654435761u; }

// The picture being "decoded": its rows below `rows` hold a colour the
// finished picture never has, as a reader's rows not reached yet might.
void Decode(TBitmap& b, int rows) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint32_t p = Pattern(x, y);
            b.SetPixelColor(x, y, y < rows ? RGBColor(uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)) : RGBColor(255, 0, 255));
        }
}

struct Case {
    const char* name;
    int sw, sh;  // the picture
    int tw, th;  // the target
    TRect rect;  // where the picture is drawn
    TStretchMode mode;
};

// The drawing made band by band, with bands of every size a reader hands
// over, equals the one draw of the finished picture; no row is drawn from
// rows that were not there yet.
TEST(BandedDrawing, BandByBandEqualsOneDrawOfTheFinishedPicture) {
    const Case cases[] = {
        {"smooth reduction by a ratio that is no integer", 97, 203, 40, 40, {3, 1, 22, 38}, smSmooth},
        {"nearest reduction", 97, 203, 40, 40, {3, 1, 22, 38}, smNearest},
        {"smooth reduction of a wide picture", 300, 41, 64, 20, {0, 7, 64, 13}, smSmooth},
        {"enlargement", 7, 5, 50, 41, {2, 3, 47, 40}, smSmooth},
        {"same size", 16, 33, 20, 40, {2, 3, 18, 36}, smNearest},
        {"rectangle partly outside the target", 64, 64, 30, 30, {-10, -12, 25, 23}, smSmooth},
    };
    for (const Case& c : cases) {
        for (int step : {1, 3, 16, 1000}) {
            SCOPED_TRACE(std::string(c.name) + ", bands of " + std::to_string(step));
            TBitmap picture;
            picture.SetPixelFormat(pf24bit);
            picture.SetSize(c.sw, c.sh);
            TBitmap banded = Target(c.tw, c.th);
            TBandedDrawing drawing(banded, c.rect, c.mode);
            for (int rows = 0; rows < c.sh; rows = std::min(c.sh, rows + step)) {
                Decode(picture, rows);
                drawing.Advance(picture, rows);
                EXPECT_FALSE(drawing.Complete());
            }
            Decode(picture, c.sh);
            drawing.Advance(picture, c.sh);
            EXPECT_TRUE(drawing.Complete());

            TBitmap whole = Target(c.tw, c.th);
            whole.Canvas().StretchMode = c.mode;
            whole.Canvas().StretchDraw(c.rect, picture);
            EXPECT_EQ(Bytes(banded), Bytes(whole));
        }
    }
}

TEST(BandedDrawing, RowsCoveredByTheFirstRows) {
    struct {
        int rows, sh, dh, covered;
    } const cases[] = {
        {0, 100, 10, 0},   {9, 100, 10, 0},  {10, 100, 10, 1}, {99, 100, 10, 9}, {100, 100, 10, 10},
        {1, 3, 9, 3},      {2, 3, 9, 6},     {7, 10, 3, 2},    {5, 4, 3, 3},     {1, 0, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBandedDrawing::RowsCovered(c.rows, c.sh, c.dh), c.covered)
            << c.rows << " of " << c.sh << " into " << c.dh;
}

}  // namespace
