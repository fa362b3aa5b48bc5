/*
 * Checks the loader for old style Autodesk pictures: a 32-byte header, a 256-entry palette of
 * 6-bit colours, then one byte for each pixel with the top row first. MakePic builds such files in
 * memory and Load runs them through the stream loader, while other tests read cels from disk.
 * Refusals are checked by exception type or exact message, and cover a wrong magic number, a size
 * over the budget and a large picture without enough data. Small pictures that are cut short must
 * still load.
 */
#include "pictures/AutodeskGraphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// The words are little-endian, with width at offset 2 and height at offset 4. Pixel (x, y) is x +
// 10 * y, so a wrong row order or stride shows up in the values. A 7 x 3 picture takes 32 + 768 +
// 21 = 821 bytes.
Bytes MakePic(int w, int h) {
    Bytes f;
    f.reserve(1 << 16);
    f.resize(32, 0);
    f[0] = 0x19;
    f[1] = 0x91;
    f[2] = static_cast<uint8_t>(w), f[3] = static_cast<uint8_t>(w >> 8);
    f[4] = static_cast<uint8_t>(h), f[5] = static_cast<uint8_t>(h >> 8);
    f[10] = 8;  // depth, not read
    for (int i = 0; i < 256; ++i) {
        // The three channels follow different patterns within the 0 to 63 range, so swapped
        // channels are noticed.
        f.push_back(static_cast<uint8_t>(i & 63));
        f.push_back(static_cast<uint8_t>(63 - (i & 63)));
        f.push_back(static_cast<uint8_t>(i >> 2));
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.push_back(static_cast<uint8_t>(x + 10 * y));
    return f;
}

TAutodeskGraphic Load(const Bytes& data) {
    TSpanStream s(data);
    TAutodeskGraphic g;
    g.LoadFromStream(s);
    return g;
}

TEST(AutodeskGraphic, SixBitPaletteAndRowsFromTheTop) {
    TAutodeskGraphic g = Load(MakePic(7, 3));
    ASSERT_EQ(g.Width(), 7);
    ASSERT_EQ(g.Height(), 3);
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    const auto& pal = g.PaletteEntries();
    ASSERT_EQ(pal.size(), 256u);
    // Palette values are multiplied by 4 on loading. Entry 63 is stored as (63, 0, 15) and becomes
    // (252, 0, 60); entry 1 is stored as (1, 62, 0) and becomes (4, 248, 0).
    EXPECT_EQ(pal[63], (TPaletteEntry{252, 0, 60}));
    EXPECT_EQ(pal[1], (TPaletteEntry{4, 248, 0}));
    EXPECT_EQ(g.ScanLine(2)[6], 26);
    EXPECT_EQ(g.ScanLine(0)[0], 0);
}

TEST(AutodeskGraphic, WrongMagicIsRefused) {
    Bytes flc = MakePic(2, 2);
    flc[0] = 0x12, flc[1] = 0xAF;
    // The empty file and the single byte are too short to hold a magic number and must give the
    // same message as a wrong one, not a read error.
    for (const Bytes& f : {flc, Bytes{}, Bytes{0x19}}) {
        try {
            Load(f);
            FAIL() << "accepted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Cannot load image. Only old style Autodesk images are supported.");
        }
    }
}

TEST(AutodeskGraphic, TruncatedFileKeepsTheRowsItHas) {
    Bytes f = MakePic(4, 3);
    // Six of the twelve pixel bytes remain: all of row 0 and the first two pixels of row 1, which
    // hold 10 and 11. The height stays at the 3 rows the header states.
    f.resize(f.size() - 6);
    TAutodeskGraphic g = Load(f);
    EXPECT_EQ(g.Height(), 3);
    EXPECT_EQ(g.ScanLine(0)[3], 3);
    EXPECT_EQ(g.ScanLine(1)[1], 11);
}

TEST(AutodeskGraphic, HugeHeaderIsRefusedBeforeAllocating) {
    TDecodeBudget tight;
    tight.maxPixels = 1 << 20;
    Bytes f = MakePic(0, 0);
    // 65535 x 65535 pixels is far over the limit of 1048576 set above. SetBudget has to come
    // before the load to take effect on it.
    f[2] = f[3] = f[4] = f[5] = 0xFF;
    TSpanStream s(f);
    TAutodeskGraphic g;
    g.SetBudget(tight);
    EXPECT_THROW(g.LoadFromStream(s), EPictureTooLarge);
}

// Every pixel is a stored byte: a picture its data cannot fill is refused
// before it is allocated, unless it is small (see above).
TEST(AutodeskGraphic, PictureLargerThanItsDataIsRefused) {
    // MakePic(0, 0) gives header and palette with no pixels at all, and the size is then patched
    // in.
    Bytes claims = MakePic(0, 0);
    claims[2] = claims[4] = 0, claims[3] = claims[5] = 0x10;  // 4096 x 4096
    EXPECT_THROW(Load(claims), EReadError);
    // 300 x 300 needs 90000 bytes, and a single missing one is enough for a refusal at this size.
    Bytes cut = MakePic(300, 300);
    cut.pop_back();
    EXPECT_THROW(Load(cut), EReadError);
    EXPECT_EQ(Load(MakePic(300, 300)).Height(), 300);
}

// Real cels: the original format loads; the later cels that share the
// extension are animation files and are refused with the format's message.
// The header check on its own, each refusal with its exact message: the
// magic number, then a byte for every pixel (small pictures pass).
TEST(AutodeskGraphic, HeaderCheckGivesEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        int magic, width, height;
        uint64_t dataBytes;
        const char* message;  // "": read on
    };
    const char* notOld = "Cannot load image. Only old style Autodesk images are supported.";
    // The magic number is checked on its own account: a wrong one is refused even when all pixels
    // are there. The 320 x 200 case passes with 10 bytes because 64000 pixels still counts as
    // small, whereas 1000 x 1000 must have its full 1000000 bytes.
    const Case cases[] = {
        {"original layout with its pixels", 0x9119, 320, 200, 64000, ""},
        {"small picture cut short", 0x9119, 320, 200, 10, ""},
        {"Animator Pro cel", 0xAF12, 320, 200, 64000, notOld},
        {"animation file", 0xAF11, 320, 200, 64000, notOld},
        {"byte-swapped magic", 0x1991, 320, 200, 64000, notOld},
        {"empty picture", 0x9119, 0, 200, 0, ""},
        {"1000 x 1000 with all its pixels", 0x9119, 1000, 1000, 1000000, ""},
        {"1000 x 1000 a byte short", 0x9119, 1000, 1000, 999999, "Erreur de lecture du flux"},
    };
    for (const Case& c : cases) {
        TAutodeskHeader h;
        h.magic = c.magic;
        h.width = c.width;
        h.height = c.height;
        EXPECT_EQ(CheckAutodeskHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
    // A width of 300 is 0x012C, so both bytes of the word matter and a wrong byte order would be
    // seen.
    const Bytes f = MakePic(300, 7);
    const TAutodeskHeader h = ReadAutodeskHeader(TByteReader(f));
    EXPECT_EQ(h.magic, 0x9119);
    EXPECT_EQ(h.width, 300);
    EXPECT_EQ(h.height, 7);
}

TEST(AutodeskGraphic, AnimatorCels) {
    struct Cel {
        const char* file;
        int w, h;
    };
    for (const Cel& c : {Cel{"CRSHAIR.CEL", 314, 146}, Cel{"ZIN.CEL", 6, 6}, Cel{"ZOUT.CEL", 6, 5}}) {
        const std::string path = DataPath("autodesk/") + c.file;
        TAutodeskGraphic g;
        g.LoadFromFile(path);
        EXPECT_EQ(g.Width(), c.w) << c.file;
        EXPECT_EQ(g.Height(), c.h) << c.file;
        // The pixels are the file's w*h bytes after header and palette.
        const Bytes bytes = ReadFileBytes(path);
        // Header plus 256 palette entries of three bytes.
        const size_t start = 32 + 768;
        ASSERT_GE(bytes.size(), start + static_cast<size_t>(c.w * c.h));
        for (int y = 0; y < c.h; ++y) {
            auto line = g.ScanLine(y);
            // The range stops at the picture's width, so any padding at the end of a scan line is
            // not compared.
            ASSERT_TRUE(std::equal(line.begin(), line.begin() + c.w, bytes.begin() + static_cast<long>(start) + y * c.w))
                << c.file << " row " << y;
        }
        // Follows the first pixel's index into the file's own palette and expects its red value
        // times 4.
        EXPECT_EQ(g.PaletteEntries()[bytes[start]].Red, bytes[32 + 3 * size_t{bytes[start]}] * 4) << c.file;
    }
}

// Uses ADD_FAILURE so that the caller's loop goes on to the remaining files after one is wrongly
// accepted.
void ExpectRefused(const std::string& path) {
    TAutodeskGraphic g;
    try {
        g.LoadFromFile(path);
        ADD_FAILURE() << path << " accepted";
    } catch (const Exception& ex) {
        EXPECT_STREQ(ex.what(), "Cannot load image. Only old style Autodesk images are supported.") << path;
    }
}

TEST(AutodeskGraphic, AnimationFileCelsAreRefused) {
    ExpectRefused(DataPath("autodesk/FLC-TEST.CEL"));
    ExpectRefused(DataPath("autodesk/FLC-S-BULLET.CEL"));
}

TEST(AutodeskGraphic, EveryAnimatorProCelIsRefused) {
    // This set of files is optional, so its absence skips the test and does not fail it.
    if (!SharedDataAvailable("autodesk-animator-cel")) GTEST_SKIP() << "../shared/testdata/autodesk-animator-cel not present";
    int seen = 0;
    for (const auto& e : std::filesystem::directory_iterator(SharedDataPath("autodesk-animator-cel/animator-pro"))) {
        if (e.path().extension() != ".CEL") continue;
        ExpectRefused(e.path().string());
        ++seen;
    }
    // Without this check a directory holding no .CEL file would pass with nothing tested.
    EXPECT_GT(seen, 0);
}

TEST(AutodeskGraphic, DamagedFilesGiveAPictureOrTheMessage) {
    // Starts from a valid 9 x 4 picture, small enough that missing pixel data alone does not get
    // it refused.
    damaged_input::ExpectOnlyNamedErrors<TAutodeskGraphic>(MakePic(9, 4));
}

}  // namespace
