/*
 * Builds small TGA files in memory, loads them through TTargaGraphic and compares pixels, palette,
 * size or error message with values worked out by hand. A test sets fields in a TgaHeader, MakeTga
 * turns it into bytes, and Load or LoadError passes those bytes to the shared support templates.
 * The tests cover row and column order, pixel depths, colour maps, run-length packets and damaged
 * input. CheckTargaHeader is also called directly, without a file, and the last test reads a
 * shared folder of malformed files and skips itself when that folder is absent.
 */
#include "pictures/TargaGraphic.h"

#include <gtest/gtest.h>

#include "support/ReaderTest.h"
#include "support/TestSupport.h"

#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe an uncompressed 24-bit picture of one pixel, stored bottom row first, with
// no colour map and no identifier, so a test sets just the fields it is about.
struct TgaHeader {
    int type = 2;
    int width = 1;
    int height = 1;
    int depth = 24;
    int descriptor = 0;
    int mapType = 0;
    int mapLength = 0;
    int mapEntrySize = 0;
    std::string id;
};

// Writes the 18-byte header with its two-byte fields low byte first, so a width of 300 becomes
// 0x2C, 0x01. Nothing is checked against the map or pixels passed in, which lets tests build
// headers that promise more than the file holds. The first colour map index and the picture's
// origin stay 0.
Bytes MakeTga(const TgaHeader& h, const Bytes& map, const Bytes& pixels) {
    Bytes b = {static_cast<uint8_t>(h.id.size()),
               static_cast<uint8_t>(h.mapType),
               static_cast<uint8_t>(h.type),
               0,
               0,
               static_cast<uint8_t>(h.mapLength),
               static_cast<uint8_t>(h.mapLength >> 8),
               static_cast<uint8_t>(h.mapEntrySize),
               0,
               0,
               0,
               0,
               static_cast<uint8_t>(h.width),
               static_cast<uint8_t>(h.width >> 8),
               static_cast<uint8_t>(h.height),
               static_cast<uint8_t>(h.height >> 8),
               static_cast<uint8_t>(h.depth),
               static_cast<uint8_t>(h.descriptor)};
    // The order is fixed by the format: identifier, colour map, pixels. The identifier's length
    // went into one header byte, so an id must stay below 256 characters.
    b.insert(b.end(), h.id.begin(), h.id.end());
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

TTargaGraphic Load(const Bytes& file) { return testing_support::LoadPicture<TTargaGraphic>(file); }
std::string LoadError(const Bytes& file) { return testing_support::LoadErrorOf<TTargaGraphic>(file); }

TEST(TargaGraphic, BottomUpFileShowsItsFirstStoredRowAtTheBottom) {
    TgaHeader h;
    h.width = 2;
    h.height = 2;
    // Each pixel is stored blue, green, red, so bytes 1, 2, 3 must come back as RGBColor(3, 2, 1).
    // With descriptor 0 they belong to row 1, the lower one.
    const Bytes px = {1, 2, 3, 4, 5, 6, /* second stored row */ 7, 8, 9, 10, 11, 12};
    TTargaGraphic g = Load(MakeTga(h, {}, px));
    ASSERT_EQ(g.PixelFormat(), pf24bit);
    EXPECT_EQ(g.PixelColor(0, 1), RGBColor(3, 2, 1));
    EXPECT_EQ(g.PixelColor(1, 1), RGBColor(6, 5, 4));
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(9, 8, 7));

    h.descriptor = 0x20;  // top to bottom
    TTargaGraphic t = Load(MakeTga(h, {}, px));
    EXPECT_EQ(t.PixelColor(0, 0), RGBColor(3, 2, 1));
    EXPECT_EQ(t.PixelColor(0, 1), RGBColor(9, 8, 7));
}

TEST(TargaGraphic, RowsStoredFromTheRightAreTurnedRound) {
    TgaHeader h;
    h.width = 3;
    h.descriptor = 0x30;  // top to bottom, right to left
    const Bytes px = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    TTargaGraphic g = Load(MakeTga(h, {}, px));
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(3, 3, 3));
    EXPECT_EQ(g.PixelColor(2, 0), RGBColor(1, 1, 1));
    // The same three pixels again as one literal packet: 0x02 announces 2 + 1 pixels. The turning
    // has to work for run-length rows as well as for raw ones.
    h.type = 10;
    TTargaGraphic r = Load(MakeTga(h, {}, {0x02, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
    EXPECT_EQ(r.PixelColor(0, 0), RGBColor(3, 3, 3));
    EXPECT_EQ(r.PixelColor(1, 0), RGBColor(2, 2, 2));
}

TEST(TargaGraphic, ColourMapStartsAtItsFirstIndex) {
    TgaHeader h;
    h.type = 1;
    h.depth = 8;
    h.width = 2;
    h.mapType = 1;
    h.mapLength = 2;
    h.mapEntrySize = 24;
    Bytes file = MakeTga(h, {10, 20, 30, 40, 50, 60}, {200, 201});
    // MakeTga writes 0 here, so the byte is patched afterwards. Pixel values count from this
    // index: 200 selects the first stored entry and 201 the second. Without the subtraction both
    // would lie beyond the two entries the file has.
    file[3] = 200;  // first colour map index
    TTargaGraphic g = Load(file);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(30, 20, 10));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(60, 50, 40));
}

TEST(TargaGraphic, SixteenBitTopBitIsIgnoredAndFifteenReadsTwoBytes) {
    for (int depth : {15, 16}) {
        TgaHeader h;
        h.width = 2;
        h.depth = depth;
        // Both pixels are in the one row of this picture; the low descriptor bits, which count
        // attribute bits, stay 0 although the second pixel of g has its top bit set.
        h.descriptor = 0x20;
        // 0x7C00 red, then green 0x03E0 with the top bit set and clear.
        TTargaGraphic g = Load(MakeTga(h, {}, {0x00, 0x7C, 0xE0, 0x83}));
        TTargaGraphic clear = Load(MakeTga(h, {}, {0x00, 0x7C, 0xE0, 0x03}));
        ASSERT_EQ(g.PixelFormat(), pf15bit) << depth;
        EXPECT_EQ(g.Width(), 2) << depth;
        // Full red is 31 in five bits. The bound of 248 accepts 31 * 8 as well as a scaling that
        // reaches 255.
        EXPECT_GE(RedOf(g.PixelColor(0, 0)), 248) << depth;
        EXPECT_EQ(GreenOf(g.PixelColor(0, 0)) | BlueOf(g.PixelColor(0, 0)), 0) << depth;
        EXPECT_GE(GreenOf(g.PixelColor(1, 0)), 248) << depth;
        // 0x83E0 and 0x03E0 differ in the top bit alone, so equal colours show that it does not
        // reach the result.
        EXPECT_EQ(g.PixelColor(1, 0), clear.PixelColor(1, 0)) << depth;
    }
}

TEST(TargaGraphic, ThirtyTwoBitKeepsTheAlphaByte) {
    TgaHeader h;
    h.depth = 32;
    TTargaGraphic g = Load(MakeTga(h, {}, {10, 20, 30, 40}));
    ASSERT_EQ(g.PixelFormat(), pf32bit);
    // PixelColor does not show the fourth byte, so it is read from the row itself, where a pixel
    // takes four bytes and alpha is the last.
    EXPECT_EQ(g.ScanLine(0)[3], 40);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(30, 20, 10));
}

TEST(TargaGraphic, RunLengthPacketsRunAcrossRows) {
    TgaHeader h;
    h.type = 11;
    h.depth = 8;
    h.width = 3;
    h.height = 3;
    h.descriptor = 0x20;
    // Four pixels of 9, a literal 1 2 3 4 that ends in the last row, one 7.
    TTargaGraphic g = Load(MakeTga(h, {}, {0x83, 9, 0x03, 1, 2, 3, 4, 0x80, 7}));
    // A header byte with the top bit set starts a run, otherwise a literal; the low seven bits
    // plus one give the pixel count. 0x83 is thus a run of 4, 0x03 a literal of 4 and 0x80 a run
    // of 1, nine pixels for 3 x 3. The first run spills one pixel into row 1 and the literal
    // spills two into row 2.
    const Bytes rows[] = {{9, 9, 9}, {9, 1, 2}, {3, 4, 7}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(g.ScanLine(y)[static_cast<size_t>(x)], rows[y][static_cast<size_t>(x)]) << x << "," << y;
}

TEST(TargaGraphic, LiteralPacketLongerThanARowFillsTheRowsAfterIt) {
    // Width 2 at 8 bits: a 128-pixel literal packet after one pixel runs
    // through 64 rows and ends in the 65th, where a run finishes it.
    TgaHeader h;
    h.type = 11;
    h.depth = 8;
    h.width = 2;
    h.height = 65;
    h.descriptor = 0x20;
    // 0x00 is a literal of one pixel, which shifts the long packet by one column, so that it
    // starts and ends in the middle of a row. 0x7F is the longest literal, 128 pixels.
    Bytes px = {0x00, 5, 0x7F};
    for (int i = 0; i < 128; ++i) px.push_back(static_cast<uint8_t>(100 + i));
    px.insert(px.end(), {0x80, 77});
    TTargaGraphic g = Load(MakeTga(h, {}, px));
    EXPECT_EQ(g.ScanLine(0)[0], 5);
    EXPECT_EQ(g.ScanLine(0)[1], 100);
    EXPECT_EQ(g.ScanLine(1)[0], 101);
    // Pixel n of the picture, counted from 0, holds 99 + n for n from 1 to 128. Row 63, column 1
    // is pixel 127, so 226; the next one, 227, is the last of the literal.
    EXPECT_EQ(g.ScanLine(63)[1], 226);
    EXPECT_EQ(g.ScanLine(64)[0], 227);
    EXPECT_EQ(g.ScanLine(64)[1], 77);
}

TEST(TargaGraphic, SixteenBitGreyShowsItsGreyByteAndKeepsTheAttributeByte) {
    for (int type : {3, 11}) {
        TgaHeader h;
        h.type = type;
        h.depth = 16;
        h.width = 3;
        h.height = 2;
        h.descriptor = 0x28 | 0x10;  // top down, from the right, 8 attribute bits
        // Row 0 stored from the right: 10 (attr 255), 128 (attr 0), 250 (attr 77);
        // row 1 all 60 (attr 200).
        const Bytes raw = {10, 255, 128, 0, 250, 77, 60, 200, 60, 200, 60, 200};
        // The same pixels as raw: a literal of 3 for row 0, then 0x82, a run of 3, for row 1. Both
        // types must therefore pass the same checks.
        const Bytes rle = {0x02, 10, 255, 128, 0, 250, 77, 0x82, 60, 200};
        TTargaGraphic g = Load(MakeTga(h, {}, type == 3 ? raw : rle));
        // Grey plus attribute becomes four bytes per pixel: the grey value three times and the
        // attribute as the fourth byte.
        ASSERT_EQ(g.PixelFormat(), pf32bit) << type;
        EXPECT_EQ(g.PixelColor(2, 0), RGBColor(10, 10, 10)) << type;
        EXPECT_EQ(g.PixelColor(1, 0), RGBColor(128, 128, 128)) << type;
        EXPECT_EQ(g.PixelColor(0, 0), RGBColor(250, 250, 250)) << type;
        EXPECT_EQ(g.ScanLine(0)[3], 77) << type;
        // The first stored pixel lands at x = 2 because the row comes from the right, so its
        // attribute is byte 2 * 4 + 3 = 11 of the row.
        EXPECT_EQ(g.ScanLine(0)[2 * 4 + 3], 255) << type;
        EXPECT_EQ(g.PixelColor(1, 1), RGBColor(60, 60, 60)) << type;
        EXPECT_EQ(g.ScanLine(1)[4 + 3], 200) << type;
    }
}

// CheckTargaHeader gives null when the header is acceptable for the number of data bytes at hand.
// Raw pixels need width * height * bytes per pixel, 10 * 10 * 3 = 300 in the first case.
// Run-length data needs at least one packet per 128 pixels: 128 x 2 at 24 bits is two packets of 1
// + 3 bytes, so 8 passes and 7 does not.
TEST(TargaGraphic, HeaderCheckAsksForTheLeastDataThePixelsNeed) {
    struct {
        const char* desc;
        int type, width, height, depth;
        uint64_t data;
        bool ok;
    } cases[] = {
        {"uncompressed 24-bit, every byte there", 2, 10, 10, 24, 300, true},
        {"uncompressed 24-bit, one byte short", 2, 10, 10, 24, 299, false},
        {"uncompressed grey 16-bit", 3, 4, 4, 16, 32, true},
        {"run-length: one 4-byte packet per 128 pixels", 10, 128, 2, 24, 8, true},
        {"run-length: a packet short", 10, 128, 2, 24, 7, false},
        {"run-length 8-bit, 16384 x 16384 from 30 bytes", 11, 16384, 16384, 8, 30, false},
        {"run-length 8-bit, 16384 x 16384 at the run limit", 11, 16384, 16384, 8, 16384ull * 16384 / 128 * 2, true},
        {"unknown type, small, needs no data", 32, 10, 10, 24, 0, true},
        {"unknown type, 1000 x 1000, from 100 bytes", 32, 1000, 1000, 24, 100, false},
        {"unknown depth at the run-length rate", 2, 1000, 1000, 12, 7813, true},
        {"empty picture", 10, 0, 5, 24, 0, true},
    };
    // An unknown type or depth has no pixel size to multiply by, so large ones are held to a rate:
    // 1000 x 1000 / 128 rounds up to 7813 bytes. The small 10 x 10 picture is let through with no
    // data at all.
    for (const auto& c : cases) {
        TTargaHeader h;
        h.imageType = c.type;
        h.width = c.width;
        h.height = c.height;
        h.depth = c.depth;
        EXPECT_EQ(CheckTargaHeader(h, c.data) == nullptr, c.ok) << c.desc;
    }
}

TEST(TargaGraphic, GreyFileGetsTheGreyPaletteAndSkipsAnyColourMap) {
    TgaHeader h;
    h.type = 3;
    h.depth = 8;
    h.width = 2;
    TTargaGraphic g = Load(MakeTga(h, {}, {0, 200}));
    ASSERT_EQ(g.PaletteEntries().size(), 256u);
    EXPECT_EQ(g.PaletteEntries()[77], (TPaletteEntry{77, 77, 77}));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(200, 200, 200));

    // A grey file may still carry a map. Its six bytes must be passed over, or pixel 1 would read
    // 2 instead of 200, and its colours must not replace the grey ramp: entry 1 stays (1, 1, 1),
    // not (6, 5, 4).
    h.mapType = 1;
    h.mapLength = 2;
    h.mapEntrySize = 24;
    TTargaGraphic m = Load(MakeTga(h, {1, 2, 3, 4, 5, 6}, {0, 200}));
    EXPECT_EQ(m.PixelColor(1, 0), RGBColor(200, 200, 200));
    EXPECT_EQ(m.PaletteEntries()[1], (TPaletteEntry{1, 1, 1}));
}

// Each map has a black entry 0 and a coloured entry 1, and the single pixel selects entry 1, so a
// wrong entry width shows up both in the palette and in the pixel. Five-bit channels are expected
// as value * 8: 31 gives 248, not 255.
TEST(TargaGraphic, ColourMapEntrySizes) {
    struct {
        const char* desc;
        int entrySize;
        Bytes map;
        TPaletteEntry entry1;
    } cases[] = {
        {"16-bit entries, 7FFF is (248, 248, 248)", 16, {0, 0, 0xFF, 0x7F}, {248, 248, 248}},
        {"15-bit entries", 15, {0, 0, 0x1F, 0x00}, {0, 0, 248}},
        {"24-bit entries are blue, green, red", 24, {0, 0, 0, 10, 20, 30}, {30, 20, 10}},
        {"32-bit entries drop their fourth byte", 32, {0, 0, 0, 0, 10, 20, 30, 99}, {30, 20, 10}},
    };
    for (const auto& c : cases) {
        TgaHeader h;
        h.type = 1;
        h.depth = 8;
        h.mapType = 1;
        h.mapLength = 2;
        h.mapEntrySize = c.entrySize;
        TTargaGraphic g = Load(MakeTga(h, c.map, {1}));
        ASSERT_GE(g.PaletteEntries().size(), 2u) << c.desc;
        EXPECT_EQ(g.PaletteEntries()[1], c.entry1) << c.desc;
        EXPECT_EQ(g.PixelColor(0, 0), RGBColor(c.entry1.Red, c.entry1.Green, c.entry1.Blue)) << c.desc;
    }
}

TEST(TargaGraphic, ColourMapLongerThanAPaletteIsReadWhole) {
    TgaHeader h;
    h.type = 1;
    h.depth = 8;
    h.mapType = 1;
    h.mapLength = 300;
    h.mapEntrySize = 24;
    // 300 entries take 900 bytes, while the palette keeps 256. If reading stopped after 768 bytes,
    // the pixel would be taken from the zeros of the map and show entry 0, black, instead of red.
    Bytes map(300 * 3, 0);
    map[3 * 5 + 2] = 250;  // entry 5 red
    TTargaGraphic g = Load(MakeTga(h, map, {5}));
    EXPECT_EQ(g.PaletteEntries().size(), 256u);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(250, 0, 0));
}

TEST(TargaGraphic, ImageIdentifierIsKept) {
    TgaHeader h;
    h.id = "hello";
    TTargaGraphic g = Load(MakeTga(h, {}, {1, 2, 3}));
    EXPECT_EQ(g.ImageIdentifier(), "hello");
    // The five identifier bytes come before the pixel. Were they not passed over, the colour would
    // be made from the first letters of "hello".
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(3, 2, 1));
}

TEST(TargaGraphic, UnknownImageTypeKeepsItsSizeWithoutPixels) {
    TgaHeader h;
    h.type = 32;
    h.width = 4;
    h.height = 3;
    TTargaGraphic g = Load(MakeTga(h, {}, {}));
    EXPECT_EQ(g.Width(), 4);
    EXPECT_EQ(g.Height(), 3);
    // An image type that is not decoded is no error: the size is kept and a pixel inside it reads
    // as white.
    EXPECT_EQ(g.PixelColor(3, 2), clWhite);
}

TEST(TargaGraphic, DamagedFiles) {
    TgaHeader h;
    h.width = 2;
    h.height = 2;
    const Bytes full = MakeTga(h, {}, Bytes(12, 7));
    // The whole file is 18 + 12 bytes. The first cut leaves 11 of the 12 pixel bytes, the second
    // ends inside the header; both give the same message.
    EXPECT_EQ(LoadError(Bytes(full.begin(), full.end() - 1)), "Targa: invalid image");
    EXPECT_EQ(LoadError(Bytes(full.begin(), full.begin() + 10)), "Targa: invalid image");

    TgaHeader cm;
    cm.type = 1;
    cm.depth = 8;
    cm.mapType = 1;
    cm.mapLength = 256;
    cm.mapEntrySize = 24;
    // The map promises 256 * 3 = 768 bytes and 10 are there. This runs out while reading from the
    // stream, so the message is the stream's and not the Targa one.
    EXPECT_EQ(LoadError(MakeTga(cm, Bytes(10, 0), {})), "Erreur de lecture du flux");

    // Uncompressed pixels the file cannot hold are refused before allocating.
    TgaHeader big;
    big.width = 60000;
    big.height = 60000;
    big.depth = 8;
    big.type = 3;
    // 60000 x 60000 at one byte each asks for 3,600,000,000 bytes, against three in the file.
    EXPECT_EQ(LoadError(MakeTga(big, {}, {1, 2, 3})), "Targa: invalid image");
}

TEST(TargaGraphic, TruncatedRunLengthDataGivesAPartialPicture) {
    TgaHeader h;
    h.type = 10;
    h.width = 2;
    h.height = 3;
    h.descriptor = 0x20;
    // Row 0 complete, row 1 cut inside a literal packet, no row 2.
    TTargaGraphic g = Load(MakeTga(h, {}, {0x81, 1, 2, 3, 0x01, 4, 5, 6, 7}));
    // 0x81 repeats one pixel over row 0. 0x01 promises two pixels, but 4, 5, 6 is a whole one and
    // 7 a fragment, so (0, 1) is kept and what follows stays white.
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(3, 2, 1));
    EXPECT_EQ(g.PixelColor(0, 1), RGBColor(6, 5, 4));
    EXPECT_EQ(g.PixelColor(1, 1), clWhite);
    EXPECT_EQ(g.PixelColor(0, 2), clWhite);
}

TEST(TargaGraphic, SizeGoesThroughTheBudget) {
    TgaHeader h;
    h.type = 10;
    h.width = 5000;
    h.height = 5000;
    TTargaGraphic g;
    // The budget has to be set before loading, so this test does not use Load. 5000 x 5000 is 25
    // million, above the first limit of one million, while its 75 million bytes at 24 bits stay
    // below the second.
    g.SetBudget({1000000, 1u << 30});
    Bytes runs;
    // Enough full runs of 128 pixels for the whole picture, 195313 of them after rounding up. With
    // less data the header check could refuse the file as invalid before the budget is asked.
    for (int i = 0; i < (5000 * 5000 + 127) / 128; ++i) runs.insert(runs.end(), {0xFF, 1, 2, 3});
    Bytes file = MakeTga(h, {}, runs);
    TMemoryStream s(file);
    EXPECT_THROW(g.LoadFromStream(s), EPictureTooLarge);
}

TEST(TargaGraphic, ReadsFromTheStreamPosition) {
    TgaHeader h;
    h.width = 1;
    Bytes file = {0xAA, 0xBB, 0xCC};
    Bytes tga = MakeTga(h, {}, {1, 2, 3});
    file.insert(file.end(), tga.begin(), tga.end());
    TMemoryStream s(file);
    // The picture starts behind three foreign bytes. A loader that went back to the start would
    // take 0xAA for the identifier length.
    s.SetPosition(3);
    TTargaGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(3, 2, 1));
}


// The conformance suite's malformed files: each gives the outcome written
// here (a named error, or what is left of the picture), in every build,
// the sanitizers' included.
TEST(TargaConformance, MalformedFilesGiveTheirOwnOutcome) {
    const std::string suite = "tga-testsuite/malformed-regression/";
    using testing_support::SharedDataAvailable;
    using testing_support::SharedDataPath;
    if (!SharedDataAvailable(suite)) GTEST_SKIP() << "no ../shared/testdata/" << suite;
    // Each outcome is either an exception's message or the size as width x height, so "0x2" means
    // width 0 and height 2, not a hexadecimal number.
    const std::pair<const char*, const char*> cases[] = {
        {"bad-color-map.tga", "Erreur de lecture du flux"},
        {"flip-zero-height.tga", "Erreur de lecture du flux"},
        {"flip-zero-height2.tga", "Erreur de lecture du flux"},
        {"orientation-zero-width.tga", "0x2"},
        {"overfull-image.tga", "Targa: invalid image"},
        {"sixteen-bit-gray-colormap.tga", "Erreur de lecture du flux"},
        {"sixteen-bit-gray-colormap2.tga", "1x1"},
        {"slice-copy-length.tga", "Targa: invalid image"},
    };
    for (const auto& [file, outcome] : cases) {
        std::string got;
        // Result and error end in the same string, so a file that loads where an error was
        // expected, or the reverse, shows up as a plain mismatch.
        try {
            TTargaGraphic g;
            g.LoadFromFile(SharedDataPath(suite + file));
            got = std::to_string(g.Width()) + "x" + std::to_string(g.Height());
        } catch (const Exception& e) {
            got = e.what();
        }
        EXPECT_EQ(got, outcome) << file;
    }
}

}  // namespace
