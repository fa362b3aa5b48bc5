/*
 * Builds small PCX files in memory and checks the pixels, formats, palettes, beeps and error
 * messages that come out of the reader. A test fills in a PcxHeader, MakePcx lays it out as bytes
 * with the pixel data and an optional palette behind it, and Load or LoadError hands the result to
 * TPCXGraphic. Other tests call ReadPCXHeader, CheckPCXHeader and PCXDataCanFill directly. The
 * beep handler is global state, so the tests that count beeps hold a BeepCounter for as long as
 * they load.
 */
#include "pictures/PCXGraphic.h"

#include <gtest/gtest.h>

#include "support/ReaderTest.h"

#include <vector>

#include "platform/core/Beep.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a raw version 5 picture of one pixel, 8 bits, one plane. Nothing ties
// bytesPerLine to width, so a test that changes one must set the other to suit, or leave them in
// conflict on purpose.
struct PcxHeader {
    int manufacturer = 10;
    int version = 5;
    int encoding = 0;
    int bits = 8;
    int width = 1;
    int height = 1;
    int planes = 1;
    int bytesPerLine = 2;
    int paletteInfo = 1;
    std::vector<TPaletteEntry> palette16;
};

// Writes the fields as given, without checking that they agree. Setting encoding only sets the
// flag: the caller must supply data that is already run-length packed. Header bytes not written
// here stay zero.
Bytes MakePcx(const PcxHeader& h, const Bytes& data, const Bytes& trailer = {}) {
    Bytes b(128, 0);
    b[0] = static_cast<uint8_t>(h.manufacturer);
    b[1] = static_cast<uint8_t>(h.version);
    b[2] = static_cast<uint8_t>(h.encoding);
    b[3] = static_cast<uint8_t>(h.bits);
    // Stores the low byte first: 0x1234 becomes 0x34, 0x12.
    auto put16 = [&](int at, int v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    put16(4, 3);  // x min, y min not zero: sizes come from the difference
    put16(6, 5);
    // The maximum is inclusive, hence the - 1. A width of 17 gives x from 3 to 19, and the reader
    // gets 19 - 3 + 1 = 17 back.
    put16(8, 3 + h.width - 1);
    put16(10, 5 + h.height - 1);
    // Sixteen entries of three bytes fill bytes 16 to 63. Further entries are dropped, since they
    // would run into the fields behind, and missing ones stay black.
    for (size_t i = 0; i < h.palette16.size() && i < 16; ++i) {
        b[16 + 3 * i] = h.palette16[i].Red;
        b[17 + 3 * i] = h.palette16[i].Green;
        b[18 + 3 * i] = h.palette16[i].Blue;
    }
    b[65] = static_cast<uint8_t>(h.planes);
    put16(66, h.bytesPerLine);
    put16(68, h.paletteInfo);
    b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), trailer.begin(), trailer.end());
    return b;
}

// One marker byte and 256 x 3 colour bytes make 769. Entry i is (i, 255 - i, 7), so every index
// has its own colour, and index 250 reads as (250, 5, 7). A marker other than 12 lets a test
// present a palette that the reader does not accept.
Bytes TrailingPalette(uint8_t marker = 12) {
    Bytes t(769, 0);
    t[0] = marker;
    for (int i = 0; i < 256; ++i) {
        t[1 + 3 * i] = static_cast<uint8_t>(i);
        t[2 + 3 * i] = static_cast<uint8_t>(255 - i);
        t[3 + 3 * i] = 7;
    }
    return t;
}

TPCXGraphic Load(const Bytes& file) { return testing_support::LoadPicture<TPCXGraphic>(file); }
std::string LoadError(const Bytes& file) { return testing_support::LoadErrorOf<TPCXGraphic>(file); }

// Counts the beeps of one test and restores the silent default.
class BeepCounter {
public:
    BeepCounter() {
        // The handler holds a pointer to this object, so the destructor has to remove it before
        // count goes away.
        SetBeepHandler([this] { ++count; });
    }
    ~BeepCounter() { SetBeepHandler(nullptr); }
    int count = 0;
};

TEST(PCXGraphic, SeventeenPixelMonochromeRowsShowEveryPixel) {
    PcxHeader h;
    h.bits = 1;
    h.width = 17;
    h.height = 2;
    h.bytesPerLine = 4;
    h.encoding = 1;
    // Row 0: pixels 0 and 16 white; row 1: all white but pixel 16.
    const Bytes data = {0x80, 0x00, 0x80, 0x00, 0xC2, 0xFF, 0x7F, 0x00};
    // Seventeen pixels need three bytes, and the fourth is padding. 0x80 is a literal because its
    // top two bits are not both set, while 0xC2 0xFF is a run of two. Row 1 thus unpacks to FF FF
    // 7F 00, and the clear top bit of 7F makes pixel 16 black.
    TPCXGraphic g = Load(MakePcx(h, data));
    ASSERT_EQ(g.PixelFormat(), pf1bit);
    ASSERT_EQ(g.Width(), 17);
    EXPECT_EQ(g.PixelColor(0, 0), clWhite);
    EXPECT_EQ(g.PixelColor(1, 0), clBlack);
    EXPECT_EQ(g.PixelColor(16, 0), clWhite);
    EXPECT_EQ(g.PixelColor(15, 1), clWhite);
    EXPECT_EQ(g.PixelColor(16, 1), clBlack);
}

TEST(PCXGraphic, SixteenColourPlanesAreMerged) {
    PcxHeader h;
    h.bits = 1;
    h.planes = 4;
    h.width = 3;
    h.bytesPerLine = 2;
    for (int i = 0; i < 16; ++i)
        h.palette16.push_back({static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i), static_cast<uint8_t>(200 - i)});
    // Pixel 0 = 1 (plane 0), pixel 1 = 10 (planes 1 and 3), pixel 2 = 15.
    const Bytes data = {0xA0, 0, 0x60, 0, 0x20, 0, 0x60, 0};
    // Each plane gives two bytes for the row, lowest bit first among the planes. Pixel 1 is set in
    // the planes worth 2 and 8, so its index is 10 and its colour is header entry 10, (100, 10,
    // 190).
    TPCXGraphic g = Load(MakePcx(h, data));
    ASSERT_EQ(g.PixelFormat(), pf4bit);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(10, 1, 199));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(100, 10, 190));
    EXPECT_EQ(g.PixelColor(2, 0), RGBColor(150, 15, 185));

    h.paletteInfo = 2;  // grey: the header palette is not used
    TPCXGraphic grey = Load(MakePcx(h, data));
    ASSERT_EQ(grey.PaletteEntries().size(), 16u);
    EXPECT_EQ(grey.PaletteEntries()[15], (TPaletteEntry{240, 240, 240}));
    // The grey palette steps by 16, so index 10 shows as 160 and the last entry is 240, not 255.
    EXPECT_EQ(grey.PixelColor(1, 0), RGBColor(160, 160, 160));

    h.paletteInfo = 1;
    // The header palette is still filled in, yet index 10 must now come out as the green of the
    // standard palette.
    h.version = 3;  // the standard 16-colour palette
    TPCXGraphic standard = Load(MakePcx(h, data));
    EXPECT_EQ(standard.PixelColor(1, 0), RGBColor(0, 255, 0));
}

TEST(PCXGraphic, TwoHundredFiftySixColoursUseTheTrailingPalette) {
    PcxHeader h;
    h.width = 3;
    h.bytesPerLine = 4;
    BeepCounter beeps;
    // The fourth data byte pads the row to bytesPerLine and must not become a pixel or shift the
    // palette.
    TPCXGraphic g = Load(MakePcx(h, {1, 2, 250, 0}, TrailingPalette()));
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    EXPECT_EQ(g.PixelColor(2, 0), RGBColor(250, 5, 7));
    EXPECT_EQ(g.ScanLine(0)[1], 2);
    EXPECT_EQ(beeps.count, 0);
}

TEST(PCXGraphic, MissingPaletteBeepsAndStillLoads) {
    PcxHeader h;
    h.width = 2;
    h.height = 1;
    h.bytesPerLine = 2;
    BeepCounter beeps;
    TPCXGraphic g = Load(MakePcx(h, {9, 8}, TrailingPalette(11)));
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(g.ScanLine(0)[0], 9);

    h.paletteInfo = 2;  // grey marker: no beep, a grey ramp
    TPCXGraphic grey = Load(MakePcx(h, {9, 8}, TrailingPalette(11)));
    // The count runs on from the first load, so 1 means that the second load added none.
    EXPECT_EQ(beeps.count, 1);
    EXPECT_EQ(grey.PixelColor(0, 0), RGBColor(9, 9, 9));
}

TEST(PCXGraphic, VersionThreeEightBitGetsTheStandardPalette) {
    PcxHeader h;
    h.version = 3;
    h.width = 2;
    h.bytesPerLine = 2;
    BeepCounter beeps;
    // The file does end in a palette with the right marker, but version 3 wins: index 9 is red and
    // 12 is blue, from a palette of 16 entries.
    TPCXGraphic g = Load(MakePcx(h, {9, 12}, TrailingPalette()));
    EXPECT_EQ(g.PaletteEntries().size(), 16u);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(0, 0, 255));
    EXPECT_EQ(beeps.count, 0);
}

TEST(PCXGraphic, TrueColourPlanesAreRedGreenBlue) {
    PcxHeader h;
    h.planes = 3;
    h.width = 2;
    h.height = 2;
    h.bytesPerLine = 2;
    h.encoding = 1;
    // Row 0: red 10 20, green 30 40, blue 50 60; row 1: every sample 200.
    const Bytes data = {10, 20, 30, 40, 50, 60, 0xC6, 200};
    // The run 0xC6 covers six bytes, which is all of row 1: two bytes for each of three planes.
    // Runs may therefore cross from one plane into the next.
    TPCXGraphic g = Load(MakePcx(h, data));
    ASSERT_EQ(g.PixelFormat(), pf24bit);
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(10, 30, 50));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(20, 40, 60));
    EXPECT_EQ(g.PixelColor(1, 1), RGBColor(200, 200, 200));
}

TEST(PCXGraphic, WordScreenCaptureReadsLikePcx) {
    PcxHeader h;
    h.manufacturer = 205;
    h.planes = 3;
    h.bytesPerLine = 1;
    TPCXGraphic g = Load(MakePcx(h, {1, 2, 3}));
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(1, 2, 3));
}

TEST(PCXGraphic, RefusedFiles) {
    PcxHeader h;
    h.manufacturer = 11;
    EXPECT_EQ(LoadError(MakePcx(h, {0, 0})), "Not a PCX or SCR file.");
    // An empty file has no header to read and gets the same message as a wrong first byte.
    EXPECT_EQ(LoadError({}), "Not a PCX or SCR file.");
    struct {
        int bits, planes;
    } wrong[] = {{2, 1}, {4, 1}, {8, 4}, {1, 3}, {24, 1}};
    for (auto w : wrong) {
        PcxHeader p;
        p.bits = w.bits;
        p.planes = w.planes;
        EXPECT_EQ(LoadError(MakePcx(p, {0, 0})), "PCX: wrong pixel format") << w.bits << "/" << w.planes;
    }
}

TEST(PCXGraphic, ShortRunLengthDataLeavesTheUnreachedRowsWhite) {
    PcxHeader h;
    h.planes = 3;
    h.width = 1;
    h.height = 3;
    h.bytesPerLine = 1;
    h.encoding = 1;
    // A row takes three bytes here, one per plane. The data fills row 0 and gives row 1 only red
    // and green, so row 1 counts as unreached and stays white as a whole.
    TPCXGraphic g = Load(MakePcx(h, {1, 2, 3, 4, 5}));
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(1, 2, 3));
    EXPECT_EQ(g.PixelColor(0, 1), clWhite);
    EXPECT_EQ(g.PixelColor(0, 2), clWhite);

    h.encoding = 0;  // raw data as short
    TPCXGraphic raw = Load(MakePcx(h, {1, 2, 3, 4}));
    EXPECT_EQ(raw.PixelColor(0, 0), RGBColor(1, 2, 3));
    EXPECT_EQ(raw.PixelColor(0, 1), clWhite);
}

TEST(PCXGraphic, DataSmallerThanATrailingPaletteIsAllPixels) {
    PcxHeader h;
    h.width = 4;
    h.height = 2;
    h.bytesPerLine = 4;
    h.paletteInfo = 2;
    // Eight bytes are fewer than the 769 of a trailing palette, so none may be cut off the end as
    // one. The grey ramp for 8 bits steps by 1, so index 5 shows as (5, 5, 5).
    TPCXGraphic g = Load(MakePcx(h, {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(g.ScanLine(1)[3], 8);
    EXPECT_EQ(g.PixelColor(0, 1), RGBColor(5, 5, 5));
}

TEST(PCXGraphic, BytesPerLineShorterThanTheWidthReadsOnlyItsBytes) {
    for (int planes : {1, 3}) {
        PcxHeader h;
        h.planes = planes;
        h.width = 6;
        h.height = 2;
        h.bytesPerLine = 2;
        h.paletteInfo = 2;
        // Two rows of two bytes in each plane make 4 x planes bytes. Columns 0 and 1 get the value
        // 50, while columns 2 to 5 have no data and stay white.
        TPCXGraphic g = Load(MakePcx(h, Bytes(static_cast<size_t>(4 * planes), 50)));
        EXPECT_EQ(g.Width(), 6);
        EXPECT_EQ(g.PixelColor(1, 1), RGBColor(50, 50, 50)) << planes;
        EXPECT_EQ(g.PixelColor(2, 1), clWhite) << planes;
    }
    PcxHeader m;
    m.bits = 1;
    m.planes = 4;
    m.width = 40;
    m.bytesPerLine = 1;
    m.paletteInfo = 2;
    // One byte per plane covers 8 of the 40 pixels. Only the first plane is set, so pixels 0 to 7
    // have index 1, which is grey 16.
    TPCXGraphic g = Load(MakePcx(m, {0xFF, 0, 0, 0}));
    EXPECT_EQ(g.PixelColor(7, 0), RGBColor(16, 16, 16));
    EXPECT_EQ(g.PixelColor(8, 0), RGBColor(240, 240, 240));  // the white of this palette
}

TEST(PCXGraphic, HeaderAndDataChecks) {
    struct {
        const char* desc;
        int manufacturer, bits, planes;
        const char* message;  // nullptr: readable
    } headers[] = {
        {"ZSoft, 8 bits", 10, 8, 1, nullptr},     {"screen capture, 1 bit", 205, 1, 1, nullptr},
        {"16 colours in 4 planes", 10, 1, 4, nullptr}, {"true colour", 10, 8, 3, nullptr},
        {"other maker", 11, 8, 1, "Not a PCX or SCR file."}, {"2 bits", 10, 2, 1, "PCX: wrong pixel format"},
    };
    for (const auto& c : headers) {
        TPCXHeader h;
        h.manufacturer = c.manufacturer;
        h.bits = c.bits;
        h.planes = c.planes;
        // The largest possible data size keeps the length check from refusing anything, so the
        // header fields alone decide the result.
        EXPECT_EQ(CheckPCXHeader(h, UINT64_MAX).Message(), c.message ? c.message : "") << c.desc;
    }
    TPCXHeader big;
    big.height = 16384;
    big.planes = 3;
    big.bytesPerLine = 16384;
    EXPECT_FALSE(PCXDataCanFill(big, 100));               // 805 MB of rows from 100 bytes
    big.manufacturer = 10, big.bits = 8;
    EXPECT_EQ(CheckPCXHeader(big, 100).Message(), "Erreur de lecture du flux");
    // This is 12,582,912 bytes, one for every 64 bytes of rows. A two-byte run unpacks to at most
    // 63 bytes, so the limit is looser than real runs need, and packed files are not refused by
    // it.
    EXPECT_TRUE(PCXDataCanFill(big, 16384u * 16384u * 3u / 64u));
    // The width, not a line length of one byte, sizes the picture.
    big.bits = 8;
    big.width = 16384;
    big.bytesPerLine = 1;
    EXPECT_FALSE(PCXDataCanFill(big, 100));
    // Ten rows of three planes at 100 bytes come to 3,000 bytes, small enough to pass even with no
    // data at all.
    big.width = 0;
    big.height = 10;
    big.bytesPerLine = 100;
    EXPECT_TRUE(PCXDataCanFill(big, 0));                  // small pictures may be cut anywhere
    // A tiny file of 16384 x 16384 is refused before its picture is made.
    PcxHeader h;
    h.width = 16384;
    h.height = 16384;
    h.bytesPerLine = 16384;
    h.encoding = 1;
    EXPECT_EQ(LoadError(MakePcx(h, {0xFF, 0})), "Erreur de lecture du flux");
}

TEST(PCXGraphic, SizeGoesThroughTheBudget) {
    PcxHeader h;
    h.width = 4000;
    h.height = 4000;
    h.bytesPerLine = 4000;
    h.encoding = 1;
    TPCXGraphic g;
    // The budget must be set before loading. The picture has 16,000,000 pixels against a first
    // limit of 1,000,000, and the expected exception is the one for size, although the data is far
    // too short as well.
    g.SetBudget({1000000, 1u << 30});
    Bytes file = MakePcx(h, {0xFF, 0});
    TMemoryStream s(file);
    EXPECT_THROW(g.LoadFromStream(s), EPictureTooLarge);
}

}  // namespace

TEST(PCXGraphic, HeaderFieldsAreReadLittleEndianFromTheirPlaces) {
    std::array<uint8_t, 128> raw{};
    raw[0] = 10, raw[1] = 5, raw[2] = 1, raw[3] = 8;
    raw[4] = 2, raw[8] = 0x01, raw[9] = 0x01;  // x from 2 to 257
    raw[6] = 0, raw[10] = 9;                   // y from 0 to 9
    raw[16] = 0x11, raw[63] = 0x22;
    raw[65] = 3, raw[66] = 0x34, raw[67] = 0x12, raw[68] = 2;
    // The width needs both bytes of x max: 257 - 2 + 1 = 256, where the low bytes alone would give
    // 0. Bytes 16 and 63 are the first red and the last blue of the header palette, which pins
    // both of its ends.
    const TPCXHeader h = ReadPCXHeader(raw);
    EXPECT_EQ(h.version, 5);
    EXPECT_TRUE(h.encoded);
    EXPECT_EQ(h.width, 256);
    EXPECT_EQ(h.height, 10);
    EXPECT_EQ(h.planes, 3);
    EXPECT_EQ(h.bytesPerLine, 0x1234);
    EXPECT_TRUE(h.greyInfo);
    EXPECT_EQ(h.palette16[0].Red, 0x11);
    EXPECT_EQ(h.palette16[15].Blue, 0x22);
}
