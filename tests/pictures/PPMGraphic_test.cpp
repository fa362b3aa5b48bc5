#include "pictures/PPMGraphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "pictures/DamagedInput.h"
#include "support/TestSupport.h"

using testing_support::RgbImage;
using testing_support::ToRgb;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

TPPMGraphic Load(const Bytes& data) {
    TSpanStream s(data);
    TPPMGraphic g;
    g.LoadFromStream(s);
    return g;
}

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
    EXPECT_EQ(g.ScanLine(0)[2], 300 & 0xFF) << "low 8 bits of an out-of-range number";

    TPPMGraphic p = Load(B("P3 1 1 255 1 2 3"));
    EXPECT_EQ(ToRgb(p).at(0, 0, 2), 3) << "the last number may end the file";
}

TEST(PPMGraphic, MaximumValueUpTo255IsNotScaled) {
    TPPMGraphic g = Load(B("P5\n2 1\n100\n\x64\x32"));
    EXPECT_EQ(g.ScanLine(0)[0], 100);
    EXPECT_EQ(g.ScanLine(0)[1], 50);
}

TEST(PPMGraphic, MaximumValueAbove255IsScaledToEightBits) {
    TPPMGraphic g = Load(B(std::string("P5\n3 1\n65535\n\xFF\xFF\x80\x00\x00\x7F", 19)));
    EXPECT_EQ(Bytes(g.ScanLine(0).begin(), g.ScanLine(0).begin() + 3), (Bytes{255, 128, 0}));
    TPPMGraphic p = Load(B("P3\n2 1\n1023\n1023 0 512 1 2 3\n"));
    auto img = ToRgb(p);
    EXPECT_EQ(img.at(0, 0, 0), 255);
    EXPECT_EQ(img.at(0, 0, 2), 128);
    EXPECT_EQ(img.at(1, 0, 0), 0);
    TPPMGraphic w = Load(B(std::string("P6\n1 1\n4095\n\x0F\xFF\x08\x00\x00\x00", 18)));
    EXPECT_EQ(Bytes(w.ScanLine(0).begin(), w.ScanLine(0).begin() + 3), (Bytes{0, 128, 255}));
}

TEST(PPMGraphic, RowsLongerThanTheReadBuffer) {
    // 3000 x 2 RGB = 18000 bytes: several refills of the 4096-byte buffer,
    // with a header that leaves the buffer at an odd position.
    std::string f = "P6\n# x\n3000 2\n255\n";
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
    EXPECT_THROW(Load(B("Pz")), EConvertError);
}

TEST(PPMGraphic, OtherKindsGiveAnEmptyPicture) {
    for (const char* f : {"P7\nWIDTH 1\n", "P0\n", "P9 1 1 1\n"}) {
        TPPMGraphic g = Load(B(f));
        EXPECT_TRUE(g.Empty()) << f;
    }
}

TEST(PPMGraphic, HugeSizesAreRefusedBeforeAllocating) {
    EXPECT_THROW(Load(B("P6\n99999999999 99999999999\n255\n")), EPictureTooLarge);
    // Within the budget but far beyond what the file holds.
    EXPECT_EQ(Message(B("P6\n10000 10000\n255\nabc")), "PPM: Stream read error.");
}

TEST(PPMGraphic, ReloadDiscardsThePreviousPicture) {
    TPPMGraphic g = Load(B("P5 4 4 255\n0123456789abcdef"));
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
    for (int i = 0; i < 7 * 5 * 3; ++i) plain += std::to_string(i * 13) + (i % 9 ? " " : "\n");
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(raw));
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B(plain));
    damaged_input::ExpectOnlyNamedErrors<TPPMGraphic>(B("P1\n9 3\n101010101\n010101010\n111000111\n"));
}

}  // namespace
