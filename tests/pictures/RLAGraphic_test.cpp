/*
 * Builds small RLA files in memory with MakeRla, loads them through LoadFromStream and compares
 * the pixels with the fixture's formulas for red, green, blue and matte. Damaged input comes from
 * cutting such a file or patching it at fixed places: the active window at bytes 8 to 15 and the
 * row offset table at 740, so these numbers must stay in step with MakeRla. The header reader and
 * the header check are also called directly, without loading a picture. Each test builds its own
 * data, so no order between them matters.
 */
#include "pictures/RLAGraphic.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "pictures/RlaFixture.h"
#include "pictures/DamagedInput.h"
#include "support/TestSupport.h"

using testing_support::ToRgb;

namespace {

using namespace rla_fixture;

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
        // Ties the packing to the row order, so the two passes also cover repeat runs (bottom-up)
        // and literals alone (top-down).
        spec.runs = bottomUp;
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
    // 0 and 129 fall in different literal packets, which hold at most 128 bytes. Blue and matte
    // leave the byte range at this width, hence the masks: at x = 299 blue is -99, stored as 157,
    // and matte is 2093, stored as 45.
    for (int x : {0, 1, 129, 299}) {
        const size_t i = static_cast<size_t>(x) * 4;
        EXPECT_EQ(line[i + 0], Blue(x, 0) & 0xFF);
        EXPECT_EQ(line[i + 1], Green(x, 0));
        EXPECT_EQ(line[i + 2], Red(x, 0));
        EXPECT_EQ(line[i + 3], Matte(x, 0) & 0xFF) << x;
    }
}

TEST(RLAGraphic, MatteFollowsAFourthColourChannel) {
    for (bool matte : {false, true}) {
        RlaSpec spec;
        spec.channels = 4;
        spec.matte = matte;
        TRLAGraphic g = Load(MakeRla(spec));
        EXPECT_EQ(g.PixelFormat(), matte ? pf32bit : pf24bit);
        EXPECT_EQ(ToRgb(g).at(2, 0, 0), Red(2, 2));
        // Matte(2, 2) is 14 while the fourth colour channel holds 0x33 (51), so taking the wrong
        // plane as alpha would show here.
        if (matte) EXPECT_EQ(g.ScanLine(0)[2 * 4 + 3], Matte(2, 2));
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
    // MakeRla follows each sample's high byte with 0x5A. Reading the low byte would give 90 here
    // instead of 28.
    EXPECT_EQ(g.ScanLine(1)[4 * 4 + 3], Matte(4, 1));
}

TEST(RLAGraphic, ChannelCountOtherThanThreeOrFourIsRefused) {
    for (int channels : {0, 1, 2, 5}) {
        RlaSpec spec;
        spec.channels = channels;
        // Handlers are tried in order, so the one for EReadError must stay ahead of the general
        // one, which would otherwise take it and report a mere text mismatch.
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
    // The cuts leave nothing, part of the header, one byte less than its 740, five of the offset
    // table's twelve bytes, and a file lacking just its last packed byte.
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
        // 3000 bytes make 24 literal packets, 3024 bytes with their headers, for a row that needs
        // 5.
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
    // The table entries were written relative to the RLA data, so a reader that took them from
    // byte 0 of the stream would land 17 bytes early.
    s.SetPosition(17);
    TRLAGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(ToRgb(g).at(1, 2, 0), Red(1, 0));
}

TEST(RLAGraphic, HugeWindowIsRefusedBeforeAllocating) {
    Bytes f = MakeRla(RlaSpec{});
    // Both ends of the window are inclusive, so these limits give 65536 x 65536, a pixel count
    // that no longer fits in 32 bits.
    PutBE16(f, 8, -32768);
    PutBE16(f, 10, 32767);
    PutBE16(f, 12, -32768);
    PutBE16(f, 14, 32767);
    EXPECT_THROW(Load(f), Exception);
}

TEST(RLAGraphic, WindowWiderThanARowOfItsDataCanFillIsRefused) {
    // 30000 x 2 (within the budget) whose rows hold a few bytes of runs.
    Bytes f = MakeRla(RlaSpec{});
    PutBE16(f, 8, 0);
    PutBE16(f, 10, 29999);
    PutBE16(f, 12, 0);
    PutBE16(f, 14, 1);
    // The patched file keeps 72 bytes after its header, against the 8 of table and 1,407 of runs
    // that such a window needs. An exception of another type leaves the try block and fails the
    // test.
    try {
        Load(f);
        ADD_FAILURE() << "no error";
    } catch (const EReadError&) {
    }
}

// The header check on its own, each refusal with its exact message.
TEST(RLAGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        int colourChannels, matteChannels, width, height;
        // Counts the offset table and the rows, without the 740 header bytes.
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    // 30000 x 2 rows of runs: an offset table of 8 bytes, then one row of
    // 90,000 bytes (120,000 with the matte) at 64 : 1 takes 1,407 (1,875).
    const Case cases[] = {
        {"RGB with its data", 3, 0, 5, 3, 200, ""},
        {"a fourth colour channel and a matte", 4, 1, 5, 3, 200, ""},
        {"no colour channel", 0, 0, 5, 3, 200, "RLA: image must be RGB(A)."},
        {"grey and alpha", 2, 0, 5, 3, 200, "RLA: image must be RGB(A)."},
        {"five colour channels", 5, 0, 5, 3, 200, "RLA: image must be RGB(A)."},
        {"five channels, empty window", 5, 0, 0, 0, 0, "RLA: image must be RGB(A)."},
        {"empty window without data", 3, 0, 0, 3, 0, ""},
        {"offset table cut short", 3, 0, 5, 100, 399, "Erreur de lecture du flux"},
        {"offset table and one row of runs", 3, 0, 30000, 2, 8 + 1407, ""},
        {"offset table and less than a row", 3, 0, 30000, 2, 8 + 1406, "Erreur de lecture du flux"},
        {"matte row counted", 3, 1, 30000, 2, 8 + 1407, "Erreur de lecture du flux"},
        {"matte row present", 3, 1, 30000, 2, 8 + 1875, ""},
    };
    for (const Case& c : cases) {
        TRLAHeader h;
        h.left = 10;
        // The right edge is inclusive, so a width of 0 puts it at 9, one left of the left edge.
        h.right = 10 + c.width - 1;
        h.bottom = 0;
        h.top = c.height - 1;
        h.colourChannels = c.colourChannels;
        h.matteChannels = c.matteChannels;
        h.colourBits = h.matteBits = 8;
        EXPECT_EQ(CheckRLAHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
}

TEST(RLAGraphic, HeaderReadsTheWindowAndChannels) {
    RlaSpec spec;
    spec.width = 7;
    spec.height = 4;
    spec.matte = true;
    spec.channels = 4;
    spec.chanBits = 16;
    const Bytes f = MakeRla(spec);
    const TRLAHeader h = ReadRLAHeader(TByteReader(f, TByteOrder::boBigEndian));
    EXPECT_EQ(h.Width(), 7);
    EXPECT_EQ(h.Height(), 4);
    EXPECT_TRUE(h.BottomUp());
    EXPECT_EQ(h.colourChannels, 4);
    // The file holds five channels per row here, four colour and one matte, yet Planes() is 4: it
    // doesn't count the extra colour channel.
    EXPECT_EQ(h.Planes(), 4);
    EXPECT_EQ(h.colourBits, 16);
}

TEST(RLAGraphic, DamagedFilesGiveAPictureOrAnError) {
    // Red rows pack as literals and the constant green rows as one repeat run, so the starting
    // file holds both packet kinds.
    RlaSpec spec;
    spec.width = 40;
    spec.height = 6;
    spec.matte = true;
    damaged_input::ExpectOnlyNamedErrors<TRLAGraphic>(MakeRla(spec));
}

}  // namespace
