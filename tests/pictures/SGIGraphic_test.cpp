/*
 * Writes small SGI files, raw or run-length packed, loads them through LoadFromStream and compares
 * each sample with the Sample formula. Channels are stored as separate planes with the bottom row
 * first, so the checks flip y and look for red at byte 2 of a pixel. Tests for damage patch or cut
 * these files, relying on the 512-byte header and the row tables right behind it. A short or
 * damaged file may still give a picture with black parts, while a large one lacking its data is
 * refused. The header check is also tested directly.
 */
#include "pictures/SGIGraphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "pictures/DamagedInput.h"
#include "support/TestSupport.h"

using testing_support::ToRgb;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low n bytes of v, highest first: 474 in two bytes becomes 0x01, 0xDA. It overwrites
// in place, so b must already reach at + n.
void PutBE(Bytes& b, size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// Sample value of channel c at (x, file row y).
uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>(x * 20 + y * 3 + c * 60); }

Bytes Header(int storage, int bpc, int xs, int ys, int zs) {
    Bytes h;
    h.reserve(1 << 16);
    h.resize(512, 0);
    PutBE(h, 0, 474, 2);
    h[2] = static_cast<uint8_t>(storage);
    h[3] = static_cast<uint8_t>(bpc);
    PutBE(h, 4, zs > 1 ? 3 : 2, 2);
    PutBE(h, 6, static_cast<uint32_t>(xs), 2);
    PutBE(h, 8, static_cast<uint32_t>(ys), 2);
    PutBE(h, 10, static_cast<uint32_t>(zs), 2);
    return h;
}

// Writes a whole plane before the next one, with the high byte first in two-byte samples.
Bytes MakeRaw(int bpc, int xs, int ys, int zs) {
    Bytes f = Header(0, bpc, xs, ys, zs);
    for (int c = 0; c < zs; ++c)
        for (int y = 0; y < ys; ++y)
            for (int x = 0; x < xs; ++x) {
                f.push_back(Sample(x, y, c));
                if (bpc == 2) f.push_back(0xA5);  // low byte, dropped
            }
    return f;
}

// Run-length file: each row is one literal run then the 0 terminator.
Bytes MakeRle(int bpc, int xs, int ys, int zs) {
    Bytes f = Header(1, bpc, xs, ys, zs);
    const size_t tables = f.size();
    // Two tables of ys * zs four-byte entries, all row starts and then all row lengths. They are
    // reserved here and filled in once each row's place is known.
    f.insert(f.end(), static_cast<size_t>(8 * ys * zs), uint8_t{0});
    for (int c = 0; c < zs; ++c)
        for (int y = 0; y < ys; ++y) {
            const size_t idx = static_cast<size_t>(c * ys + y);
            const size_t start = f.size();
            // Writes a packet header or the terminator, which is as wide as a sample: with
            // two-byte samples the count sits in the low byte.
            auto put = [&](uint8_t v) {
                if (bpc == 2) f.push_back(0);
                f.push_back(v);
            };
            // The count has seven bits, so xs must stay at 127 or less; a width of 6 gives 0x86.
            put(static_cast<uint8_t>(0x80 | xs));
            for (int x = 0; x < xs; ++x) {
                if (bpc == 2) f.push_back(Sample(x, y, c)), f.push_back(0x11);
                else f.push_back(Sample(x, y, c));
            }
            put(0);
            PutBE(f, tables + 4 * idx, static_cast<uint32_t>(start), 4);
            // The length is counted in samples, header and terminator included: a two-byte row of
            // width 6 takes 16 bytes and is stored as 8.
            PutBE(f, tables + 4 * static_cast<size_t>(ys * zs) + 4 * idx,
                  static_cast<uint32_t>((f.size() - start) / static_cast<size_t>(bpc)), 4);
        }
    return f;
}

TSGIGraphic Load(const Bytes& data) {
    TSpanStream s(data);
    TSGIGraphic g;
    g.LoadFromStream(s);
    return g;
}

struct LayoutCase {
    const char* desc;
    bool rle;
    int bpc;
    int zsize;
};

// The header check on its own, each refusal with its exact message.
TEST(SGIGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        int magic, bytesPerSample, width, height, channels;
        bool rle;
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    // A shortage of raw data is tolerated in a small picture, as in the second case with 10 of
    // 30,000 bytes. Run-length tables must be there in full, 8 bytes per row and channel. Beyond
    // them one row is enough, since rows may share their data.
    const Case cases[] = {
        {"raw grey with all its data", 474, 1, 100, 100, 1, false, 10000, ""},
        {"raw colour, small and cut short", 474, 1, 100, 100, 3, false, 10, ""},
        {"wrong magic number", 475, 1, 10, 10, 1, false, 100, "Not a valid sgi, bw or rgb(a) image."},
        {"three-byte samples", 474, 3, 10, 10, 1, false, 100, "Not a valid sgi, bw or rgb(a) image."},
        {"raw, 4096 x 4096 from 1000 bytes", 474, 1, 4096, 4096, 3, false, 1000, "Erreur de lecture du flux"},
        {"run-length without its row tables", 474, 1, 4096, 4096, 3, true, 1000, "Erreur de lecture du flux"},
        // Rows of 90,000 bytes (180,000 for two-byte samples) after tables
        // of 2,400: one row of runs at 64 : 1 takes 1,407 (2,813) bytes.
        {"run-length tables and one row of runs", 474, 1, 30000, 100, 3, true, 2400 + 1407, ""},
        {"run-length tables and less than a row", 474, 1, 30000, 100, 3, true, 2400 + 1400, "Erreur de lecture du flux"},
        {"run-length of two-byte samples, row short", 474, 2, 30000, 100, 3, true, 2400 + 1407, "Erreur de lecture du flux"},
        {"no picture at all", 474, 1, 0, 0, 3, false, 0, ""},
    };
    for (const Case& c : cases) {
        TSGIHeader h;
        h.magic = c.magic;
        h.bytesPerSample = c.bytesPerSample;
        h.width = c.width;
        h.height = c.height;
        h.channels = c.channels;
        h.rle = c.rle;
        EXPECT_EQ(CheckSGIHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
}

TEST(SGIGraphic, EveryLayoutReadsBottomRowFirst) {
    const LayoutCase cases[] = {
        {"raw grey", false, 1, 1},       {"raw grey+alpha", false, 1, 2}, {"raw rgb", false, 1, 3},
        {"raw rgba", false, 1, 4},       {"raw 16-bit rgb", false, 2, 3}, {"rle grey", true, 1, 1},
        {"rle rgb", true, 1, 3},         {"rle rgba", true, 1, 4},        {"rle 16-bit rgba", true, 2, 4},
        {"rle 16-bit grey", true, 2, 1},
    };
    const int xs = 6, ys = 4;
    for (const auto& c : cases) {
        const Bytes f = c.rle ? MakeRle(c.bpc, xs, ys, c.zsize) : MakeRaw(c.bpc, xs, ys, c.zsize);
        TSGIGraphic g = Load(f);
        ASSERT_EQ(g.Width(), xs) << c.desc;
        ASSERT_EQ(g.Height(), ys) << c.desc;
        // Grey with alpha also loads as 8 bits per pixel, so for it just the first channel is
        // compared.
        const TPixelFormat pf = c.zsize == 3 ? pf24bit : c.zsize == 4 ? pf32bit : pf8bit;
        ASSERT_EQ(g.PixelFormat(), pf) << c.desc;
        for (int y = 0; y < ys; ++y) {
            auto line = g.ScanLine(ys - 1 - y);
            for (int x = 0; x < xs; ++x) {
                const size_t i = static_cast<size_t>(x);
                if (pf == pf8bit) {
                    ASSERT_EQ(line[i], Sample(x, y, 0)) << c.desc << " " << x << "," << y;
                    continue;
                }
                const size_t bpp = pf == pf24bit ? 3 : 4;
                ASSERT_EQ(line[i * bpp + 2], Sample(x, y, 0)) << c.desc;
                ASSERT_EQ(line[i * bpp + 1], Sample(x, y, 1)) << c.desc;
                ASSERT_EQ(line[i * bpp + 0], Sample(x, y, 2)) << c.desc;
                if (bpp == 4) ASSERT_EQ(line[i * 4 + 3], Sample(x, y, 3)) << c.desc;
            }
        }
        // An 8-bit picture stores indices, so this goes through the palette: the green value must
        // equal the grey sample, 49.
        if (pf == pf8bit) {
            auto img = ToRgb(g);
            EXPECT_EQ(img.at(2, 0, 1), Sample(2, ys - 1, 0)) << c.desc << ": grey palette";
        }
    }
}

TEST(SGIGraphic, WrongMagicOrSampleSizeIsRefused) {
    Bytes bad = MakeRaw(1, 2, 2, 1);
    // Turns the magic number 474 (0x01DA) into 475. The empty and the one-byte file must give this
    // same message and not a read error.
    bad[1] = 0xDB;
    Bytes bpc3 = MakeRaw(1, 2, 2, 1);
    bpc3[3] = 3;
    for (const Bytes& f : {bad, bpc3, Bytes{}, Bytes{0x01}}) {
        try {
            Load(f);
            FAIL() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Not a valid sgi, bw or rgb(a) image.");
        }
    }
}

TEST(SGIGraphic, RowTablesPointingOutsideTheFileLeaveRowsBlack) {
    Bytes f = MakeRle(1, 4, 3, 3);
    // Row 1 of red starts far beyond the end; row 2 of green claims a huge length.
    PutBE(f, 512 + 4 * 1, 0xFFFFFF00u, 4);
    // Nine starts precede the lengths, and green row 2 is entry 3 + 2 in a table ordered by
    // channel, then row.
    PutBE(f, 512 + 4 * 9 + 4 * (3 + 2), 0x7FFFFFFFu, 4);
    // Damage to one entry must stay within its own row and channel, so green of file row 1 and red
    // of file row 0 are checked as well.
    TSGIGraphic g = Load(f);
    auto img = ToRgb(g);
    EXPECT_EQ(img.at(3, 1, 0), 0) << "red of file row 1";
    EXPECT_EQ(img.at(3, 1, 1), Sample(3, 1, 1));
    EXPECT_EQ(img.at(2, 0, 1), Sample(2, 2, 1)) << "the long length reads what is there";
    EXPECT_EQ(img.at(2, 2, 0), Sample(2, 0, 0));
}

TEST(SGIGraphic, TruncatedFilesGiveWhatIsThere) {
    const Bytes raw = MakeRaw(1, 5, 4, 3);
    const Bytes rle = MakeRle(1, 5, 4, 3);
    for (const Bytes* full : {&raw, &rle}) {
        // Width and height lie in the first 12 bytes, so even the 100-byte cut keeps them. At 530
        // the raw file still has 18 samples, while the run-length file has lost most of its row
        // tables.
        for (size_t cut : {size_t{100}, size_t{512}, size_t{530}, full->size() / 2, full->size() - 1}) {
            Bytes part(full->begin(), full->begin() + static_cast<long>(cut));
            TSGIGraphic g = Load(part);
            EXPECT_EQ(g.Width(), 5) << cut;
            EXPECT_EQ(g.Height(), 4) << cut;
        }
    }
    // The raw file's first red row survives when only the green plane is cut.
    Bytes part(raw.begin(), raw.begin() + 512 + 5 * 4 + 3);
    // The part holds the whole red plane and three green samples, so green exists at x = 1 of the
    // bottom line and is black at x = 4.
    auto img = ToRgb(Load(part));
    EXPECT_EQ(img.at(4, 3, 0), Sample(4, 0, 0));
    EXPECT_EQ(img.at(1, 3, 1), Sample(1, 0, 1));
    EXPECT_EQ(img.at(4, 3, 1), 0);
}

TEST(SGIGraphic, ZeroChannelsGiveABlackPicture) {
    // With no channels MakeRle writes neither tables nor rows, so the file is a bare header.
    TSGIGraphic g = Load(MakeRle(1, 3, 2, 0));
    EXPECT_EQ(g.PixelFormat(), pf8bit);
    EXPECT_EQ(ToRgb(g).at(2, 1, 0), 0);
}

TEST(SGIGraphic, HugeHeaderIsRefusedBeforeAllocating) {
    // Asks for about 17 GB of pixels at one byte per channel. The row tables are missing too, so
    // the expected type shows that the size limit is reported ahead of the lack of data.
    Bytes f = Header(1, 2, 65535, 65535, 4);
    EXPECT_THROW(Load(f), EPictureTooLarge);
}

// A picture larger than its data can fill is refused before it is
// allocated; rows that share one row of runs still justify a large picture.
TEST(SGIGraphic, PictureLargerThanItsDataCanFillIsRefused) {
    struct Case {
        const char* what;
        Bytes file;
    };
    Bytes rawCut = MakeRaw(1, 300, 300, 1);
    // One byte short of 90,000 is already refused at this size, unlike the small cut files above.
    rawCut.resize(rawCut.size() - 1);
    Bytes rleNoTables = Header(1, 1, 4096, 4096, 3);
    // Leaves 88 bytes after the header where the tables alone need 98,304.
    rleNoTables.resize(600, 0);
    const Case cases[] = {
        {"raw rows missing", Header(0, 1, 4096, 4096, 3)},
        {"raw, last byte cut", rawCut},
        {"row tables missing", rleNoTables},
    };
    for (const Case& c : cases) EXPECT_THROW(Load(c.file), EReadError) << c.what;

    // 1000 x 200 grey, every row the same 127-sample runs.
    const int w = 1000, h = 200;
    Bytes f = Header(1, 1, w, h, 1);
    f.resize(512 + 8 * h, 0);
    const uint32_t row = static_cast<uint32_t>(f.size());
    // Eight repeat packets, seven of 127 and one of 111, make 1000 samples. With the terminator
    // the row takes 17 bytes, just above the 16 that 1000 bytes need at 64 : 1.
    for (int left = w; left > 0; left -= 127) f.push_back(static_cast<uint8_t>(std::min(left, 127))), f.push_back(77);
    f.push_back(0);
    const uint32_t len = static_cast<uint32_t>(f.size()) - row;
    // Points each start entry at the same row, so 1,617 bytes after the header describe 200,000
    // pixels.
    for (int y = 0; y < h; ++y) PutBE(f, 512 + 4 * y, row, 4), PutBE(f, 512 + 4 * (h + y), len, 4);
    TSGIGraphic g = Load(f);
    ASSERT_EQ(g.Width(), w);
    ASSERT_EQ(g.Height(), h);
    EXPECT_EQ(g.ScanLine(0)[w - 1], 77);
    EXPECT_EQ(g.ScanLine(h - 1)[0], 77);
}

TEST(SGIGraphic, OffsetsCountFromTheStreamStart) {
    Bytes f(33, 0x5A);
    const Bytes sgi = MakeRle(1, 3, 2, 3);
    f.insert(f.end(), sgi.begin(), sgi.end());
    // The start table counts from the SGI header, so the reader has to add the 33 bytes that
    // precede it in the stream.
    TMemoryStream s(f);
    s.SetPosition(33);
    TSGIGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(ToRgb(g).at(2, 0, 2), Sample(2, 1, 2));
}

TEST(SGIGraphic, DamagedFilesGiveAPictureOrTheMessage) {
    // The starting files cover one-byte and two-byte run-length data and two-byte raw data, since
    // each is unpacked differently.
    damaged_input::ExpectOnlyNamedErrors<TSGIGraphic>(MakeRle(1, 9, 5, 4));
    damaged_input::ExpectOnlyNamedErrors<TSGIGraphic>(MakeRle(2, 9, 5, 3));
    damaged_input::ExpectOnlyNamedErrors<TSGIGraphic>(MakeRaw(2, 9, 5, 3));
}

}  // namespace
