/*
 * Checks the routines that turn CMYK, RGB, Lab and 16-bit grey samples into 8-bit pixels, along
 * with the undoing of row differencing and byte swapping. Colour output is in blue, green, red
 * order, so expected red is compared with the third byte. The size passed to the colour converters
 * counts samples over all channels, not pixels, and the planar forms follow the same rule.
 * Interleaved and planar forms are compared with each other where both are run on the same pixel.
 */
#include "pictures/ColorConversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

struct CmykCase {
    const char* desc;
    uint8_t c, m, y, k;
    uint8_t r, g, b;
};

TEST(ColorConversion, Cmyk8Pixels) {
    // The values fit red = 255 - (c + k - c * k / 255) with the quotient rounded. For c = k = 128
    // it is 64.25, giving 255 - 192 = 63. For c = 1 and k = 128 it is 0.502 and rounds to 1,
    // giving 127; truncation would give 126.
    const CmykCase cases[] = {
        {"no ink is white", 0, 0, 0, 0, 255, 255, 255},
        {"full black", 0, 0, 0, 255, 0, 0, 0},
        {"full cyan", 255, 0, 0, 0, 0, 255, 255},
        {"quotient 64.25 rounds down", 128, 0, 0, 128, 63, 127, 127},
        {"quotient 0.502 rounds up, not truncated", 1, 0, 0, 128, 127, 127, 127},
        {"all inks full", 255, 255, 255, 255, 0, 0, 0},
    };
    for (const auto& t : cases) {
        std::array<uint8_t, 4> src{t.c, t.m, t.y, t.k};
        std::array<uint8_t, 3> dst{};
        // One pixel is four samples, hence the size of 4.
        ConvertCMYK(src.data(), dst.data(), 8, 4);
        EXPECT_EQ(dst[2], t.r) << t.desc;
        EXPECT_EQ(dst[1], t.g) << t.desc;
        EXPECT_EQ(dst[0], t.b) << t.desc;
        // The planar form gives the same pixel.
        std::array<uint8_t, 3> pl{};
        ConvertCMYKPlanes(&src[0], &src[1], &src[2], &src[3], pl.data(), 8, 4);
        EXPECT_EQ(pl, dst) << t.desc;
    }
}

TEST(ColorConversion, Cmyk16KeepsHighBitsOfTheSum) {
    // Four pixels: no ink, full black, full cyan and a cyan of 0x1234. The last loses its low
    // byte, so red is 255 - 0x12 = 237.
    std::vector<uint16_t> src = {0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0x1234, 0, 0, 0};
    std::vector<uint8_t> dst(12, 7);
    ConvertCMYK(reinterpret_cast<const uint8_t*>(src.data()), dst.data(), 16, 16);
    EXPECT_EQ((std::vector<uint8_t>{255, 255, 255, 0, 0, 0, 255, 255, 0, 255, 255, 255 - 0x12}), dst);
}

TEST(ColorConversion, RgbReorderAndHighByte) {
    const uint8_t rgb8[] = {1, 2, 3, 4, 5, 6};
    uint8_t out[6] = {};
    ConvertRGB(rgb8, out, 8, 6);
    EXPECT_EQ(0, std::memcmp(out, "\3\2\1\6\5\4", 6));

    const uint16_t rgba16[] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    uint8_t out4[4] = {};
    ConvertRGBA(reinterpret_cast<const uint8_t*>(rgba16), out4, 16, 4);
    // 0x9ABC is blue and comes first as 0x9A. Alpha keeps the fourth place.
    EXPECT_EQ(0x9A, out4[0]);
    EXPECT_EQ(0x56, out4[1]);
    EXPECT_EQ(0x12, out4[2]);
    EXPECT_EQ(0xDE, out4[3]);

    // 16-bit samples keep their high byte without rounding, so 0x00FF becomes 0 and not 1.
    const uint16_t grey[] = {0x1234, 0xFF00, 0x00FF};
    uint8_t g[3] = {};
    ConvertGray16(reinterpret_cast<const uint8_t*>(grey), g, 16, 3);
    EXPECT_EQ(0x12, g[0]);
    EXPECT_EQ(0xFF, g[1]);
    EXPECT_EQ(0x00, g[2]);

    const uint16_t r[] = {0xAB00}, gg[] = {0xCD00}, b[] = {0xEF00};
    uint8_t px[3] = {};
    ConvertRGBPlanes(reinterpret_cast<const uint8_t*>(r), reinterpret_cast<const uint8_t*>(gg),
                     reinterpret_cast<const uint8_t*>(b), px, 16, 3);
    EXPECT_EQ(0xEF, px[0]);
    EXPECT_EQ(0xCD, px[1]);
    EXPECT_EQ(0xAB, px[2]);
}

TEST(ColorConversion, OtherSampleWidthsWriteNothing) {
    const uint8_t src[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    for (int bits : {1, 4, 12, 32}) {
        uint8_t dst[8];
        // The filler value shows up any write. For an unsupported sample width the converters must
        // return with the output untouched.
        std::memset(dst, 0x5A, sizeof dst);
        ConvertRGB(src, dst, bits, 6);
        ConvertRGBA(src, dst, bits, 8);
        ConvertCMYK(src, dst, bits, 8);
        ConvertGray16(src, dst, bits, 4);
        ConvertLab(src, dst, bits, 6);
        ConvertRGBPlanes(src, src, src, dst, bits, 6);
        ConvertCMYKPlanes(src, src, src, src, dst, bits, 8);
        for (uint8_t v : dst) EXPECT_EQ(0x5A, v) << bits << " bits";
    }
    uint8_t dst[3] = {1, 2, 3};
    // Lab is converted from 8-bit samples alone, so even 16 bits, which the RGB and CMYK routines
    // accept, leaves the output as it was.
    ConvertLab(src, dst, 16, 3);
    EXPECT_EQ(1, dst[0]);
}

// The lightness byte spans 0 to 255 for L 0 to 100, while a and b are signed bytes around zero.
struct LabCase {
    const char* desc;
    uint8_t l;
    int8_t a, b;
    uint8_t r, g, bl;
};

TEST(ColorConversion, LabPixels) {
    // Expected values worked out from the conversion's constants with
    // double arithmetic, independently of this code.
    const LabCase cases[] = {
        {"black", 0, 0, 0, 0, 0, 0},
        {"L 100 is white after clamping", 255, 0, 0, 255, 255, 255},
        {"mid grey", 60, 0, 0, 10, 10, 10},
        {"linear branch with chroma", 10, 20, -20, 3, 0, 5},
        {"cube branch, signed a and b", 128, 50, -30, 110, 22, 103},
        {"cube branch, negative a", 200, -40, 60, 83, 166, 21},
        {"out of gamut clamps", 255, 127, -128, 255, 70, 255},
    };
    for (const auto& t : cases) {
        // The signed a and b travel as raw bytes, so -20 is passed as 236 and the converter has to
        // read it back as signed.
        uint8_t src[3] = {t.l, static_cast<uint8_t>(t.a), static_cast<uint8_t>(t.b)};
        uint8_t dst[3] = {};
        ConvertLab(src, dst, 8, 3);
        EXPECT_EQ(t.bl, dst[0]) << t.desc;
        EXPECT_EQ(t.g, dst[1]) << t.desc;
        EXPECT_EQ(t.r, dst[2]) << t.desc;
        uint8_t pl[3] = {};
        ConvertLabPlanes(&src[0], &src[1], &src[2], pl, 8, 3);
        EXPECT_EQ(0, std::memcmp(pl, dst, 3)) << t.desc;
    }
}

TEST(ColorConversion, WholeRowsOfLabMatchThePixelConversion) {
    // Rows take a faster path than single pixels; every L and a, with b in
    // steps, must come out as the pixel conversion gives it.
    std::vector<uint8_t> row, out;
    // The start of b shifts with l % 5, so any five neighbouring lightness values cover all 256
    // values of b between them at a fifth of the cost.
    for (int l = 0; l < 256; ++l)
        for (int a = 0; a < 256; ++a)
            for (int b = l % 5; b < 256; b += 5) row.insert(row.end(), {uint8_t(l), uint8_t(a), uint8_t(b)});
    out.resize(row.size());
    ConvertLab(row.data(), out.data(), 8, static_cast<int64_t>(row.size()));
    size_t bad = 0;
    for (size_t i = 0; i < row.size(); i += 3) {
        const TBGR p = LabToBGR(row[i], static_cast<int8_t>(row[i + 1]), static_cast<int8_t>(row[i + 2]));
        // Mismatches are counted and checked once, which avoids a flood of failure messages over
        // millions of pixels.
        if (out[i] != p.Blue || out[i + 1] != p.Green || out[i + 2] != p.Red) ++bad;
    }
    EXPECT_EQ(0u, bad);
}

TEST(ColorConversion, Differencing) {
    // The count is the number of pixels after the first, so 4 bytes take 3. Sums wrap at 256: 12 +
    // 250 = 262 gives 6.
    std::vector<uint8_t> one = {10, 1, 1, 250};
    UndoDifferencing1(one.data(), 3);
    EXPECT_EQ((std::vector<uint8_t>{10, 11, 12, 6}), one);

    // Each channel adds to the same channel one pixel back. Red of the third pixel is 2 + 255 =
    // 257, which wraps to 1.
    std::vector<uint8_t> three = {1, 2, 3, 1, 1, 1, 255, 0, 1, 99};
    UndoDifferencing3(three.data(), 2);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 2, 3, 4, 1, 3, 5, 99}), three) << "last byte is past the row";

    std::vector<uint8_t> four = {1, 2, 3, 4, 1, 1, 1, 1};
    UndoDifferencing4(four.data(), 1);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 2, 3, 4, 5}), four);

    std::vector<uint8_t> single = {7};
    // A row of one pixel has nothing to add, so a count of 0 must leave it alone.
    UndoDifferencing3(single.data(), 0);
    EXPECT_EQ(7, single[0]);
}

TEST(ColorConversion, ByteOrder) {
    uint8_t b[7] = {1, 2, 3, 4, 5, 6, 7};
    SwapBytes16Array(b + 1, 3);  // unaligned on purpose
    // The count is in 16-bit words: three words swap and the byte before them stays.
    EXPECT_EQ(0, std::memcmp(b, "\1\3\2\5\4\7\6", 7));
    uint8_t w[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    SwapBytes32Array(w + 1, 2);
    // The escapes are octal, so \10 is the byte 8. The length is given as 9 because the expected
    // text starts with a nul.
    EXPECT_EQ(0, std::memcmp(w, "\0\4\3\2\1\10\7\6\5", 9));
    EXPECT_EQ(0x78563412u, SwapBytes32(0x12345678u));
}

}  // namespace
