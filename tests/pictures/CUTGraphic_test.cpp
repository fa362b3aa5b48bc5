/*
 * Checks the loader for Dr. Halo CUT pictures, whose rows are run-length packed and whose colours
 * sit in a separate .pal file beside the picture. MakeCut and MakePal build both kinds of file.
 * Tests that need a palette write the two into a temporary directory and use LoadFromFile, because
 * the palette is found through the picture's name; the others load from a stream. Without a
 * palette file the indices show as grey levels. The rest covers short data, runs longer than a row
 * and sizes refused before memory is taken.
 */
#include "pictures/CUTGraphic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "pictures/DamagedInput.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

// A CUT picture of w x h where pixel (x, y) is index x + 16 * y, rows packed
// alternately as literal and (for constant rows) repeat runs.
Bytes MakeCut(int w, int h) {
    // The header is 6 bytes with little-endian width and height. Pixel values wrap at 256, as they
    // are stored in one byte.
    Bytes f;
    f.reserve(1 << 16);
    f.resize(6, 0);
    f[0] = static_cast<uint8_t>(w), f[1] = static_cast<uint8_t>(w >> 8);
    f[2] = static_cast<uint8_t>(h), f[3] = static_cast<uint8_t>(h >> 8);
    for (int y = 0; y < h; ++y) {
        Bytes row;
        // A run's count has to fit in 7 bits, so rows are split into literal runs of at most 100
        // pixels. Width 230 gives runs of 100, 100 and 30, making 3 + 230 + 1 = 234 bytes with the
        // closing zero.
        for (int x = 0; x < w; x += 100) {
            const int n = std::min(100, w - x);
            row.push_back(static_cast<uint8_t>(n));
            for (int i = 0; i < n; ++i) row.push_back(static_cast<uint8_t>(x + i + 16 * y));
        }
        row.push_back(0);
        // The length word counts the run bytes and the closing zero, but not itself.
        f.push_back(static_cast<uint8_t>(row.size()));
        f.push_back(static_cast<uint8_t>(row.size() >> 8));
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

// A Dr. Halo palette file: `count` entries, entry i = (i, 255 - i, i / 2)
// held in the low bytes of 16-bit words whose high bytes are noise.
Bytes MakePal(int count) {
    Bytes f;
    f.reserve(1 << 16);
    f.resize(512, 0);
    f[0] = 'A', f[1] = 'H';
    // The file stores the highest index, not the number of entries, hence count - 1.
    f[12] = static_cast<uint8_t>(count - 1), f[13] = static_cast<uint8_t>((count - 1) >> 8);
    size_t at = 40;
    for (int i = 0; i < count; ++i) {
        // An entry never straddles a 512-byte block. The first block holds 78 entries after its
        // 40-byte start (40 + 78 * 6 = 508), and later blocks hold 85, so entry 78 opens the
        // second block and entry 163 the third.
        if (at + 6 > f.size()) {
            at = f.size();
            f.resize(f.size() + 512, 0);
        }
        const uint8_t v[3] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)};
        for (int c = 0; c < 3; ++c) f[at + 2 * static_cast<size_t>(c)] = v[c], f[at + 2 * static_cast<size_t>(c) + 1] = 0x77;
        at += 6;
    }
    return f;
}

TEST(CUTGraphic, WithoutPaletteFileTheRowsShowInGrey) {
    const std::string dir = MakeTempDir("cut-grey");
    WriteFileBytes(dir + "/pic.cut", MakeCut(230, 3));
    TCUTGraphic g;
    g.LoadFromFile(dir + "/pic.cut");
    // The palette name is set even though no such file exists.
    EXPECT_EQ(g.PaletteFileName(), dir + "/pic.pal");
    ASSERT_EQ(g.Width(), 230);
    ASSERT_EQ(g.Height(), 3);
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    // 229 + 32 = 261 wraps to 5 in one byte.
    EXPECT_EQ(g.ScanLine(2)[229], static_cast<uint8_t>(229 + 32));
    // Pixel 100 is the first of the second run, so this catches a count byte taken for a pixel.
    EXPECT_EQ(g.ScanLine(0)[100], 100);
    auto img = ToRgb(g);
    // Pixel (7, 1) has index 7 + 16 = 23, and grey means that red and blue both equal the index.
    EXPECT_EQ(img.at(7, 1, 0), 23);
    EXPECT_EQ(img.at(7, 1, 2), 23);
}

TEST(CUTGraphic, PaletteEntriesComeFromTheLowBytesAcrossBlocks) {
    // 78 just fills the first block and 79 needs a second one. 300 and 65536 go beyond the 256
    // colours an 8-bit picture can use, so the loaded palette must stop at 256.
    for (int count : {2, 78, 79, 200, 256, 300, 65536}) {
        const std::string dir = MakeTempDir("cut-pal");
        WriteFileBytes(dir + "/pic.cut", MakeCut(8, 2));
        WriteFileBytes(dir + "/pic.pal", MakePal(std::min(count, 1000)));
        if (count == 65536) {
            // The count word says 65536 entries but the file holds 1000.
            Bytes p = ReadFileBytes(dir + "/pic.pal");
            p[12] = p[13] = 0xFF;
            WriteFileBytes(dir + "/pic.pal", p);
        }
        TCUTGraphic g;
        g.LoadFromFile(dir + "/pic.cut");
        const auto& pal = g.PaletteEntries();
        ASSERT_EQ(pal.size(), static_cast<size_t>(std::min(count, 256))) << count;
        // 77 and 78 lie on either side of the first block boundary, 162 and 163 on either side of
        // the second.
        for (size_t i : {size_t{0}, size_t{1}, size_t{77}, size_t{78}, size_t{162}, size_t{163}, size_t{255}}) {
            if (i >= pal.size()) continue;
            EXPECT_EQ(pal[i], (TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2)}))
                << "count " << count << " entry " << i;
        }
    }
}

TEST(CUTGraphic, TruncatedPaletteFileGivesTheReadError) {
    const std::string dir = MakeTempDir("cut-shortpal");
    WriteFileBytes(dir + "/pic.cut", MakeCut(8, 2));
    Bytes pal = MakePal(200);
    // 200 entries need three blocks, 1536 bytes. Cutting at 700 leaves the first block whole and
    // ends inside the second.
    pal.resize(700);
    WriteFileBytes(dir + "/pic.pal", pal);
    TCUTGraphic g;
    EXPECT_THROW(g.LoadFromFile(dir + "/pic.cut"), EReadError);
    WriteFileBytes(dir + "/pic.pal", Bytes(100, 0));
    EXPECT_THROW(g.LoadFromFile(dir + "/pic.cut"), EReadError);
}

TEST(CUTGraphic, ShortDataLeavesTheMissingRowsWhite) {
    Bytes f = MakeCut(5, 4);
    // Each packed row takes 9 bytes: the length word, a count, 5 pixels and the zero. Removing 12
    // loses all of row 3 and the end of row 2, while row 1 stays whole with 4 + 16 = 20 at its
    // last pixel.
    f.resize(f.size() - 12);
    TSpanStream s(f);
    TCUTGraphic g;
    g.LoadFromStream(s);
    auto img = ToRgb(g);
    EXPECT_EQ(img.at(4, 1, 0), 20);
    EXPECT_EQ(img.at(4, 3, 0), 255);

    // Three bytes end inside the header, which is an error and not a picture with missing rows.
    Bytes header = {5, 0, 4};
    TSpanStream hs(header);
    EXPECT_THROW(g.LoadFromStream(hs), EReadError);
}

TEST(CUTGraphic, RowRunsPastTheWidthAreCut) {
    // One repeat run of 127 pixels in a 3-pixel row, then a literal row.
    Bytes f = {3, 0, 2, 0, 0, 0, 4, 0, 0xFF, 9, 0, 6, 0, 0x03, 1, 2, 3, 0};
    // 0xFF is a repeat run of 127 (high bit set, count in the low 7 bits), and the pixels beyond
    // the third are dropped. The length words 4 and 6 are one more than the bytes that follow
    // them, so the second row comes out right only when the closing zero, not the length, marks
    // the end of a row.
    TSpanStream s(f);
    TCUTGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(Bytes(g.ScanLine(0).begin(), g.ScanLine(0).begin() + 3), (Bytes{9, 9, 9}));
    EXPECT_EQ(Bytes(g.ScanLine(1).begin(), g.ScanLine(1).begin() + 3), (Bytes{1, 2, 3}));
}

TEST(CUTGraphic, PaletteNameReplacesTheExtension) {
    // The dot in the directory name must not be taken for an extension. Only the last extension is
    // replaced, in either case, and a name without one gets .pal added.
    EXPECT_EQ(TCUTGraphic::PaletteFileNameFor("/a/b.c/pic.cut"), "/a/b.c/pic.pal");
    EXPECT_EQ(TCUTGraphic::PaletteFileNameFor("/a/b.c/pic.x.CUT"), "/a/b.c/pic.x.pal");
    EXPECT_EQ(TCUTGraphic::PaletteFileNameFor("/a/b.c/pic"), "/a/b.c/pic.pal");
}

TEST(CUTGraphic, HugeHeaderIsRefusedBeforeAllocating) {
    TDecodeBudget tight;
    tight.maxPixels = 1 << 20;
    Bytes f = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
    TSpanStream s(f);
    TCUTGraphic g;
    g.SetBudget(tight);
    EXPECT_THROW(g.LoadFromStream(s), EPictureTooLarge);
}

TEST(CUTGraphic, DataThatCannotFillItsSizeIsRefusedBeforeAllocating) {
    // 16384 x 16384 (256 MB, within the budget) from 12 bytes.
    Bytes f = {0x00, 0x40, 0x00, 0x40, 0, 0, 0xFF, 7, 0xFF, 7, 0, 0};
    TSpanStream s(f);
    TCUTGraphic g;
    EXPECT_THROW(g.LoadFromStream(s), EReadError);
    // The refusal comes before the picture takes on its size, so the object is still empty
    // afterwards.
    EXPECT_EQ(g.Width(), 0);
}

// The header check on its own: the rows' data against the picture's size
// (127 pixels for 2 bytes at most; small pictures pass whatever their data).
TEST(CUTGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        int width, height;
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    // The limit cases fit 64 pixels to a byte: 15625 * 64 is exactly 1000000, while 15624 * 64 =
    // 999936 falls short. That is slightly looser than the 63.5 a full repeat run reaches, so no
    // picture that can be complete is turned away.
    const Case cases[] = {
        {"small picture without data", 200, 200, 0, ""},
        {"empty picture", 0, 0, 0, ""},
        {"1000 x 1000 from the least data", 1000, 1000, 15625, ""},
        {"1000 x 1000 from a byte less", 1000, 1000, 15624, "Erreur de lecture du flux"},
        {"65535 x 65535 from a few bytes", 65535, 65535, 100, "Erreur de lecture du flux"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckCUTHeader({c.width, c.height}, c.dataBytes).Message(), c.message) << c.desc;
    }
    // The size is read from its little-endian words.
    const Bytes f = MakeCut(300, 2);
    // 300 needs both bytes of the width word.
    const TCUTHeader h = ReadCUTHeader(TByteReader(f));
    EXPECT_EQ(h.width, 300);
    EXPECT_EQ(h.height, 2);
}

TEST(CUTGraphic, DamagedFilesGiveAPictureOrAnError) {
    damaged_input::ExpectOnlyNamedErrors<TCUTGraphic>(MakeCut(150, 4));
}

}  // namespace
