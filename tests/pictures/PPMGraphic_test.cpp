/*
 * Feeds small netpbm files, spelled out as strings, to TPPMGraphic and compares pixel format,
 * stored bytes or error text with values worked out by hand. A test turns its string into bytes
 * with B, reads them with Load and looks at ScanLine, which holds colour as blue, green, red, or
 * at ToRgb, which gives red, green, blue. For refused files, Message turns the exception into its
 * text. One test puts header values straight into CheckPNMHeader, so sizes near 64 bits need no
 * file.
 */
#include "pictures/PPMGraphic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "pictures/DamagedInput.h"
#include "support/TestSupport.h"

using testing_support::RgbImage;
using testing_support::ToRgb;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies by the string's own length. A string made from a bare literal ends at the literal's first
// zero byte, which is why files with zero samples are built with an explicit length.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TPPMGraphic Load(const Bytes& data) {
    TSpanStream s(data);
    TPPMGraphic g;
    g.LoadFromStream(s);
    return g;
}

// A file that loads when it should fail gives "(no error)", which matches no expected text. Types
// not derived from Exception are not caught here and fail the test.
std::string Message(const Bytes& data) {
    try {
        Load(data);
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(PPMGraphic, CommentsAnywhereInTheHeaderReadTheSame) {
    const std::string body = "\x10\x20\x30\x40\x50\x60";
    const std::string headers[] = {
        "P6\n2 1\n255\n",
        "P6\n2 # width\n# two comment lines\n# in a row\n1\n255\n",
        "P6 # kind\r\n#c\r\n2\r\n1 255\n",
        "P6 2 1 255\n",
    };
    for (const auto& h : headers) {
        TPPMGraphic g = Load(B(h + body));
        ASSERT_EQ(g.Width(), 2) << h;
        ASSERT_EQ(g.Height(), 1) << h;
        ASSERT_EQ(g.PixelFormat(), pf24bit);
        auto line = g.ScanLine(0);
        // The file stores red first and the row blue first, so 10 20 30 becomes 30 20 10. Only the
        // 2 x 3 = 6 pixel bytes are compared.
        EXPECT_EQ(Bytes(line.begin(), line.begin() + 6), (Bytes{0x30, 0x20, 0x10, 0x60, 0x50, 0x40})) << h;
    }
}

TEST(PPMGraphic, PlainBitmapPacksRowsLeftAligned) {
    // Digits may run together or be spaced.
    for (const std::string& f : {std::string("P1\n10 2\n1000000001\n0110000011\n"),
                                 std::string("P1\n10 2\n1 0 0 0 0 0 0 0 0 1\n0 1 1 0 0 0 0 0 1 1")}) {
        TPPMGraphic g = Load(B(f));
        ASSERT_EQ(g.PixelFormat(), pf1bit);
        ASSERT_EQ(g.Width(), 10);
        // The first pixel is the highest bit: 1000000001 splits into 10000000 and 01, the latter
        // moved to the top of its byte, giving 0x80 and 0x40. The six unused low bits must be zero
        // for the comparison to hold.
        EXPECT_EQ(g.ScanLine(0)[0], 0x80);
        EXPECT_EQ(g.ScanLine(0)[1], 0x40);
        EXPECT_EQ(g.ScanLine(1)[0], 0x60);
        EXPECT_EQ(g.ScanLine(1)[1], 0xC0);
        auto img = ToRgb(g);
        EXPECT_EQ(img.at(0, 0, 0), 0) << "1 is black";
        EXPECT_EQ(img.at(1, 0, 0), 255);
    }
}

TEST(PPMGraphic, RawBitmapAndGreyMaps) {
    TPPMGraphic b = Load(B("P4\n10 1\n\xA5\xC0"));
    EXPECT_EQ(b.ScanLine(0)[0], 0xA5);
    EXPECT_EQ(b.ScanLine(0)[1], 0xC0);

    TPPMGraphic g = Load(B("P2\n3 1\n255\n0 128\n300\n"));
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    EXPECT_EQ(ToRgb(g).at(1, 0, 2), 128);
    EXPECT_EQ(g.ScanLine(0)[2], 255) << "a number above the maximum value saturates";

    TPPMGraphic p = Load(B("P3 1 1 255 1 2 3"));
    EXPECT_EQ(ToRgb(p).at(0, 0, 2), 3) << "the last number may end the file";
}

TEST(PPMGraphic, SamplesAreScaledFromTheirMaximumValue) {
    // round(v x 255 / maxval), halves upwards; above the maximum saturates.
    struct Case {
        const char* desc;
        std::string file;
        Bytes levels;
    };
    // With maximum 100, sample 50 gives 127.5 and becomes 128, and sample 1 gives 2.55 and becomes
    // 3. The lengths 12 and 13 count 9 header bytes plus the samples, whose leading zero byte
    // would otherwise end the literal.
    const Case cases[] = {
        {"maxval 1", std::string("P5 3 1 1\n\x00\x01\x02", 12), {0, 255, 255}},
        {"maxval 2", std::string("P5 3 1 2\n\x00\x01\x02", 12), {0, 128, 255}},
        {"maxval 3 white is white", std::string("P5 4 1 3\n\x00\x01\x02\x03", 13), {0, 85, 170, 255}},
        {"maxval 100", "P5\n3 1\n100\n\x64\x32\x01", {255, 128, 3}},
        {"maxval 254", "P5 2 1 254\n\x7F\xFE", {128, 255}},
        {"plain maxval 7", "P2 4 1 7 0 1 6 9", {0, 36, 219, 255}},
        {"plain colour maxval 5", "P3 1 1 5 5 2 0", {0, 102, 255}},  // blue, green, red
        {"maxval 255 as it is", "P5 2 1 255 \x01\xFE", {1, 254}},
    };
    for (const auto& c : cases) {
        TPPMGraphic g = Load(B(c.file));
        auto line = g.ScanLine(0);
        EXPECT_EQ(Bytes(line.begin(), line.begin() + static_cast<long>(c.levels.size())), c.levels) << c.desc;
    }
}

TEST(PPMGraphic, MaximumValueAbove255IsScaledToEightBits) {
    // Raw samples above 255 take two bytes, high byte first: 0x8000 is 32768, and 32768 x 255 /
    // 65535 = 127.502 gives 128, while 0x007F gives 0.49 and so 0.
    TPPMGraphic g = Load(B(std::string("P5\n3 1\n65535\n\xFF\xFF\x80\x00\x00\x7F", 19)));
    EXPECT_EQ(Bytes(g.ScanLine(0).begin(), g.ScanLine(0).begin() + 3), (Bytes{255, 128, 0}));
    TPPMGraphic p = Load(B("P3\n2 1\n1023\n1023 0 512 1 2 3\n"));
    auto img = ToRgb(p);
    EXPECT_EQ(img.at(0, 0, 0), 255);
    EXPECT_EQ(img.at(0, 0, 2), 128);
    EXPECT_EQ(img.at(1, 0, 0), 0);
    // A maximum of 4095 tells scaling from merely keeping the high byte: 0x0FFF must give 255
    // although its high byte is 15.
    TPPMGraphic w = Load(B(std::string("P6\n1 1\n4095\n\x0F\xFF\x08\x00\x00\x00", 18)));
    EXPECT_EQ(Bytes(w.ScanLine(0).begin(), w.ScanLine(0).begin() + 3), (Bytes{0, 128, 255}));
}

TEST(PPMGraphic, RowsLongerThanTheReadBuffer) {
    // 3000 x 2 RGB = 18000 bytes: several refills of the 4096-byte buffer,
    // with a header that leaves the buffer at an odd position.
    std::string f = "P6\n# x\n3000 2\n255\n";
    // The period 251 does not divide 4096, so a repeated or skipped buffer shows: sample 4096 is
    // 80 where sample 0 is 0. Of the samples checked below, 9000 begins the second row and 17999
    // is the last.
    for (int i = 0; i < 3000 * 2 * 3; ++i) f.push_back(static_cast<char>(i % 251));
    TPPMGraphic g = Load(B(f));
    auto img = ToRgb(g);
    for (int i : {0, 4095, 4096, 9000, 17999}) {
        const int px = i / 3;
        EXPECT_EQ(img.at(px % 3000, px / 3000, i % 3), i % 251) << i;
    }
}

TEST(PPMGraphic, Errors) {
    struct Case {
        const char* desc;
        std::string data;
        std::string message;
    };
    // The short rasters lack one sample or one byte: 2 x 2 raw colour needs 12 bytes and gets 11.
    // A bad kind is quoted in the message, the letter x as itself, the bytes 0x14 and 0xE9 by
    // their decimal codes.
    const Case cases[] = {
        {"not P", "Q6\n1 1\n255\nabc", "Not a valid ppm file."},
        {"empty", "", "PPM: Stream read error."},
        {"kind not a digit", "Px\n1 1\n", "'x' n'est pas une valeur entière correcte"},
        {"kind missing", "P\n1 1\n", "'' n'est pas une valeur entière correcte"},
        {"kind a control byte", "P\x14\n1 1\n", "'#20' n'est pas une valeur entière correcte"},
        {"kind a byte of no character", "P\xE9\n1 1\n", "'#233' n'est pas une valeur entière correcte"},
        {"header cut", "P6\n3 ", "PPM: Stream read error."},
        {"raw samples short", "P6\n2 2\n255\nabcdefghijk", "PPM: Stream read error."},
        {"plain samples short", "P2\n2 2\n255\n1 2 3\n", "PPM: Stream read error."},
        {"plain bitmap short", "P1\n4 1\n101\n", "PPM: Stream read error."},
        {"16-bit samples short", "P5\n2 1\n1000\nabc", "PPM: Stream read error."},
    };
    for (const auto& c : cases) EXPECT_EQ(Message(B(c.data)), c.message) << c.desc;
    // Message compares text only, so the exception's type is checked here on its own.
    EXPECT_THROW(Load(B("Pz")), EConvertError);
}

TEST(PPMGraphic, ArbitraryMapsOfEveryTupleType) {
    struct Case {
        const char* desc;
        std::string file;
        TPixelFormat format;
        Bytes firstRow;  // the bitmap's bytes
    };
    const std::string rgb = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
    // Rows are expected as blue, green, red, then alpha, and grey with alpha is spread over the
    // three colours. BLACKANDWHITE has the opposite sense to the P1 and P4 bitmaps: 1 becomes 255.
    // The 16-bit alpha 0x7FFF gives 127.498 and so 127.
    const Case cases[] = {
        {"RGB", rgb + "\x10\x20\x30\x40\x50\x60", pf24bit, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}},
        {"RGB, comments and blank lines", "P7\n# made by hand\nWIDTH 2\n\n  HEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"
                                          "ENDHDR\n\x10\x20\x30\x40\x50\x60",
         pf24bit, {0x30, 0x20, 0x10, 0x60, 0x50, 0x40}},
        {"GRAYSCALE maxval 3", "P7\nWIDTH 3\nHEIGHT 1\nDEPTH 1\nMAXVAL 3\nTUPLTYPE GRAYSCALE\nENDHDR\n" + std::string("\x00\x02\x03", 3), pf8bit,
         {0, 170, 255}},
        {"BLACKANDWHITE: 0 black, 1 white", "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n" +
                                                std::string("\x00\x01", 2),
         pf8bit, {0, 255}},
        {"GRAYSCALE_ALPHA", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n\x40\x80", pf32bit,
         {0x40, 0x40, 0x40, 0x80}},
        {"RGB_ALPHA 16-bit", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                                 std::string("\xFF\xFF\x80\x00\x00\x00\x7F\xFF", 8),
         pf32bit, {0, 128, 255, 127}},
        {"no type: the depth says", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 15\nENDHDR\n" + std::string("\x0F\x00\x05", 3), pf24bit, {85, 0, 255}},
    };
    for (const auto& c : cases) {
        TPPMGraphic g;
        // An exception let out of the loop would end the test at the first bad case; caught here,
        // it is reported with its description and the remaining cases still run.
        try {
            g = Load(B(c.file));
        } catch (const Exception& e) {
            ADD_FAILURE() << c.desc << ": " << e.what();
            continue;
        }
        EXPECT_EQ(g.PixelFormat(), c.format) << c.desc;
        auto line = g.ScanLine(0);
        EXPECT_EQ(Bytes(line.begin(), line.begin() + static_cast<long>(c.firstRow.size())), c.firstRow) << c.desc;
    }
}

TEST(PPMGraphic, FloatMapsAreLinearLightRowsFromTheBottom) {
    auto le = [](float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);  // the machine is little-endian
        return std::string(reinterpret_cast<char*>(b), 4);
    };
    auto be = [&](float v) {
        std::string s = le(v);
        return std::string(s.rbegin(), s.rend());
    };
    // Two rows of one pixel: the file's first row is the picture's bottom one.
    const std::string grey = "Pf\n1 2\n-1.0\n" + le(0.0f) + le(0.2158605f);
    TPPMGraphic g = Load(B(grey));
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    EXPECT_EQ(g.ScanLine(0)[0], 128) << "linear 0.216 is sRGB 128";
    EXPECT_EQ(g.ScanLine(1)[0], 0);

    // Levels follow the sRGB curve. In the first pixel 1.0 gives 255, 0.5 gives 187.52 and so 188,
    // and 0.0031308 x 12.92 x 255 = 10.3 gives 10. In the second, -3 is held at 0 and 7.5 at 255;
    // NaN, which compares neither below nor above a limit, must still give 0.
    const std::string colour = "PF\n2 1\n1\n" + be(1.0f) + be(0.5f) + be(0.0031308f) + be(-3.0f) + be(7.5f) +
                               be(std::numeric_limits<float>::quiet_NaN());
    TPPMGraphic c = Load(B(colour));
    ASSERT_EQ(c.PixelFormat(), pf24bit);
    auto line = c.ScanLine(0);
    EXPECT_EQ(Bytes(line.begin(), line.begin() + 6), (Bytes{10, 188, 255, 0, 255, 0}))
        << "big-endian by a positive scale; out of range and NaN clamped";

    // The scale is about 1/255. Multiplied in, it would turn 0.5 into a level near 6 instead of
    // 188, so the two readings cannot be confused.
    const std::string scaled = "Pf 1 1 -0.003921569\n" + le(0.5f);
    EXPECT_EQ(Load(B(scaled)).ScanLine(0)[0], 188) << "the scale's size is not applied, only its sign";
}

TEST(PPMGraphic, KindsAndHeadersNoPictureFitsAreRefused) {
    struct Case {
        const char* desc;
        std::string data;
        std::string message;
    };
    const std::string pam = "P7\nWIDTH 1\nHEIGHT 1\n";
    // The bytes P7 alone do not make an arbitrary map: the thumbnail goes on with 332 on the same
    // line and is refused as a bad header. A float scale of 0 has no sign to tell the byte order,
    // so it is refused like one that is no number.
    const Case cases[] = {
        {"P0", "P0\n1 1\n", "PPM: unknown kind P0."},
        {"P9", "P9 1 1 1\n", "PPM: unknown kind P9."},
        {"maxval 0", "P5\n1 1\n0\n\x00", "PPM: invalid maximum value 0."},
        {"plain maxval 0", "P3 1 1 0 0 0 0", "PPM: invalid maximum value 0."},
        {"maxval above 16 bits", "P6 1 1 65536\nabcdef", "PPM: invalid maximum value 65536."},
        {"PAM maxval 0", pam + "DEPTH 1\nMAXVAL 0\nTUPLTYPE GRAYSCALE\nENDHDR\n\x00", "PPM: invalid maximum value 0."},
        {"PAM without its size", "P7\nDEPTH 1\nMAXVAL 1\nENDHDR\n\x00", "PAM: invalid header."},
        {"PAM header cut", pam + "DEPTH 1\nMAXVAL 255\n", "PPM: Stream read error."},
        {"XV thumbnail", "P7 332\n#XVVERSION:Version 2.28\n#END_OF_COMMENTS\n1 1 255\n\x00", "PAM: invalid header."},
        {"PAM unknown tuple", pam + "DEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\nabcd", "PAM: tuple type 'CMYK' is not read."},
        {"PAM depth against tuple", pam + "DEPTH 1\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\nabc",
         "PAM: depth 1 does not fit tuple type 'RGB'."},
        {"PAM depth 5 untyped", pam + "DEPTH 5\nMAXVAL 255\nENDHDR\nabcde", "PAM: invalid header."},
        {"PAM unknown line", pam + "DEPTH 1\nMAXVAL 255\nCOLOURS 3\nENDHDR\na", "PAM: invalid header line 'COLOURS 3'."},
        {"PAM width not a number", "P7\nWIDTH x\nHEIGHT 1\nENDHDR\n", "PAM: invalid header line 'WIDTH x'."},
        {"PAM samples short", pam + "DEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\nabcde", "PPM: Stream read error."},
        {"PFM scale 0", "PF\n1 1\n0.0\nabcdefghijkl", "PFM: invalid scale."},
        {"PFM scale not a number", "Pf\n1 1\nabc\nabcd", "PFM: invalid scale."},
        {"PFM samples short", "PF\n1 1\n-1.0\nabcdefghijk", "PPM: Stream read error."},
    };
    for (const auto& c : cases) EXPECT_EQ(Message(B(c.data)), c.message) << c.desc;
    // Neither of these two files holds samples, yet the expected error is the size and not the
    // missing data, so the size has to be judged first. The sides of the second fit in 32 bits,
    // but their product, about 10^16, does not.
    EXPECT_THROW(Load(B("P7\nWIDTH 99999999999\nHEIGHT 99999999999\nDEPTH 1\nMAXVAL 1\nENDHDR\n")), EPictureTooLarge);
    EXPECT_THROW(Load(B("PF 99999999 99999999 -1\n")), EPictureTooLarge);
}

TEST(PPMGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    using T = TPnmTuple;
    // Chosen to wrap in plain 64-bit arithmetic: kHuge x kHuge x 4 samples x 2 bytes comes round
    // to 8, and a width of UINT64_MAX plus 7 comes round to 6, a row of 0 bytes. Either result
    // would look smaller than the data on offer.
    constexpr uint64_t kHuge = UINT64_MAX / 2;
    struct Case {
        const char* desc;
        int kind;
        uint64_t width, height;
        uint32_t depth, maxValue;
        TPnmTuple tuple;
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    // Plain 2 x 1 colour needs at least 6 digits and 5 separators, 11 bytes. A raw bitmap row of 9
    // pixels takes 2 bytes, so 3 rows take 6. A maximum of 256 is the first to need two bytes a
    // sample: 4 x 2 x 2 = 16.
    const Case cases[] = {
        {"P8 is no kind", 8, 1, 1, 1, 255, T::Grey, 100, "PPM: unknown kind P8."},
        {"P0 is no kind", 0, 1, 1, 1, 255, T::Grey, 100, "PPM: unknown kind P0."},
        {"grey map of maximum 0", pnRawGreyMap, 1, 1, 1, 0, T::Grey, 100, "PPM: invalid maximum value 0."},
        {"pixel map of maximum 65,536", pnPlainPixMap, 1, 1, 3, 65536, T::Rgb, 100,
         "PPM: invalid maximum value 65536."},
        {"a bitmap's maximum is not looked at", pnRawBitmap, 8, 1, 1, 0, T::Bitmap, 1, ""},
        {"a float map's maximum is not looked at", 'f', 1, 1, 1, 0, T::Grey, 4, ""},
        {"depth 3 for grey alpha", pnArbitraryMap, 1, 1, 3, 255, T::GreyAlpha, 100, "PAM: invalid header."},
        // Raster sizes: one byte short of each kind's least raster, then all of it.
        {"plain bitmap, a digit a pixel", pnPlainBitmap, 3, 2, 1, 1, T::Bitmap, 5, "PPM: Stream read error."},
        {"plain bitmap, whole", pnPlainBitmap, 3, 2, 1, 1, T::Bitmap, 6, ""},
        {"plain pixel map, digits and separators", pnPlainPixMap, 2, 1, 3, 255, T::Rgb, 10, "PPM: Stream read error."},
        {"plain pixel map, whole", pnPlainPixMap, 2, 1, 3, 255, T::Rgb, 11, ""},
        {"raw bitmap rows of whole bytes", pnRawBitmap, 9, 3, 1, 1, T::Bitmap, 5, "PPM: Stream read error."},
        {"raw bitmap, whole", pnRawBitmap, 9, 3, 1, 1, T::Bitmap, 6, ""},
        {"raw grey of one-byte samples", pnRawGreyMap, 4, 2, 1, 255, T::Grey, 7, "PPM: Stream read error."},
        {"raw grey of two-byte samples", pnRawGreyMap, 4, 2, 1, 256, T::Grey, 15, "PPM: Stream read error."},
        {"raw grey of two-byte samples, whole", pnRawGreyMap, 4, 2, 1, 256, T::Grey, 16, ""},
        {"arbitrary map, rgb alpha of 1000", pnArbitraryMap, 3, 2, 4, 1000, T::RgbAlpha, 47, "PPM: Stream read error."},
        {"arbitrary map, whole", pnArbitraryMap, 3, 2, 4, 1000, T::RgbAlpha, 48, ""},
        {"float map, four bytes a sample", 'F', 2, 2, 3, 1, T::Rgb, 47, "PPM: Stream read error."},
        {"float map, whole", 'F', 2, 2, 3, 1, T::Rgb, 48, ""},
        {"no pixels, no data", pnRawPixMap, 0, 5, 3, 255, T::Rgb, 0, ""},
        // Sizes whose raster overflows 64 bits still need more than any file.
        {"raster beyond 64 bits", pnArbitraryMap, kHuge, kHuge, 4, 65535, T::RgbAlpha, UINT64_MAX - 1,
         "PPM: Stream read error."},
        {"raw bitmap beyond 64 bits", pnRawBitmap, UINT64_MAX, kHuge, 1, 1, T::Bitmap, UINT64_MAX - 1,
         "PPM: Stream read error."},
    };
    for (const Case& c : cases) {
        TPNMHeader h;
        h.kind = c.kind, h.width = c.width, h.height = c.height;
        h.depth = c.depth, h.maxValue = c.maxValue, h.tuple = c.tuple;
        const THeaderVerdict v = CheckPNMHeader(h, c.dataBytes);
        EXPECT_EQ(v.Message(), c.message) << c.desc;
        // An empty expected message stands for an accepted header, and Refused has to agree with
        // it.
        EXPECT_EQ(v.Refused(), *c.message != 0) << c.desc;
    }
}

TEST(PPMGraphic, HugeSizesAreRefusedBeforeAllocating) {
    // The product of these sides is about 10^22, beyond 64 bits, so a wrapped pixel count must not
    // slip under the limit. The next file needs 300,000,000 bytes and has 3.
    EXPECT_THROW(Load(B("P6\n99999999999 99999999999\n255\n")), EPictureTooLarge);
    // Within the budget but far beyond what the file holds.
    EXPECT_EQ(Message(B("P6\n10000 10000\n255\nabc")), "PPM: Stream read error.");
}

TEST(PPMGraphic, ReloadDiscardsThePreviousPicture) {
    TPPMGraphic g = Load(B("P5 4 4 255\n0123456789abcdef"));
    // The length 9 takes in 7 header bytes, the raster byte 0x80 and the literal's closing zero,
    // which lies after the raster. Loading into the same object changes both size and pixel
    // format.
    TSpanStream s(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("P4 1 1\n\x80"), 9));
    g.LoadFromStream(s);
    EXPECT_EQ(g.Width(), 1);
    EXPECT_EQ(g.PixelFormat(), pf1bit);
    EXPECT_EQ(ToRgb(g).at(0, 0, 0), 0);
}

TEST(PPMGraphic, DamagedFilesGiveAPictureOrAnError) {
    std::string raw = "P6\n# c\n7 5\n255\n";
    for (int i = 0; i < 7 * 5 * 3; ++i) raw.push_back(static_cast<char>(i * 7));
    std::string plain = "P3\n7 5\n1000\n";
    // The numbers run up to 104 x 13 = 1352, past the maximum of 1000, so the undamaged file
    // already holds samples that saturate.
    for (int i = 0; i < 7 * 5 * 3; ++i) plain += std::to_string(i * 13) + (i % 9 ? " " : "\n");
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(raw));
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(plain));
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B("P1\n9 3\n101010101\n010101010\n111000111\n"));
    std::string pam = "P7\nWIDTH 5\nHEIGHT 3\nDEPTH 4\nMAXVAL 1000\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (int i = 0; i < 5 * 3 * 4 * 2; ++i) pam.push_back(static_cast<char>(i * 11));
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(pam));
    std::string pfm = "PF\n4 3\n-1.0\n";
    for (int i = 0; i < 4 * 3 * 3; ++i) {
        const float v = static_cast<float>(i) / 36;
        pfm.append(reinterpret_cast<const char*>(&v), 4);
    }
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(pfm));
}

}  // namespace
