/*
 * Checks how TBitmap stores pixels in each format and how Canvas draws between bitmaps. A bitmap
 * test picks a format and a size, then reads the result through PixelColor, or through ScanLine
 * where the byte layout itself matters. Tests with a TDecodeBudget set it before any size, because
 * the size calls are what it limits. The canvas tests rely on new bitmaps being white, so a source
 * needs only its other pixels set. The closing table covers DataCanFill, which works on plain
 * numbers.
 */
#include "platform/graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"

namespace {

TEST(Bitmap, NewPixelsAreWhiteInEveryFormat) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        TBitmap b;
        b.SetPixelFormat(pf);
        b.SetSize(13, 3);
        EXPECT_EQ(b.PixelColor(12, 2), clWhite) << PixelFormatName(pf);
        EXPECT_GE(b.Stride() * 8, size_t(13) * BitsPerPixel(pf)) << PixelFormatName(pf);
        EXPECT_EQ(b.Stride() % 4, 0u);
    }
}

TEST(Bitmap, ResizeKeepsPixelsThatStayInside) {
    for (TPixelFormat pf : {pf1bit, pf4bit, pf24bit}) {
        TBitmap b;
        b.SetPixelFormat(pf);
        b.SetSize(9, 2);
        // At 1 bit, pixel 8 opens the second byte and shares it with pixels 9 to 15. Widening to
        // 20 turns those spare bits into pixels, which must read white while pixel 8 stays black.
        b.SetPixelColor(8, 1, clBlack);
        b.SetPixelColor(0, 0, clBlack);
        b.SetSize(20, 4);
        EXPECT_EQ(b.PixelColor(8, 1), clBlack) << PixelFormatName(pf);
        EXPECT_EQ(b.PixelColor(0, 0), clBlack) << PixelFormatName(pf);
        EXPECT_EQ(b.PixelColor(9, 1), clWhite) << PixelFormatName(pf);
        EXPECT_EQ(b.PixelColor(19, 3), clWhite) << PixelFormatName(pf);
        b.SetSize(5, 1);
        EXPECT_EQ(b.PixelColor(0, 0), clBlack) << PixelFormatName(pf);
    }
}

TEST(Bitmap, IndexedWideningKeepsIndicesAndPalette) {
    TBitmap b;
    b.SetPixelFormat(pf4bit);
    b.SetPalette({{1, 2, 3}, {10, 20, 30}, {200, 100, 50}});
    b.SetSize(3, 1);
    b.ScanLine(0)[0] = 0x12;  // pixels 1, 2
    // The left pixel of a pair sits in the high half, so this byte holds pixel 2 and four bits of
    // padding.
    b.ScanLine(0)[1] = 0x00;
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.ScanLine(0)[0], 1);
    EXPECT_EQ(b.ScanLine(0)[1], 2);
    EXPECT_EQ(b.ScanLine(0)[2], 0);
    ASSERT_GE(b.PaletteEntries().size(), 3u);
    EXPECT_EQ(b.PaletteEntries()[2], (TPaletteEntry{200, 100, 50}));
}

TEST(Bitmap, DirectToIndexedUsesExactPaletteWhenColoursFit) {
    TBitmap b(4, 1, pf24bit);
    b.SetPixelColor(0, 0, RGBColor(10, 20, 30));
    b.SetPixelColor(1, 0, RGBColor(40, 50, 60));
    b.SetPixelFormat(pf8bit);
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(40, 50, 60));
    EXPECT_EQ(b.PixelColor(3, 0), clWhite);
    b.SetPixelFormat(pf32bit);
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(40, 50, 60));
}

TEST(Bitmap, FifteenBitLayout) {
    TBitmap b(1, 1, pf15bit);
    // Red is the top five of the 15 bits: 255 becomes 31, and 31 << 10 is 0x7C00, stored low byte
    // first.
    b.SetPixelColor(0, 0, RGBColor(255, 0, 0));
    EXPECT_EQ(b.ScanLine(0)[0], 0x00);
    EXPECT_EQ(b.ScanLine(0)[1], 0x7C);
}

TEST(Bitmap, BudgetRefusesBeforeAllocating) {
    TBitmap b;
    TDecodeBudget small;
    small.maxPixels = 100;
    b.SetBudget(small);
    EXPECT_THROW(b.SetSize(11, 10), EPictureTooLarge);
    EXPECT_EQ(b.Width(), 0);
    // The product is 2^60, which a 32-bit count would wrap to 0 and let through.
    EXPECT_THROW(b.SetSize(1 << 30, 1 << 30), EPictureTooLarge);
    b.SetSize(10, 10);
    EXPECT_EQ(b.Width(), 10);
}

TEST(Bitmap, SizeForOverwriteKeepsRowPaddingWhite) {
    // Widths whose rows end inside a 4-byte word: the padding after the last
    // pixel is what SetSize gives it, whatever the memory held before.
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
        for (int w : {1, 3, 5, 13}) {
            TBitmap white;
            white.SetPixelFormat(pf);
            white.SetSize(w, 3);
            TBitmap b;
            b.SetPixelFormat(pf);
            b.SetSize(40, 40);  // old pixels, dropped
            b.SetSizeForOverwrite(w, 3);
            ASSERT_EQ(b.Width(), w);
            ASSERT_EQ(b.Height(), 3);
            ASSERT_EQ(b.Stride(), white.Stride());
            // Bytes holding any part of a pixel, rounded up: 5 pixels at 4 bits are 20 bits, so 3
            // bytes, and the comparison starts at byte 3. The pixels are left out, being the
            // caller's to write.
            const size_t used = (static_cast<size_t>(w) * BitsPerPixel(pf) + 7) / 8;
            for (int y = 0; y < 3; ++y)
                for (size_t i = used; i < b.Stride(); ++i)
                    EXPECT_EQ(b.ScanLine(y)[i], white.ScanLine(y)[i]) << PixelFormatName(pf) << " w " << w << " byte " << i;
        }
    }
}

TEST(Bitmap, SizeForOverwriteChecksTheBudget) {
    TBitmap b;
    TDecodeBudget small;
    small.maxPixels = 100;
    b.SetBudget(small);
    b.SetPixelFormat(pf24bit);
    EXPECT_THROW(b.SetSizeForOverwrite(11, 10), EPictureTooLarge);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_THROW(b.SetSizeForOverwrite(1 << 30, 1 << 30), EPictureTooLarge);
    b.SetSizeForOverwrite(10, 10);
    EXPECT_EQ(b.Width(), 10);
}

TEST(Bitmap, LargePixelBlocksBehaveLikeSmallOnes) {
    // 48 MB: past the size from which pixel memory is aligned for huge pages.
    TBitmap b(4000, 4000, pf24bit);
    EXPECT_EQ(b.PixelColor(3999, 3999), clWhite);
    EXPECT_EQ(b.PixelColor(0, 0), clWhite);
    b.SetPixelColor(3999, 3999, clBlack);
    TBitmap copy(b);
    EXPECT_EQ(copy.PixelColor(3999, 3999), clBlack);
    TBitmap moved(std::move(copy));
    EXPECT_EQ(moved.PixelColor(3999, 3999), clBlack);
    moved.SetSizeForOverwrite(4100, 4000);
    // Writing all 4000 rows needs a block that really grew to 4100 pixels a row. The byte read
    // back is the last of the last pixel, at 4100 * 3 - 1 = 12299.
    std::memset(moved.Bits(), 7, moved.Stride() * 4000);
    EXPECT_EQ(moved.ScanLine(3999)[4100 * 3 - 1], 7);
    b.SetSize(4000, 4001);  // a new block, the old pixels kept
    EXPECT_EQ(b.PixelColor(3999, 3999), clBlack);
    EXPECT_EQ(b.PixelColor(3999, 4000), clWhite);
    // Covers one byte, 32 MB, one byte more, and 75 MB. Both ends of each block are written, and
    // it is freed with the size it was requested with.
    for (size_t n : {size_t{1}, size_t{32} << 20, (size_t{32} << 20) + 1, size_t{75} << 20}) {
        auto* p = static_cast<uint8_t*>(AllocatePixelMemory(n));
        p[0] = 1;
        p[n - 1] = 2;
        FreePixelMemory(p, n);
    }
}

TEST(Canvas, NearestStretchRepeatsWholePixels) {
    TBitmap src(2, 1, pf24bit);
    src.SetPixelColor(0, 0, clBlack);
    TBitmap dst(4, 2, pf32bit);
    dst.Canvas().StretchDraw({0, 0, 4, 2}, src);
    EXPECT_EQ(dst.PixelColor(0, 0), clBlack);
    EXPECT_EQ(dst.PixelColor(1, 1), clBlack);
    EXPECT_EQ(dst.PixelColor(2, 0), clWhite);
    EXPECT_EQ(dst.PixelColor(3, 1), clWhite);
}

TEST(Canvas, SmoothReductionAverages) {
    TBitmap src(2, 2, pf24bit);
    src.SetPixelColor(0, 0, clBlack);
    src.SetPixelColor(1, 1, clBlack);
    TBitmap dst(1, 1, pf24bit);
    // Two black and two white pixels average 510 / 4 = 127.5, which must come out as 128.
    dst.Canvas().StretchBitmap({0, 0, 1, 1}, src, smSmooth);
    EXPECT_EQ(RedOf(dst.PixelColor(0, 0)), 128);
}

TEST(Canvas, KeyColourLeavesDestination) {
    TBitmap src(2, 1, pf24bit);
    src.SetPixelColor(0, 0, RGBColor(1, 2, 3));
    src.SetTransparentColor(RGBColor(1, 2, 3));
    src.SetTransparent(true);
    TBitmap dst(2, 1, pf24bit);
    dst.Canvas().FillRect({0, 0, 2, 1}, RGBColor(9, 9, 9));
    // Pixel 0 matches the key colour and is passed over; pixel 1 is still the white of a new
    // bitmap and is copied.
    dst.Canvas().Draw(0, 0, src);
    EXPECT_EQ(dst.PixelColor(0, 0), RGBColor(9, 9, 9));
    EXPECT_EQ(dst.PixelColor(1, 0), clWhite);
}

TEST(Canvas, DrawIsClippedToTarget) {
    TBitmap src(10, 10, pf8bit);
    TBitmap dst(4, 4, pf24bit);
    // Source column 3 lands on target column 0, and rows start at 2. The second draw lies wholly
    // outside the target.
    dst.Canvas().Draw(-3, 2, src);
    dst.Canvas().Draw(100, 100, src);
    EXPECT_EQ(dst.PixelColor(0, 3), clWhite);
}

}  // namespace

// Above 65536 bytes of output, data * ratio must reach the output: 1025 * 64 = 65600 covers 65537,
// while 1024 * 64 = 65536 falls one short. In the last case a plain 64-bit product would wrap to 0
// and refuse.
TEST(DecodeBudget, DataCanFillAtTheSchemesLargestExpansion) {
    struct {
        uint64_t data, output, ratio;
        bool ok;
    } cases[] = {
        {0, 65536, 64, true},              // small outputs always pass
        {0, 65537, 64, false},
        {1025, 65537, 64, true},           // just over 64 KB from just over 1 KB at 64 : 1
        {1024, 65537, 64, false},
        {100, uint64_t{1} << 31, 1032, false},
        {uint64_t{1} << 62, UINT64_MAX, 1032, true},  // no overflow of the product
    };
    for (const auto& c : cases) EXPECT_EQ(DataCanFill(c.data, c.output, c.ratio), c.ok) << c.data << " " << c.output;
}
