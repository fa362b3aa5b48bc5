/*
 * Builds Photo CD files in memory from known luma and chroma planes, loads them, and compares the
 * pixels with colours worked out separately from the same planes. MakePcd lays the planes out as
 * the reader expects them, Load runs the reader from a chosen stream position, and Expected gives
 * the colour of a stored pixel before any turning. The remaining tests cover the header check by
 * itself and the messages given for damaged or shortened files.
 */
#include "pictures/PCDGraphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each pair holds two luma rows of 768 bytes and one row of 384 for each chroma plane, 2304 in
// all. With 256 pairs after the base offset, the smallest whole file is 786432 bytes.
constexpr size_t kBase = 196608;
constexpr size_t kPair = 2304;
constexpr size_t kFileSize = kBase + 256 * kPair;

// The stored Base image: luma of 768 x 512, chroma of 384 x 256.
struct Ycc {
    // One luma sample for each pixel, and one sample of each chroma for a square of 2 x 2 pixels.
    // All start at zero.
    std::vector<uint8_t> y = std::vector<uint8_t>(768 * 512);
    std::vector<uint8_t> c1 = std::vector<uint8_t>(384 * 256);
    std::vector<uint8_t> c2 = std::vector<uint8_t>(384 * 256);
};

// Writes the smallest file the reader accepts, with every offset counted from lead, the number of
// zero bytes put in front. Bytes other than the signature, the orientation and the image stay
// zero.
Bytes MakePcd(const Ycc& ycc, int orientation, size_t lead = 0) {
    Bytes b(lead + kFileSize, 0);
    std::memcpy(&b[lead + 2048], "PCD_IPI", 7);
    b[lead + 194635] = static_cast<uint8_t>(0xF0 | orientation);  // only the low two bits count
    for (int p = 0; p < 256; ++p) {
        // Pair p carries luma rows 2p and 2p + 1, then row p of each chroma plane. Pair 1 starts
        // at 198912, counted from lead.
        uint8_t* pair = &b[lead + kBase + p * kPair];
        std::memcpy(pair, &ycc.y[(2 * p) * 768], 768);
        std::memcpy(pair + 768, &ycc.y[(2 * p + 1) * 768], 768);
        std::memcpy(pair + 1536, &ycc.c1[p * 384], 384);
        std::memcpy(pair + 1920, &ycc.c2[p * 384], 384);
    }
    return b;
}

// Exceptions from the reader pass through to the caller, which DamagedFiles relies on.
TPCDGraphic Load(const Bytes& file, size_t start = 0) {
    TMemoryStream s(file);
    s.SetPosition(static_cast<int64_t>(start));
    TPCDGraphic g;
    g.LoadFromStream(s);
    return g;
}

// Rounds first and limits afterwards, so 255.4 gives 255 and a negative result gives 0.
uint8_t Clamp(long double v) {
    const long r = std::lrintl(v);  // halves to even
    return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

// The colour of stored pixel (x, y), worked out from the layout directly.
TColor Expected(const Ycc& ycc, int x, int y) {
    // Chroma at full resolution: even positions take the stored sample, odd ones the mean with the
    // next sample to the right, below, or both. The shifts drop the fraction, so 10 and 11 give
    // 10.
    auto chroma = [&](const std::vector<uint8_t>& c) {
        const int p = y / 2;
        // The last pair has no pair below and the last column no sample to its right, so each
        // stands in for its missing neighbour.
        const int next = p + 1 < 256 ? p + 1 : p;
        auto at = [&](int row, int j) { return int{c[row * 384 + (j < 384 ? j : 383)]}; };
        const int j = x / 2;
        const bool odd = x % 2 == 1;
        if (y % 2 == 0) return odd ? (at(p, j) + at(p, j + 1)) >> 1 : at(p, j);
        return odd ? (at(p, j) + at(p, j + 1) + at(next, j) + at(next, j + 1)) >> 2 : (at(p, j) + at(next, j)) >> 1;
    };
    const long double Y = ycc.y[y * 768 + x];
    const long double C1 = chroma(ycc.c1), C2 = chroma(ycc.c2);
    return RGBColor(Clamp(1.3584L * Y + 1.8215L * (C2 - 137)),
                    Clamp(1.3584L * Y - 0.9271435L * (C2 - 137) - 0.4302726L * (C1 - 156)),
                    Clamp(1.3584L * Y + 2.2179L * (C1 - 156)));
}

// The fixed seed gives the same picture on every run, and the C++ standard fixes the output of
// mt19937, so failures can be repeated anywhere.
Ycc RandomYcc() {
    Ycc ycc;
    std::mt19937 rng(1234);
    for (auto* v : {&ycc.y, &ycc.c1, &ycc.c2})
        for (auto& b : *v) b = static_cast<uint8_t>(rng() % 256);
    return ycc;
}

// With C1 at 156 and C2 at 137 the chroma terms vanish and each channel is 1.3584 times the luma:
// 100 gives 135.84, hence 136, and 188 gives 255.38, hence 255.
TEST(PCDGraphic, YccExamples) {
    struct {
        uint8_t y;
        TColor expected;
    } cases[] = {{0, RGBColor(0, 0, 0)}, {188, RGBColor(255, 255, 255)}, {100, RGBColor(136, 136, 136)}};
    for (const auto& c : cases) {
        Ycc ycc;
        std::fill(ycc.y.begin(), ycc.y.end(), c.y);
        std::fill(ycc.c1.begin(), ycc.c1.end(), 156);
        std::fill(ycc.c2.begin(), ycc.c2.end(), 137);
        TPCDGraphic g = Load(MakePcd(ycc, 0));
        ASSERT_EQ(g.PixelFormat(), pf24bit);
        EXPECT_EQ(g.PixelColor(0, 0), c.expected) << int{c.y};
        EXPECT_EQ(g.PixelColor(767, 511), c.expected) << int{c.y};
    }
}

TEST(PCDGraphic, EveryPixelInEachOrientation) {
    const Ycc ycc = RandomYcc();
    struct {
        int code, width, height;
    } cases[] = {{0, 768, 512}, {1, 512, 768}, {2, 768, 512}, {3, 512, 768}};
    for (const auto& c : cases) {
        TPCDGraphic g = Load(MakePcd(ycc, c.code));
        // Fatal, so that a picture of the wrong size is not asked for pixels outside it.
        ASSERT_EQ(g.Width(), c.width) << c.code;
        ASSERT_EQ(g.Height(), c.height) << c.code;
        int wrong = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 768; ++x) {
                // Walks the stored pixels and finds where each must land. With code 1, stored
                // pixel (767, 0) lands at column 0, row 0.
                int col = x, row = y;
                if (c.code == 1) col = y, row = 767 - x;
                if (c.code == 2) row = 511 - y;
                if (c.code == 3) col = y, row = x;
                // The counter moves only on a mismatch, and only the first five are described; the
                // total is checked after the loops.
                if (g.PixelColor(col, row) != Expected(ycc, x, y) && wrong++ < 5)
                    ADD_FAILURE() << "code " << c.code << " stored pixel " << x << ", " << y;
            }
        EXPECT_EQ(wrong, 0) << c.code;
    }
}

// Row 509 blends 137 with the 200 of the last pair, giving 168, while row 508 keeps 137. Rows 510
// and 511 both use 200, since nothing lies below them.
TEST(PCDGraphic, LastPairsLowerRowUsesItsOwnChroma) {
    Ycc ycc;
    std::fill(ycc.y.begin(), ycc.y.end(), 100);
    std::fill(ycc.c1.begin(), ycc.c1.end(), 156);
    std::fill(ycc.c2.begin(), ycc.c2.end(), 137);
    // Strong red difference on the last pair only.
    std::fill(ycc.c2.begin() + 255 * 384, ycc.c2.end(), 200);
    TPCDGraphic g = Load(MakePcd(ycc, 0));
    EXPECT_EQ(g.PixelColor(10, 510), g.PixelColor(10, 511));
    // The pair before blends into it on its lower row.
    EXPECT_NE(g.PixelColor(10, 508), g.PixelColor(10, 509));
}

TEST(PCDGraphic, ReadsFromTheStreamPosition) {
    const Ycc ycc = RandomYcc();
    // Eleven bytes stand before the file, so offsets taken from the start of the stream would miss
    // the signature. Pixel (5, 7) is odd both ways and needs four chroma samples.
    TPCDGraphic g = Load(MakePcd(ycc, 0, 11), 11);
    EXPECT_EQ(g.PixelColor(5, 7), Expected(ycc, 5, 7));
}

// The header check on its own: the signature, then the Base image's row
// pairs (256 of 2,304 bytes) after kPCDBaseOffset.
TEST(PCDGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        bool signatureOk;
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    const Case cases[] = {
        {"whole Base image", true, 256 * kPair, ""},
        {"Base image and the higher resolutions", true, 4000000, ""},
        {"no signature", false, 256 * kPair, "PCD: wrong image format."},
        {"no signature and no data", false, 0, "PCD: wrong image format."},
        {"last row pair a byte short", true, 256 * kPair - 1, "Erreur de lecture du flux"},
        {"no Base image", true, 0, "Erreur de lecture du flux"},
    };
    // The headers are filled in by hand, so no file is needed. The case with neither signature nor
    // data shows that the signature is judged first.
    for (const Case& c : cases) {
        TPCDHeader h;
        h.signatureOk = c.signatureOk;
        EXPECT_EQ(CheckPCDHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
    for (int code : {0, 1, 2, 3}) {
        // Only the header's bytes are supplied: it must be readable without any image data.
        Bytes f(kPCDHeaderSize, 0);
        std::memcpy(&f[2048], "PCD_IPI", 7);
        f[194635] = static_cast<uint8_t>(0xFC | code);  // the other bits are not the code's
        const TPCDHeader h = ReadPCDHeader(TByteReader(f));
        EXPECT_TRUE(h.signatureOk);
        EXPECT_EQ(h.orientation, code);
        EXPECT_EQ(h.Turned(), code % 2 == 1);
    }
}

TEST(PCDGraphic, DamagedFiles) {
    Ycc ycc;
    Bytes file = MakePcd(ycc, 0);
    Bytes wrong = file;
    wrong[2048 + 3] = 'X';
    auto error = [](const Bytes& b) -> std::string {
        try {
            Load(b);
        } catch (const Exception& e) {
            return e.what();
        }
        return "(no error)";
    };
    EXPECT_EQ(error(wrong), "PCD: wrong image format.");
    // Too short to reach the signature at 2048, which counts as a wrong format and not as a read
    // error.
    EXPECT_EQ(error(Bytes(100, 0)), "PCD: wrong image format.");
    EXPECT_EQ(error(Bytes(file.begin(), file.end() - 1)), "Erreur de lecture du flux");
    // Keeps the signature but ends before the orientation byte at 194635, so the refusal is a read
    // error.
    EXPECT_EQ(error(Bytes(file.begin(), file.begin() + 100000)), "Erreur de lecture du flux");
}

}  // namespace
