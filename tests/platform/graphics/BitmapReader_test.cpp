#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using testing_support::Compare;
using testing_support::ToRgb;

TBitmap Pattern(int w, int h, TPixelFormat pf) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50),
                                           static_cast<uint8_t>((x + y) * 16)));
    b.SetPixelFormat(pf);
    return b;
}

TBitmap LoadBytes(const std::vector<uint8_t>& bytes) {
    TMemoryStream m(bytes);
    TBitmap b;
    b.LoadFromStream(m);
    return b;
}

TEST(BitmapReader, SaveAndLoadKeepEveryFormat) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        TBitmap src = Pattern(13, 7, pf);
        TMemoryStream m;
        src.SaveToStream(m);
        TBitmap back = LoadBytes(m.Data());
        EXPECT_EQ(back.PixelFormat(), pf) << PixelFormatName(pf);
        EXPECT_EQ(back.Width(), 13);
        EXPECT_EQ(back.Height(), 7);
        auto d = Compare(ToRgb(back), ToRgb(src));
        EXPECT_EQ(d.over, 0u) << PixelFormatName(pf) << " " << d.where;
    }
}

// A small 8-bit bitmap made by hand, for damaging.
struct Bmp8 {
    std::vector<uint8_t> bytes;
    static constexpr size_t kInfo = 14, kOffBits = 10, kWidth = 18, kHeight = 22, kPlanes = 26, kBits = 28,
                            kComp = 30, kClrUsed = 46;
    Bmp8() {
        TMemoryStream m;
        Pattern(4, 3, pf8bit).SaveToStream(m);
        bytes = m.Data();
    }
    void Set32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
    void Set16(size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
};

TEST(BitmapReader, DamagedHeadersAreInvalidBitmaps) {
    struct Case {
        const char* name;
        std::function<void(Bmp8&)> damage;
    };
    const Case cases[] = {
        {"empty", [](Bmp8& b) { b.bytes.clear(); }},
        {"header size", [](Bmp8& b) { b.Set32(Bmp8::kInfo, 41); }},
        {"zero width", [](Bmp8& b) { b.Set32(Bmp8::kWidth, 0); }},
        {"negative width", [](Bmp8& b) { b.Set32(Bmp8::kWidth, static_cast<uint32_t>(-4)); }},
        {"zero height", [](Bmp8& b) { b.Set32(Bmp8::kHeight, 0); }},
        {"planes", [](Bmp8& b) { b.Set16(Bmp8::kPlanes, 2); }},
        {"bit count", [](Bmp8& b) { b.Set16(Bmp8::kBits, 7); }},
        {"compression", [](Bmp8& b) { b.Set32(Bmp8::kComp, 9); }},
        {"rle4 at 8 bits", [](Bmp8& b) { b.Set32(Bmp8::kComp, 2); }},
        {"palette beyond file", [](Bmp8& b) { b.Set32(Bmp8::kClrUsed, 0x10000000); }},
        {"rows cut", [](Bmp8& b) { b.bytes.resize(b.bytes.size() - 5); }},
        {"rows beyond file", [](Bmp8& b) { b.Set32(Bmp8::kHeight, 100000); }},
        {"rle top-down", [](Bmp8& b) { b.Set32(Bmp8::kComp, 1), b.Set32(Bmp8::kHeight, static_cast<uint32_t>(-3)); }},
    };
    for (const auto& c : cases) {
        Bmp8 b;
        c.damage(b);
        try {
            LoadBytes(b.bytes);
            ADD_FAILURE() << c.name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), msg::bitmap::Invalid) << c.name;
        }
    }
}

TEST(BitmapReader, HugeSizeIsRefusedByTheBudgetBeforeAllocating) {
    Bmp8 b;
    b.Set32(Bmp8::kWidth, 60000);
    b.Set32(Bmp8::kHeight, 60000);
    EXPECT_THROW(LoadBytes(b.bytes), EPictureTooLarge);
}

// RLE8 data, bottom row first: runs, an absolute run, a delta, end of line and bitmap.
std::vector<uint8_t> Rle8File(const std::vector<uint8_t>& rle, int w, int h) {
    std::vector<uint8_t> f(14 + 40 + 4 * 4, 0);
    auto s32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B', f[1] = 'M';
    s32(10, static_cast<uint32_t>(f.size()));
    s32(14, 40), s32(18, static_cast<uint32_t>(w)), s32(22, static_cast<uint32_t>(h));
    f[26] = 1, f[28] = 8;
    s32(30, 1), s32(34, static_cast<uint32_t>(rle.size())), s32(46, 4);
    const uint8_t pal[4][4] = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    std::memcpy(&f[54], pal, 16);
    for (uint8_t v : rle) f.push_back(v);
    return f;
}

TEST(BitmapReader, Rle8RunsDeltasAndSkippedPixels) {
    // Bottom row: 3 x index 1, absolute (2, 3, 2); top row after an end of line and a delta of (1, 0): 2 x index 3.
    auto f = Rle8File({3, 1, 0, 3, 2, 3, 2, 0, 0, 0, 0, 2, 1, 0, 2, 3, 0, 1}, 6, 2);
    TBitmap b = LoadBytes(f);
    ASSERT_EQ(b.PixelFormat(), pf8bit);
    const uint8_t bottom[6] = {1, 1, 1, 2, 3, 2}, top[6] = {0, 3, 3, 0, 0, 0};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(b.ScanLine(1)[x], bottom[x]) << x;
        EXPECT_EQ(b.ScanLine(0)[x], top[x]) << x;
    }
    // Runs past the row's end and deltas out of the picture are clipped.
    EXPECT_NO_THROW(LoadBytes(Rle8File({255, 1, 0, 2, 200, 200, 0, 1}, 6, 2)));
    // Data that stops without an end of bitmap, or an absolute run cut short.
    EXPECT_THROW(LoadBytes(Rle8File({3, 1, 0, 0}, 6, 2)), EInvalidGraphic);
    EXPECT_THROW(LoadBytes(Rle8File({0, 9, 1, 2}, 6, 2)), EInvalidGraphic);
}

// An end of bitmap or a delta may leave a picture blank, so a few bytes
// could claim any size: a picture larger than its data could fill with
// runs is refused before it is allocated, small ones load as they are.
TEST(BitmapReader, Rle8PictureLargerThanItsRunsCouldFillIsRefused) {
    EXPECT_THROW(LoadBytes(Rle8File({0, 1}, 4096, 4096)), EInvalidGraphic);
    EXPECT_THROW(LoadBytes(Rle8File({0, 2, 255, 255, 0, 1}, 4096, 4096)), EInvalidGraphic);
    EXPECT_EQ(LoadBytes(Rle8File({0, 1}, 200, 200)).Width(), 200);
    // 1020 x 100 filled by runs of 255: the most 2 bytes can give.
    std::vector<uint8_t> rows;
    for (int y = 0; y < 100; ++y) {
        for (int r = 0; r < 4; ++r) rows.push_back(255), rows.push_back(3);
        rows.push_back(0), rows.push_back(0);
    }
    rows.back() = 1;
    TBitmap b = LoadBytes(Rle8File(rows, 1020, 100));
    EXPECT_EQ(b.ScanLine(0)[1019], 3);
}

TEST(BitmapReader, LoadingReplacesPreviousContent) {
    TBitmap b = Pattern(30, 30, pf24bit);
    TMemoryStream m;
    Pattern(3, 2, pf4bit).SaveToStream(m);
    m.SetPosition(0);
    b.LoadFromStream(m);
    EXPECT_EQ(b.Width(), 3);
    EXPECT_EQ(b.PixelFormat(), pf4bit);
}

}  // namespace
