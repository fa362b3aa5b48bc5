#include "pictures/RLAGraphic.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

using testing_support::ToRgb;

namespace {

using Bytes = std::vector<uint8_t>;

void PutBE16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

void AppendBE16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Packs a channel row as literal runs of up to 128 bytes.
Bytes PackLiteral(const Bytes& row) {
    Bytes out;
    for (size_t i = 0; i < row.size(); i += 128) {
        const size_t n = std::min<size_t>(128, row.size() - i);
        out.push_back(static_cast<uint8_t>(256 - n));
        out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
    }
    return out;
}

// An RLA file of width x height: pixel (x, file row p) has red x*16+p,
// green 100+p, blue 200-x and matte 7*x when matte is set.
struct RlaSpec {
    int width = 5;
    int height = 3;
    bool bottomUp = true;  // bottom < top
    bool matte = false;
    int channels = 3;
    int chanBits = 8;
};

int Red(int x, int p) { return (x * 16 + p) & 0xFF; }
int Green(int, int p) { return 100 + p; }
int Blue(int x, int) { return 200 - x; }
int Matte(int x, int) { return 7 * x; }

Bytes MakeRla(const RlaSpec& s) {
    Bytes f;
    f.reserve(1 << 16);
    f.resize(740, 0);
    const int left = 10, right = 10 + s.width - 1;
    const int bottom = s.bottomUp ? 0 : s.height - 1, top = s.bottomUp ? s.height - 1 : 0;
    for (size_t base : {size_t{0}, size_t{8}}) {
        PutBE16(f, base + 0, left);
        PutBE16(f, base + 2, right);
        PutBE16(f, base + 4, bottom);
        PutBE16(f, base + 6, top);
    }
    PutBE16(f, 20, s.channels);
    PutBE16(f, 22, s.matte ? 1 : 0);
    PutBE16(f, 26, 0xFFFE);  // revision
    PutBE16(f, 658, s.chanBits);
    PutBE16(f, 660, 0);
    PutBE16(f, 662, s.chanBits);
    const size_t table = f.size();
    f.insert(f.end(), 4 * static_cast<size_t>(s.height), uint8_t{0});
    for (int p = 0; p < s.height; ++p) {
        const uint32_t off = static_cast<uint32_t>(f.size());
        for (int i = 0; i < 4; ++i) f[table + 4 * static_cast<size_t>(p) + static_cast<size_t>(i)] = static_cast<uint8_t>(off >> (24 - 8 * i));
        for (int c = 0; c < (s.matte ? 4 : 3); ++c) {
            Bytes row;
            for (int x = 0; x < s.width; ++x) {
                const int v = c == 0 ? Red(x, p) : c == 1 ? Green(x, p) : c == 2 ? Blue(x, p) : Matte(x, p);
                if (s.chanBits > 8) row.push_back(static_cast<uint8_t>(v)), row.push_back(0x5A);
                else row.push_back(static_cast<uint8_t>(v));
            }
            Bytes packed = PackLiteral(row);
            AppendBE16(f, static_cast<int>(packed.size()));
            f.insert(f.end(), packed.begin(), packed.end());
        }
    }
    return f;
}

TRLAGraphic Load(const Bytes& data) {
    TSpanStream s(data);
    TRLAGraphic g;
    g.LoadFromStream(s);
    return g;
}

TEST(RLAGraphic, RowOrderFollowsTheActiveWindow) {
    for (bool bottomUp : {true, false}) {
        RlaSpec spec;
        spec.bottomUp = bottomUp;
        TRLAGraphic g = Load(MakeRla(spec));
        ASSERT_EQ(g.Width(), 5);
        ASSERT_EQ(g.Height(), 3);
        EXPECT_EQ(g.PixelFormat(), pf24bit);
        auto img = ToRgb(g);
        for (int y = 0; y < 3; ++y) {
            const int p = bottomUp ? 2 - y : y;
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(img.at(x, y, 0), Red(x, p)) << "bottomUp " << bottomUp << " at " << x << "," << y;
                EXPECT_EQ(img.at(x, y, 1), Green(x, p));
                EXPECT_EQ(img.at(x, y, 2), Blue(x, p));
            }
        }
    }
}

TEST(RLAGraphic, MatteGoesToTheFourthByte) {
    RlaSpec spec;
    spec.matte = true;
    spec.width = 300;  // more than one packet per channel
    TRLAGraphic g = Load(MakeRla(spec));
    ASSERT_EQ(g.PixelFormat(), pf32bit);
    auto line = g.ScanLine(2);  // file row 0
    for (int x : {0, 1, 129, 299}) {
        const size_t i = static_cast<size_t>(x) * 4;
        EXPECT_EQ(line[i + 0], Blue(x, 0) & 0xFF);
        EXPECT_EQ(line[i + 1], Green(x, 0));
        EXPECT_EQ(line[i + 2], Red(x, 0));
        EXPECT_EQ(line[i + 3], Matte(x, 0) & 0xFF) << x;
    }
}

TEST(RLAGraphic, SixteenBitChannelsKeepTheHighByte) {
    RlaSpec spec;
    spec.chanBits = 16;
    spec.matte = true;
    TRLAGraphic g = Load(MakeRla(spec));
    auto img = ToRgb(g);
    EXPECT_EQ(img.at(3, 2, 0), Red(3, 0));
    EXPECT_EQ(img.at(3, 0, 2), Blue(3, 2));
    EXPECT_EQ(g.ScanLine(1)[4 * 4 + 3], Matte(4, 1));
}

TEST(RLAGraphic, ChannelCountOtherThanThreeOrFourIsRefused) {
    for (int channels : {0, 1, 2, 5}) {
        RlaSpec spec;
        spec.channels = channels;
        try {
            Load(MakeRla(spec));
            FAIL() << channels;
        } catch (const EReadError&) {
            FAIL() << "read error instead of the format message";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "RLA: image must be RGB(A).");
        }
    }
}

TEST(RLAGraphic, TruncatedFilesGiveTheReadError) {
    const Bytes full = MakeRla(RlaSpec{});
    for (size_t cut : {size_t{0}, size_t{100}, size_t{739}, size_t{745}, full.size() - 1}) {
        Bytes part(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_THROW(Load(part), EReadError) << "cut at " << cut;
    }
}

TEST(RLAGraphic, PackedChannelLongerThanTheRowIsCut) {
    // A channel whose packed bytes hold far more than the row needs, and an
    // offset table entry pointing past the end of the file.
    Bytes f = MakeRla(RlaSpec{});
    const size_t table = 740;
    const uint32_t row0 = (uint32_t{f[table]} << 24) | (uint32_t{f[table + 1]} << 16) | (uint32_t{f[table + 2]} << 8) | f[table + 3];
    Bytes longRow;
    const Bytes big(3000, 0x44);
    for (int c = 0; c < 3; ++c) {
        Bytes packed = PackLiteral(big);
        AppendBE16(longRow, static_cast<int>(packed.size()));
        longRow.insert(longRow.end(), packed.begin(), packed.end());
    }
    f.resize(row0);
    f.insert(f.end(), longRow.begin(), longRow.end());
    // Rows 1 and 2 now point past the end of the shortened file.
    EXPECT_THROW(Load(f), EReadError);
    // With every row pointing at the long one, the picture reads.
    for (int p = 1; p < 3; ++p)
        for (int i = 0; i < 4; ++i) f[table + 4 * static_cast<size_t>(p) + static_cast<size_t>(i)] = f[table + static_cast<size_t>(i)];
    TRLAGraphic g = Load(f);
    auto img = ToRgb(g);
    EXPECT_EQ(img.at(4, 1, 0), 0x44);
}

TEST(RLAGraphic, OffsetsCountFromTheStreamStart) {
    Bytes f(17, 0xAB);
    const Bytes rla = MakeRla(RlaSpec{});
    f.insert(f.end(), rla.begin(), rla.end());
    TMemoryStream s(f);
    s.SetPosition(17);
    TRLAGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(ToRgb(g).at(1, 2, 0), Red(1, 0));
}

TEST(RLAGraphic, HugeWindowIsRefusedBeforeAllocating) {
    Bytes f = MakeRla(RlaSpec{});
    PutBE16(f, 8, -32768);
    PutBE16(f, 10, 32767);
    PutBE16(f, 12, -32768);
    PutBE16(f, 14, 32767);
    EXPECT_THROW(Load(f), Exception);
}

}  // namespace
