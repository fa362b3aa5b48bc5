/*
 * Checks the TIFF reader byte by byte, mostly on small files made in memory. A test describes a
 * directory with TiffBuilder, sometimes damages the built bytes with PatchField or by cutting and
 * appending, then loads them and compares scan lines, palette, metadata or the exact error
 * message. The expected values separate two kinds of fault: missing pixel data leaves white rows
 * as long as enough could be there, while broken structure or an impossible size is refused. Tests
 * of refused sizes also give a budget or watch the largest allocation, since the refusal has to
 * come before memory is taken for the picture. Pages joins several built files into one chain of
 * directories for the tests that read a page by its number.
 */
#include "pictures/TIFFGraphic.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "support/AllocationTracker.h"
#include "support/ReaderTest.h"
#include "support/TiffBuilder.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pictures/ColorConversion.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::TiffBuilder;

// Overwrites the value-or-offset field of a tag of a little-endian file.
void PatchField(Bytes& file, uint16_t tag, uint32_t value) {
    // Bytes 4 to 7 of the header hold the directory's offset, low byte first. The last byte is
    // widened to unsigned before its shift, since a value of 0x80 or more shifted by 24 would not
    // fit a signed int.
    const uint32_t dir = file[4] | (file[5] << 8) | (file[6] << 16) | (uint32_t{file[7]} << 24);
    const int n = file[dir] | (file[dir + 1] << 8);
    for (int i = 0; i < n; ++i) {
        // The directory starts with a two-byte count, then come entries of 12 bytes: tag, type,
        // count, and the value or its offset at byte 8. Entry 2 thus starts at dir + 26.
        uint8_t* e = &file[dir + 2 + 12 * static_cast<size_t>(i)];
        if ((e[0] | (e[1] << 8)) == tag) {
            // All four bytes are written whatever the entry's type. A small value such as 1
            // becomes 01 00 00 00, which reads as 1 both as a 16-bit and as a 32-bit little-endian
            // number.
            for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<uint8_t>(value >> (8 * k));
            return;
        }
    }
    // Without this failure a mistyped tag would leave the file intact, and the test would go on to
    // judge a file that was not damaged.
    ADD_FAILURE() << "no tag " << tag;
}

// A zlib stream of the bytes, as TIFF's Deflate stores a strip.
Bytes Zlib(const Bytes& raw) {
    // n goes in as the room available and comes back from compress2 as the bytes written, so the
    // buffer starts at the worst case and is trimmed afterwards. Left untrimmed, the padding would
    // count as part of the strip.
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(n);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_EQ(Z_OK, compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9));
    out.resize(n);
    return out;
}

TTIFFGraphic Load(const Bytes& file) { return testing_support::LoadPicture<TTIFFGraphic>(file); }
// A file that loads gives the empty string here, through the last argument. Tests that call
// LoadErrorOf without that argument expect "(no error)" instead, so the two forms can't be swapped
// without changing the expected text.
std::string LoadError(const Bytes& file, const TDecodeBudget* budget = nullptr) {
    return testing_support::LoadErrorOf<TTIFFGraphic>(file, budget, "");
}

// n counts bytes, not pixels: three 24-bit pixels need 9. It must not exceed the length of the
// scan line, as nothing here checks it.
Bytes RowOf(const TTIFFGraphic& g, int y, size_t n) {
    auto l = g.ScanLine(y);
    return Bytes(l.begin(), l.begin() + static_cast<long>(n));
}

// No ExtraSamples tag says what the fourth sample is, yet it has to survive. Only the first three
// samples change order: 1, 2, 3, 4 is stored as 3, 2, 1, 4.
TEST(TIFFGraphic, RgbFourSamplesWithoutExtraSamplesKeepsTheFourthByte) {
    TiffBuilder b;
    b.Image(2, 1, 4, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    TTIFFGraphic g = Load(b.Build());
    EXPECT_EQ(pf32bit, g.PixelFormat());
    EXPECT_EQ(Bytes({3, 2, 1, 4, 7, 6, 5, 8}), RowOf(g, 0, 8));
}

TEST(TIFFGraphic, StripLayouts) {
    // 1 x 5 grey picture, rows 10, 20, 30, 40, 50.
    const Bytes pixels = {10, 20, 30, 40, 50};
    struct Case {
        const char* desc;
        std::vector<Bytes> strips;
        std::vector<uint32_t> rowsPerStrip;
    };
    // With RowsPerStrip {1, 2}, strip 0 gives row 0, strip 1 gives rows 1 and 2, and strip 2,
    // which has no value of its own, takes the last one and gives rows 3 and 4. The 99 in the
    // second case would be a sixth row and must be dropped, not written past the picture.
    const Case cases[] = {
        {"one strip whose RowsPerStrip is too small still fills all rows", {pixels}, {2}},
        {"RowsPerStrip given once applies to every strip", {{10, 20}, {30, 40}, {50, 99}}, {2}},
        {"last value used for strips beyond the array", {{10}, {20, 30}, {40, 50}}, {1, 2}},
        {"RowsPerStrip far beyond the height", {pixels}, {0xFFFFFFFFu}},
    };
    for (const auto& c : cases) {
        TiffBuilder b;
        std::vector<uint32_t> offsets, counts;
        for (const auto& s : c.strips) {
            offsets.push_back(b.Blob(s));
            counts.push_back(static_cast<uint32_t>(s.size()));
        }
        // The directory is written tag by tag, because these cases need their own strip tables and
        // a RowsPerStrip array of a chosen length.
        b.Long(256, {1}).Long(257, {5}).Short(258, {8}).Short(262, {1});
        b.Long(273, offsets).Long(279, counts).Long(278, c.rowsPerStrip);
        TTIFFGraphic g = Load(b.Build());
        for (int y = 0; y < 5; ++y) EXPECT_EQ(pixels[static_cast<size_t>(y)], g.ScanLine(y)[0]) << c.desc << " row " << y;
    }
}

TEST(TIFFGraphic, ShortStripLeavesTheRowsWhite) {
    TiffBuilder b;
    b.Image(2, 3, 3, 8, 2, {});
    // The directory has to be built before the strip's offset is known: the offset is the length
    // of the finished file, and the samples are appended there. The picture needs 18 bytes and
    // gets 9, so reading runs into the end of the file.
    Bytes file = b.Build();
    // The strip is the end of the file: a row and a half.
    PatchField(file, 273, static_cast<uint32_t>(file.size()));
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
    TTIFFGraphic g = Load(file);
    EXPECT_EQ(Bytes({3, 2, 1, 6, 5, 4}), RowOf(g, 0, 6));
    EXPECT_EQ(Bytes({9, 8, 7, 255, 255, 255}), RowOf(g, 1, 6));
    // The parentheses matter: Bytes(6, 255) is six bytes of 255, while braces would make a vector
    // of the two values 6 and 255.
    EXPECT_EQ(Bytes(6, 255), RowOf(g, 2, 6));
}

TEST(TIFFGraphic, ReadsFromTheStreamPosition) {
    TiffBuilder b;
    b.Image(1, 1, 1, 8, 1, {77});
    Bytes file = b.Build();
    // Offsets inside a TIFF count from its header, so with 13 bytes in front each one must have
    // the starting position added. A reader that sought from the start of the stream would land in
    // the wrong place.
    Bytes withPrefix(13, 0xAA);
    withPrefix.insert(withPrefix.end(), file.begin(), file.end());
    TMemoryStream s(withPrefix);
    s.SetPosition(13);
    TTIFFGraphic g;
    g.LoadFromStream(s);
    EXPECT_EQ(77, g.ScanLine(0)[0]);
}

TEST(TIFFGraphic, GreyPalettes) {
    struct Case {
        uint32_t bps, photometric;
        int index;
        uint8_t grey;
    };
    // An entry is index * 255 / (2^bits - 1), taken from 255 when photometric is 0. With 4 bits,
    // entry 3 is 51, and entry 5 is 85, or 170 when inverted. The 16-bit case still has a palette,
    // since such samples are shown as 8-bit ones.
    const Case cases[] = {{1, 0, 0, 255},  {1, 0, 1, 0},    {1, 1, 0, 0},     {4, 0, 0, 255},
                          {4, 0, 15, 0},   {4, 0, 5, 170},   {4, 1, 15, 255},  {4, 1, 3, 51},
                          {8, 0, 0, 255},  {8, 1, 200, 200}, {16, 0, 0, 255}};
    for (const auto& c : cases) {
        TiffBuilder b;
        // Sixteen zero bytes are what 8 pixels of 16 bits need; the smaller depths use only the
        // beginning of them.
        b.Image(8, 1, 1, c.bps, c.photometric, Bytes(16, 0));
        TTIFFGraphic g = Load(b.Build());
        // Fatal on purpose: with too short a palette the next line would read past its end.
        ASSERT_GT(g.PaletteEntries().size(), static_cast<size_t>(c.index));
        EXPECT_EQ(c.grey, g.PaletteEntries()[static_cast<size_t>(c.index)].Red)
            << c.bps << " bits, photometric " << c.photometric << ", entry " << c.index;
    }
}

TEST(TIFFGraphic, PaletteFromColourMapHighBytes) {
    for (bool be : {false, true}) {
        TiffBuilder b(be);
        // Two 4-bit pixels share the byte, the left one in the high half, so 0x1F is index 1
        // followed by index 15.
        b.Image(2, 1, 1, 4, 3, {0x1F});
        // The map holds all 16 reds, then all greens, then all blues, so blue of entry 15 is the
        // last value, at 47. The low bytes 0x12, 0x34 and 0x56 are there to show up if the wrong
        // half of a value is used in either byte order.
        std::vector<uint32_t> map(48, 0);
        map[1] = 0xAB12;       // red of entry 1
        map[16 + 1] = 0xCD34;  // green
        map[32 + 15] = 0xEF56; // blue of entry 15
        b.Short(320, map);
        TTIFFGraphic g = Load(b.Build());
        ASSERT_EQ(pf4bit, g.PixelFormat());
        EXPECT_EQ((TPaletteEntry{0xAB, 0xCD, 0}), g.PaletteEntries()[1]) << be;
        EXPECT_EQ((TPaletteEntry{0, 0, 0xEF}), g.PaletteEntries()[15]) << be;
        EXPECT_EQ(0x1F, g.ScanLine(0)[0]);
    }
}

TEST(TIFFGraphic, LabFollowsTheConversion) {
    // Each pixel is an unsigned lightness and two signed values kept as bytes, so -30 is stored as
    // 226. The samples include both signs, because reading these bytes as unsigned would change
    // the colour.
    Bytes samples = {255, 0, 0, 128, 50, static_cast<uint8_t>(-30), 10, 20, static_cast<uint8_t>(-20)};
    for (uint32_t bits : {8u, 16u}) {
        TiffBuilder b;
        Bytes data;
        for (uint8_t s : samples) {
            // The 16-bit file carries the same samples in its high bytes. A reader that took the
            // low byte would see 0x5A everywhere, so both depths can share one expected row.
            if (bits == 16) data.push_back(0x5A);  // low byte, little-endian
            data.push_back(s);
        }
        b.Image(3, 1, 3, bits, 8, data);
        TTIFFGraphic g = Load(b.Build());
        Bytes want(9);
        // The expected row comes from ConvertLab itself. This holds the reader to that function
        // and to its sample order, but says nothing about whether the colours of the formula are
        // right.
        ConvertLab(samples.data(), want.data(), 8, 9);
        EXPECT_EQ(want, RowOf(g, 0, 9)) << bits;
    }
}

TEST(TIFFGraphic, PredictorOnEightBitRgbWrapsPerSampleAndRestartsEachRow) {
    // Sums wrap at 256 per sample and start again on each row; rows come out
    // blue first. Once in one strip, once in a strip per row.
    const Bytes rows = {10, 20, 30, 250, 10, 5, 10, 0, 0, 1, 2, 3, 1, 1, 1, 255, 255, 255};
    for (bool stripPerRow : {false, true}) {
        TiffBuilder b;
        b.Image(3, 2, 3, 8, 2, rows);
        if (stripPerRow) {
            // The second row's data is added before the first's, so the rows come out right only
            // if the reader follows the offset table and not the order in the file.
            const uint32_t second = b.Blob(Bytes(rows.begin() + 9, rows.end()));
            const uint32_t first = b.Blob(Bytes(rows.begin(), rows.begin() + 9));
            b.Long(273, {first, second}).Long(279, {9, 9}).Short(278, {1});
        }
        b.Short(317, {2});
        TTIFFGraphic g = Load(b.Build());
        // Second pixel: 10 + 250 = 260 wraps to 4, 20 + 10 = 30, 30 + 5 = 35, shown blue first as
        // 35, 30, 4. The third adds 10, 0, 0 and gives 14, 30, 35.
        EXPECT_EQ(Bytes({30, 20, 10, 35, 30, 4, 35, 30, 14}), RowOf(g, 0, 9)) << stripPerRow;
        // This row starts from 1, 2, 3 and not from the last pixel above. Adding 255 to 2, 3, 4
        // wraps back to 1, 2, 3, so the third pixel equals the first.
        EXPECT_EQ(Bytes({3, 2, 1, 4, 3, 2, 3, 2, 1}), RowOf(g, 1, 9)) << stripPerRow;
    }
}

TEST(TIFFGraphic, PredictorOnSixteenBitSamples) {
    // Differencing works on whole samples, so carries cross the byte boundary.
    TiffBuilder b(true);
    // The samples are 0x00F0, then 0x00F0 + 0x0020 = 0x0110, then 0x0110 + 0x0100 = 0x0210, whose
    // high bytes are 0, 1 and 2. Adding byte by byte would lose the carry and give 0, 0 and 1.
    b.Image(3, 1, 1, 16, 1, {0x00, 0xF0, 0x00, 0x20, 0x01, 0x00});
    b.Short(317, {2});
    TTIFFGraphic g = Load(b.Build());
    EXPECT_EQ(Bytes({0x00, 0x01, 0x02}), RowOf(g, 0, 3));
}

TEST(TIFFGraphic, Errors) {
    const std::string readError = "Erreur de lecture du flux";
    struct Case {
        const char* desc;
        Bytes file;
        std::string message;
    };
    std::vector<Case> cases;
    // Starts from a valid 2 x 2 grey picture and lets the case spoil one thing, so the message can
    // be put down to that edit. A tag set again in the edit replaces the value given by Image.
    auto simple = [](auto&& edit) {
        TiffBuilder b;
        b.Image(2, 2, 1, 8, 1, {1, 2, 3, 4});
        edit(b);
        return b.Build();
    };
    Bytes v43 = simple([](TiffBuilder&) {});
    v43[2] = 43;
    cases.push_back({"version not 42", v43, "Invalid TIFF file."});
    cases.push_back({"width 0", simple([](TiffBuilder& b) { b.Long(256, {0}); }), "Invalid TIFF file."});
    cases.push_back({"no height", simple([](TiffBuilder& b) { b.Remove(257); }), "Invalid TIFF file."});
    cases.push_back({"old-style JPEG compression", simple([](TiffBuilder& b) { b.Short(259, {6}); }),
                     "TIFF : la compression JPEG de l'ancienne forme (6) n'est pas prise en charge ; seule la forme "
                     "actuelle (7) est lue."});
    cases.push_back({"CCITT G4", simple([](TiffBuilder& b) { b.Short(259, {4}); }),
                     "TIFF: Unknown compression scheme"});
    cases.push_back({"short header", Bytes{'I', 'I', 42, 0, 8}, readError});
    // A directory that ends early is an error, unlike a strip that ends early, which leaves white
    // rows: without its tags there is no picture to show.
    Bytes cut = simple([](TiffBuilder&) {});
    cut.resize(cut.size() - 20);
    cases.push_back({"directory cut short", cut, readError});
    cases.push_back({"directory offset beyond the file", simple([](TiffBuilder&) {}), readError});
    // Only the low byte of the directory's offset changes, to 240, which is past the end of so
    // small a file.
    cases.back().file[4] = 0xF0;
    cases.push_back({"strip table beyond the file",
                     simple([](TiffBuilder& b) { b.Long(273, {8, 9}).Long(279, {1, 1}); }), readError});
    // Two strips are needed here: their offsets take 8 bytes, so the entry's 4-byte field points
    // to a table. With one strip the field would be the strip's own offset, and the patch would
    // test missing pixels instead.
    PatchField(cases.back().file, 273, 0x7FFFFFF0u);
    cases.push_back({"byte count table cut short",
                     simple([](TiffBuilder& b) { b.Long(273, {8, 9}).Long(279, {1, 1}); }), readError});
    // The table of two 32-bit counts is placed 4 bytes before the end, so the first count can be
    // read and the second cannot.
    PatchField(cases.back().file, 279, static_cast<uint32_t>(cases.back().file.size() - 4));
    // The file of the two cases above, left undamaged. It must load, which shows that their errors
    // come from the patched fields and not from the unusual strips.
    cases.push_back({"two strips", simple([](TiffBuilder& b) { b.Long(273, {8, 9}).Long(279, {1, 1}); }), ""});
    cases.push_back({"colour map beyond the file",
                     simple([](TiffBuilder& b) { b.Short(262, {3}).Long(320, {0xFFFFF000u}); }), readError});
    cases.push_back({"16-bit palette",
                     [] {
                         TiffBuilder b;
                         b.Image(1, 1, 1, 16, 3, {0, 0});
                         return b.Build();
                     }(),
                     "TIFF: Palette images of more than 8 bits per sample are not supported."});
    cases.push_back({"LZW strip with an invalid code", simple([](TiffBuilder& b) {
                         // Read as 9-bit codes, high bit first, the bytes give 256, 127 and 511:
                         // the clear code, a plain byte, then a code for which the table, just
                         // emptied, has no entry yet.
                         uint32_t at = b.Blob({0x80, 0x1F, 0xFF, 0xFF});  // clear, then a code far beyond the table
                         b.Short(259, {5}).Long(273, {at}).Long(279, {4});
                     }),
                     "TIF LZW: invalid opcode."});
    for (const auto& c : cases) EXPECT_EQ(c.message, LoadError(c.file)) << c.desc;
}

TEST(TIFFGraphic, HeaderCheck) {
    // The base is a valid 4 x 3 RGB header, and fields that a case doesn't touch keep the defaults
    // of TTIFFHeader. The plain YCbCr case therefore also shows that the default subsampling and
    // coefficients are accepted.
    auto header = [](auto&& edit) {
        TTIFFHeader h;
        h.Width = 4;
        h.Height = 3;
        h.SamplesPerPixel = 3;
        h.BitsPerSample = 8;
        h.Photometric = 2;
        edit(h);
        return h;
    };
    struct Case {
        const char* desc;
        TTIFFHeader header;
        std::string message;
    };
    const Case cases[] = {
        {"8-bit RGB", header([](TTIFFHeader&) {}), ""},
        {"LZW", header([](TTIFFHeader& h) { h.Compression = 5; }), ""},
        {"PackBits", header([](TTIFFHeader& h) { h.Compression = 32773; }), ""},
        {"width 0", header([](TTIFFHeader& h) { h.Width = 0; }), "Invalid TIFF file."},
        {"height 0", header([](TTIFFHeader& h) { h.Height = 0; }), "Invalid TIFF file."},
        {"Deflate", header([](TTIFFHeader& h) { h.Compression = 8; }), ""},
        {"Deflate of older writers", header([](TTIFFHeader& h) { h.Compression = 32946; }), ""},
        {"Deflate, differencing", header([](TTIFFHeader& h) { h.Compression = 8, h.Predictor = 2; }), ""},
        {"Deflate, floating-point predictor", header([](TTIFFHeader& h) { h.Compression = 8, h.Predictor = 3; }),
         "TIFF : le prédicteur à virgule flottante (3) n'est pas pris en charge."},
        {"LZW, floating-point predictor", header([](TTIFFHeader& h) { h.Compression = 5, h.Predictor = 3; }),
         "TIFF : le prédicteur à virgule flottante (3) n'est pas pris en charge."},
        {"old-style JPEG", header([](TTIFFHeader& h) { h.Compression = 6; }),
         "TIFF : la compression JPEG de l'ancienne forme (6) n'est pas prise en charge ; seule la forme actuelle (7) "
         "est lue."},
        {"JPEG, RGB", header([](TTIFFHeader& h) { h.Compression = 7; }), ""},
        {"JPEG, YCbCr", header([](TTIFFHeader& h) { h.Compression = 7, h.Photometric = 6; }), ""},
        {"JPEG, grey", header([](TTIFFHeader& h) { h.Compression = 7, h.Photometric = 1, h.SamplesPerPixel = 1; }), ""},
        {"JPEG, 12 bits", header([](TTIFFHeader& h) { h.Compression = 7, h.BitsPerSample = 12; }),
         "TIFF : les images JPEG lues sont en niveaux de gris, RGB ou YCbCr, de 8 bits par échantillon, sans canal "
         "supplémentaire."},
        {"JPEG, RGBA", header([](TTIFFHeader& h) { h.Compression = 7, h.SamplesPerPixel = 4, h.ExtraSamples = 1; }),
         "TIFF : les images JPEG lues sont en niveaux de gris, RGB ou YCbCr, de 8 bits par échantillon, sans canal "
         "supplémentaire."},
        {"JPEG, CMYK", header([](TTIFFHeader& h) { h.Compression = 7, h.SamplesPerPixel = 4, h.Photometric = 5; }),
         "TIFF : les images JPEG lues sont en niveaux de gris, RGB ou YCbCr, de 8 bits par échantillon, sans canal "
         "supplémentaire."},
        {"16-bit palette",
         header([](TTIFFHeader& h) { h.SamplesPerPixel = 1, h.BitsPerSample = 16, h.Photometric = 3; }),
         "TIFF: Palette images of more than 8 bits per sample are not supported."},
        {"16-bit palette with a size of 0 names the palette first",
         header([](TTIFFHeader& h) { h.SamplesPerPixel = 1, h.BitsPerSample = 16, h.Photometric = 3, h.Width = 0; }),
         "TIFF: Palette images of more than 8 bits per sample are not supported."},
        {"a size of 0 comes before the compression",
         header([](TTIFFHeader& h) { h.Compression = 7, h.Height = 0; }), "Invalid TIFF file."},
        {"tiles without a size", header([](TTIFFHeader& h) { h.Tiled = true, h.TileWidth = 16; }), "Invalid TIFF file."},
        {"tiles", header([](TTIFFHeader& h) { h.Tiled = true, h.TileWidth = h.TileLength = 16; }), ""},
        {"YCbCr", header([](TTIFFHeader& h) { h.Photometric = 6; }), ""},
        {"YCbCr 4 x 2", header([](TTIFFHeader& h) { h.Photometric = 6, h.YCbCrSubsampling[1] = 4; }), ""},
        {"16-bit YCbCr", header([](TTIFFHeader& h) { h.Photometric = 6, h.BitsPerSample = 16; }),
         "TIFF: YCbCr pictures of other than 8 bits per sample are not supported."},
        {"YCbCr blocks 3 wide", header([](TTIFFHeader& h) { h.Photometric = 6, h.YCbCrSubsampling[0] = 3; }),
         "TIFF: Invalid YCbCr subsampling (1, 2 or 4 pixels across and down, three samples per pixel)."},
        {"YCbCr blocks with an extra sample",
         header([](TTIFFHeader& h) { h.Photometric = 6, h.SamplesPerPixel = 4, h.ExtraSamples = 1; }),
         "TIFF: Invalid YCbCr subsampling (1, 2 or 4 pixels across and down, three samples per pixel)."},
        {"YCbCr with no green in its luma", header([](TTIFFHeader& h) { h.Photometric = 6, h.YCbCrCoefficients[1] = 0; }),
         "TIFF: Invalid YCbCrCoefficients or ReferenceBlackWhite values."},
        {"YCbCr with an infinite white",
         header([](TTIFFHeader& h) { h.Photometric = 6, h.ReferenceBlackWhite[1] = 1e30f; }),
         "TIFF: Invalid YCbCrCoefficients or ReferenceBlackWhite values."},
    };
    // The check works on the header alone, without a stream, and an empty string means accepted.
    // When a header has several faults the order of the checks decides the message: a 16-bit
    // palette of width 0 is reported as a palette fault.
    for (const auto& c : cases) EXPECT_EQ(c.message, CheckTIFFHeader(c.header)) << c.desc;
}

TEST(TIFFGraphic, TilesGoToTheirPlaceAndAreClippedAtTheEdges) {
    // A 6 x 3 grey picture in tiles of 4 x 2, stored left to right, top to
    // bottom: the right column and the bottom row of tiles reach past the
    // picture, and what they hold there is not shown. The third tile holds no
    // data at all and stays white.
    struct Case {
        const char* desc;
        uint32_t bits;
        std::vector<Bytes> tiles;
        std::vector<Bytes> rows;  // scan lines, bytes
    };
    // In the 1-bit case each tile row fills the high half of its byte. Row 0 joins 1010 from the
    // first tile with 11 from the second, giving 101011 and so 0xAC; row 2 joins 1001 and 11 into
    // 0x9C.
    const Case cases[] = {
        {"8 bits, predictor",
         8,
         {{10, 1, 1, 1, 20, 1, 1, 1}, {30, 1, 99, 99, 40, 1, 99, 99}, {}, {70, 1, 7, 7, 9, 9, 9, 9}},
         {{10, 11, 12, 13, 30, 31}, {20, 21, 22, 23, 40, 41}, {255, 255, 255, 255, 70, 71}}},
        // Tiles half a byte wide: the second one starts inside a byte.
        {"1 bit", 1, {{0xA0, 0x50}, {0xF0, 0x00}, {0x90, 0x00}, {0xC0, 0x00}}, {{0xAC}, {0x50}, {0x9C}}},
    };
    for (const auto& c : cases) {
        TiffBuilder b;
        std::vector<uint32_t> offsets, counts;
        for (const auto& t : c.tiles) {
            // An empty tile gets a count of 0 and an offset far past the end of the file. The
            // reader must neither fail on that offset nor skip the tile's place, or the fourth
            // tile would land in the third one's position.
            offsets.push_back(t.empty() ? 0x7FFFFFF0u : b.Blob(t));
            counts.push_back(static_cast<uint32_t>(t.size()));
        }
        b.Long(256, {6}).Long(257, {3}).Short(258, {c.bits}).Short(262, {1});
        b.Long(322, {4}).Long(323, {2}).Long(324, offsets).Long(325, counts);
        // The predictor runs inside a tile and restarts on each of its rows. In the second tile
        // 30, 1, 99, 99 becomes 30, 31, 130, 229, of which only the first two lie inside the
        // picture.
        if (c.bits == 8) b.Short(317, {2});
        TTIFFGraphic g = Load(b.Build());
        for (int y = 0; y < 3; ++y) {
            const Bytes& want = c.rows[static_cast<size_t>(y)];
            Bytes got = RowOf(g, y, want.size());
            // Six pixels use the top six bits. What the last two hold is not part of the picture,
            // so they are cleared before comparing.
            if (c.bits == 1) got[0] &= 0xFC;  // the two bits past the picture's width
            EXPECT_EQ(want, got) << c.desc << " row " << y;
        }
    }
}

TEST(TIFFGraphic, YCbCrBlocksBecomeRgbPixels) {
    // 2 x 2 blocks of a 3 x 2 picture: the second block is cut by the right
    // edge. Grey Y with neutral chroma stays grey; full-range red is
    // Y 76, Cb 85, Cr 255 (which the integer steps take to 254, 0, 0).
    TiffBuilder b;
    // Each block is four Y samples, two across and two down, then one Cb and one Cr. The second
    // block's zeros are its right column, past the edge, so row 0 takes Y values 10, 20, 76 and
    // row 1 takes 30, 40, 76.
    b.Image(3, 2, 3, 8, 6, {10, 20, 30, 40, 128, 128, 76, 0, 76, 0, 85, 255});
    b.Short(530, {2, 2});
    TTIFFGraphic g = Load(b.Build());
    ASSERT_EQ(pf24bit, g.PixelFormat());
    EXPECT_EQ(Bytes({10, 10, 10, 20, 20, 20, 0, 0, 254}), RowOf(g, 0, 9));
    EXPECT_EQ(Bytes({30, 30, 30, 40, 40, 40, 0, 0, 254}), RowOf(g, 1, 9));

    // Black and white codes far beyond the samples still convert (to
    // whatever they say) without overflowing.
    b.Rational(532, {2000000000, 1, 1, 2000000000, 2000000000, 1, 0, 1, 0, 1, 2000000000, 1});
    // The values added are numerator and denominator pairs, black before white. Luma black is
    // 2000000000 and white is 1 / 2000000000, so the range is huge and runs backwards. Only the
    // absence of an error is checked, as such codes have no sensible colour.
    EXPECT_EQ("(no error)", testing_support::LoadErrorOf<TTIFFGraphic>(b.Build()));
}

TEST(TIFFGraphic, PicturesTheDataCannotFillAreRefusedBeforeAllocating) {
    // 4096 x 4096 grey pictures (16 MB): a strip that can unpack to the whole
    // picture, or to most of it, is read; one that cannot, however it is
    // packed, is refused.
    const std::string refused = "TIFF: The file holds too little data for a picture of 4096 x 4096 pixels; it may be "
                                "cut short or damaged.";
    struct Case {
        const char* desc;
        uint32_t compression;
        Bytes strip;
        std::string message;
    };
    Bytes runs;
    // A PackBits byte of 0x81 repeats the next byte 257 - 129 = 128 times, the longest run there
    // is. Filling the picture thus takes 131072 pairs, or 262144 bytes, and no PackBits strip can
    // do it with fewer.
    for (int i = 0; i < 4096 * 4096 / 128; ++i) runs.insert(runs.end(), {0x81, 0x40});
    // Deflate expands to at most about 1032 times its size. The thousand bytes kept from this
    // stream can give roughly a million of the 16777216 samples, which is why that case can be
    // refused without unpacking anything.
    const Bytes sevens = Zlib(Bytes(4096 * 4096, 7));
    const Case cases[] = {
        {"uncompressed, one row", 1, Bytes(4096, 7), refused},
        // A file cut short shows the rows that arrived while they fill half of it.
        {"uncompressed, two thirds of the rows", 1, Bytes(4096 * 4096 * 2 / 3, 7), "(no error)"},
        {"PackBits, runs that fill it", 32773, runs, "(no error)"},
        {"PackBits, a tenth of the runs", 32773, Bytes(runs.begin(), runs.begin() + static_cast<long>(runs.size() / 10)),
         refused},
        {"LZW, a few codes", 5, {0x80, 0x00, 0x40, 0x10, 0x10}, refused},
        {"Deflate, a stream that fills it", 8, sevens, "(no error)"},
        {"Deflate, a thousand bytes of that stream", 8, Bytes(sevens.begin(), sevens.begin() + 1000), refused},
    };
    for (const auto& c : cases) {
        TiffBuilder b;
        b.Image(4096, 4096, 1, 8, 1, c.strip);
        b.Short(259, {c.compression});
        // Build runs inside the tracked stretch, but the strips of the refused cases are at most
        // about 26 KB, so the copies made of them stay well below the 1 MiB limit.
        AllocationTracker track;
        EXPECT_EQ(c.message, testing_support::LoadErrorOf<TTIFFGraphic>(b.Build())) << c.desc;
        // Pictures that load are left out, because their 16 MB of pixels necessarily exceed the
        // limit. The limit has a meaning only for those turned away.
        if (AllocationTracker::Enabled() && c.message != "(no error)")
            EXPECT_LT(track.LargestAllocation(), uint64_t{1} << 20) << c.desc;
    }
}

TEST(TIFFGraphic, TinyFilesOfHugePicturesCostNoMemory) {
    // Files of a few hundred bytes that claim 16384 x 16384 pixels of 16-bit
    // CMYK, RGBA and Lab within the default budget.
    std::vector<std::string> files;
    const std::string dir = testing_support::DataPath("crashers/tiff");
    for (const char* name : {"cmyk16-packbits-16384-square-from-a-few-runs.tif",
                             "rgba16-lzw-16384-square-from-a-few-codes.tif",
                             "lab16-packbits-16384-square-rows-without-data.tif"}) {
        const Bytes file = testing_support::ReadFileBytes(dir + "/" + name);
        AllocationTracker track;
        EXPECT_EQ("TIFF: The file holds too little data for a picture of 16384 x 16384 pixels; it may be cut short or "
                  "damaged.",
                  testing_support::LoadErrorOf<TTIFFGraphic>(file))
            << name;
        // At even one byte a pixel the claimed picture would take 268435456 bytes, so staying
        // under 1 MiB shows that the size was refused before any buffer for the whole picture was
        // made.
        if (AllocationTracker::Enabled()) EXPECT_LT(track.LargestAllocation(), uint64_t{1} << 20) << name;
    }
}

TEST(TIFFGraphic, OversizedPicturesAreRefusedBeforeAllocating) {
    TDecodeBudget small;
    small.maxPixels = 1000;
    small.maxBytes = 100000;
    // The sizes go from one whose byte count overflows 64 bits, through one whose pixel count
    // overflows 32, to 1000 x 2, only just above the 1000 pixels allowed. Wrapped arithmetic could
    // make the large ones look small.
    const std::vector<std::pair<uint32_t, uint32_t>> sizes = {{0xFFFFFFFFu, 0xFFFFFFFFu}, {100000, 100000}, {1000, 2}};
    for (auto [w, h] : sizes) {
        TiffBuilder b;
        b.Image(1, 1, 3, 8, 2, {1, 2, 3});
        b.Long(256, {w}).Long(257, {h});
        // The strip holds 3 bytes, so these files also have too little data for their size. The
        // expected message shows that the budget is checked first.
        EXPECT_TRUE(LoadError(b.Build(), &small).starts_with("Image trop grande")) << w << "x" << h;
    }
    // A huge row of samples: 65535 samples of 65535 bits per pixel.
    TiffBuilder b;
    b.Image(1, 1, 1, 8, 1, {1});
    // Thirty pixels are within maxPixels, so the byte limit has to refuse this one. 65535 * 65535
    // still fits in 32 unsigned bits, but times 30 it is about 129 thousand million bits, so the
    // row size needs wider arithmetic.
    b.Short(277, {65535}).Short(258, {65535}).Long(256, {30});
    EXPECT_TRUE(LoadError(b.Build(), &small).starts_with("Image trop grande"));
}

TEST(TIFFGraphic, RandomDamageNeverCrashes) {
    TiffBuilder b;
    Bytes strip;
    for (int i = 0; i < 48; ++i) strip.push_back(static_cast<uint8_t>(i * 7));
    b.Image(4, 4, 3, 8, 2, strip);
    b.Short(317, {2});
    const Bytes good = b.Build();
    // A fixed seed makes the same damage on each run, so a failing round can be repeated. The
    // unsigned arithmetic wraps by definition, and the higher bits are used because the low bits
    // of such a generator repeat quickly.
    uint32_t seed = 1;
    // Damage can land in the width or height, so the budget keeps each round to at most 65536
    // pixels and the 3000 rounds quick.
    TDecodeBudget budget;
    budget.maxPixels = 1 << 16;
    budget.maxBytes = 1 << 22;
    for (int round = 0; round < 3000; ++round) {
        Bytes f = good;
        for (int k = 0; k < 3; ++k) {
            seed = seed * 1103515245u + 12345u;
            f[(seed >> 8) % f.size()] = static_cast<uint8_t>(seed >> 24);
        }
        // The message is ignored, since a damaged file may load or fail in many ways. What counts
        // is that the call returns; running this under a memory checker makes it stricter.
        LoadError(f, &budget);
    }
}

}  // namespace

namespace {

// The differenced rows of PredictorOnEightBitRgb..., and what they show.
const Bytes kRgbRows = {10, 20, 30, 250, 10, 5, 10, 0, 0, 1, 2, 3, 1, 1, 1, 255, 255, 255};
const Bytes kRgbShown[2] = {{30, 20, 10, 35, 30, 4, 35, 30, 14}, {3, 2, 1, 4, 3, 2, 3, 2, 1}};

TEST(TIFFGraphic, DeflateStripsWithAndWithoutDifferencing) {
    struct Case {
        const char* desc;
        uint32_t compression, predictor;
        bool stripPerRow;
        Bytes after;  // bytes after the stream's end, inside the byte count
    };
    const Case cases[] = {
        {"Deflate, differencing, one strip", 8, 2, false, {}},
        {"older Deflate number, differencing, a strip per row", 32946, 2, true, {}},
        {"Deflate, no predictor", 8, 1, false, {}},
        {"Deflate, bytes after the stream's end", 8, 2, true, {0xDE, 0xAD, 0xBE, 0xEF}},
    };
    for (const auto& c : cases) {
        TiffBuilder b;
        b.Image(3, 2, 3, 8, 2, {});
        auto strip = [&](Bytes raw) {
            Bytes z = Zlib(raw);
            // The bytes after the stream are inside the strip's byte count, so the reader must
            // stop where the zlib stream ends and not take what follows for samples or for damage.
            z.insert(z.end(), c.after.begin(), c.after.end());
            return std::pair{b.Blob(z), static_cast<uint32_t>(z.size())};
        };
        if (c.stripPerRow) {
            auto [a, an] = strip(Bytes(kRgbRows.begin(), kRgbRows.begin() + 9));
            auto [d, dn] = strip(Bytes(kRgbRows.begin() + 9, kRgbRows.end()));
            b.Long(273, {a, d}).Long(279, {an, dn}).Short(278, {1});
        } else {
            auto [a, an] = strip(kRgbRows);
            b.Long(273, {a}).Long(279, {an});
        }
        b.Short(259, {c.compression}).Short(317, {c.predictor});
        TTIFFGraphic g = Load(b.Build());
        if (c.predictor == 2) {
            EXPECT_EQ(kRgbShown[0], RowOf(g, 0, 9)) << c.desc;
            EXPECT_EQ(kRgbShown[1], RowOf(g, 1, 9)) << c.desc;
        } else {
            // Without the predictor the stored differences are shown as they are, only blue first:
            // 250, 10, 5 becomes 5, 10, 250.
            EXPECT_EQ(Bytes({30, 20, 10, 5, 10, 250, 0, 0, 10}), RowOf(g, 0, 9)) << c.desc;
        }
    }
    // Sixteen-bit samples, big-endian, differenced on whole samples.
    TiffBuilder b(true);
    const Bytes z = Zlib({0x00, 0xF0, 0x00, 0x20, 0x01, 0x00});
    b.Image(3, 1, 1, 16, 1, z).Short(259, {8}).Short(317, {2});
    EXPECT_EQ(Bytes({0x00, 0x01, 0x02}), RowOf(Load(b.Build()), 0, 3));
}

TEST(TIFFGraphic, DeflateStripCutShortOrDamaged) {
    // 64 x 64 grey of samples that hardly compress, so that a cut keeps
    // about its proportion of the rows.
    Bytes raw;
    uint32_t seed = 1;
    for (int i = 0; i < 4096; ++i) raw.push_back(static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24));
    const Bytes z = Zlib(raw);
    // The count is given apart from the stream so that it can claim more bytes than the file
    // holds, as the second case below needs.
    auto file = [](const Bytes& stream, uint32_t count) {
        TiffBuilder b;
        b.Image(64, 64, 1, 8, 1, stream).Short(259, {8}).Long(279, {count});
        return b.Build();
    };
    // Cut at half its bytes, the strip shows its first rows and white after.
    {
        // About half the rows survive, so only the first and last are compared. Where exactly the
        // data stops depends on how zlib packed it.
        const Bytes half(z.begin(), z.begin() + static_cast<long>(z.size() / 2));
        TTIFFGraphic g = Load(file(half, static_cast<uint32_t>(half.size())));
        EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 64), RowOf(g, 0, 64));
        EXPECT_EQ(Bytes(64, 255), RowOf(g, 63, 64));
    }
    // The file ends inside the strip, which its byte count says is whole.
    {
        // Built with an empty strip and the full count, then pointed at the end of the file, where
        // only a third of the stream is appended. Here the file ends before the count does; in the
        // block above the count itself was short.
        Bytes cut = file({}, static_cast<uint32_t>(z.size()));
        PatchField(cut, 273, static_cast<uint32_t>(cut.size()));
        cut.insert(cut.end(), z.begin(), z.begin() + static_cast<long>(z.size() / 3));
        TTIFFGraphic g = Load(cut);
        EXPECT_EQ(Bytes(raw.begin(), raw.begin() + 64), RowOf(g, 0, 64));
        EXPECT_EQ(Bytes(64, 255), RowOf(g, 63, 64));
    }
    const std::string damaged = "TIFF : données Deflate endommagées.";
    Bytes badHeader = z;
    badHeader[0] ^= 0x01;  // the header's check fails
    // 0x78 0x9C is a valid header, 0x789C being a multiple of 31, so the failure comes from the
    // first block: the low three bits of 0xFF say last block, type 3.
    Bytes badBlock = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};  // a block of the reserved type
    Bytes badDistance = z;
    for (size_t i = 20; i < 60; ++i) badDistance[i] = 0xFF;
    for (const Bytes& bad : {badHeader, badBlock}) EXPECT_EQ(damaged, LoadError(file(bad, static_cast<uint32_t>(bad.size()))));
    const std::string got = LoadError(file(badDistance, static_cast<uint32_t>(badDistance.size())));
    // Either result is accepted, because the effect of the overwritten bytes depends on the
    // packing: in a stored block they are just other samples, in a coded one they can make the
    // stream invalid.
    EXPECT_TRUE(got == damaged || got.empty()) << got;
}

// A file of several directories, one a page: page i is a 1 x 1 grey picture
// of value 10 * (i + 1) (page `rgbPage` a 2 x 1 RGB one). next[i]: the page
// directory i points to next, -1 for none (the end), -2 beyond the file,
// -3 to a directory cut short; by default each to the one after it.
Bytes Pages(int count, std::vector<int> next = {}, int rgbPage = -1, int turnedPage = -1) {
    // The default chain links each page to the next and ends with -1. Page values are 10 * (i + 1)
    // in one byte, so they stay distinct and unwrapped up to 25 pages.
    if (next.empty())
        for (int i = 0; i < count; ++i) next.push_back(i + 1 < count ? i + 1 : -1);
    Bytes file;
    std::vector<uint32_t> dirs, nextFields;
    for (int i = 0; i < count; ++i) {
        if (file.size() & 1) file.push_back(0);
        // Offsets count from the start of the whole file, so a later page is built as if it
        // already stood where it will be appended. The padding above must come first, as it moves
        // that place and keeps it even.
        TiffBuilder b(false, i == 0 ? 8 : static_cast<uint32_t>(file.size()));
        if (i == rgbPage) b.Image(2, 1, 3, 8, 2, {1, 2, 3, 4, 5, 6});
        else b.Image(1, 1, 1, 8, 1, {static_cast<uint8_t>(10 * (i + 1))});
        if (i == turnedPage) b.Short(274, {6});
        dirs.push_back(b.DirectoryOffset());
        nextFields.push_back(b.NextFieldOffset());
        const Bytes part = b.Build();
        file.insert(file.end(), part.begin(), part.end());
    }
    const uint32_t cutDirectory = static_cast<uint32_t>(file.size());
    file.insert(file.end(), {0x20, 0x00, 1, 1});  // claims 32 entries, has none
    // The links are written only once all pages are in place, since a page may point to a later
    // one whose directory offset was not known when it was built.
    for (int i = 0; i < count; ++i) {
        const uint32_t to = next[static_cast<size_t>(i)] >= 0 ? dirs[static_cast<size_t>(next[static_cast<size_t>(i)])]
                            : next[static_cast<size_t>(i)] == -2 ? 0x7FFFFF00u
                            : next[static_cast<size_t>(i)] == -3 ? cutDirectory
                                                                 : 0;
        for (int k = 0; k < 4; ++k) file[nextFields[static_cast<size_t>(i)] + k] = static_cast<uint8_t>(to >> (8 * k));
    }
    return file;
}

TTIFFGraphic LoadPage(const Bytes& file, int page) {
    TTIFFGraphic g;
    // The page, counted from 0, must be chosen before the load, because the load is what picks the
    // directory.
    g.SetPage(page);
    TSpanStream s(file);
    g.LoadFromStream(s);
    return g;
}

std::string PageError(const Bytes& file, int page) {
    try {
        LoadPage(file, page);
    } catch (const Exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(TIFFGraphic, PagesOfTheDirectoryChain) {
    struct Case {
        const char* desc;
        Bytes file;
        int pages;
    };
    // With {1, 0} the chain runs 0, 1, 0 and would never end unless the reader noticed a directory
    // it had already visited. A next directory that can't be read ends the chain in the same quiet
    // way, so the pages before it stay readable.
    const Case cases[] = {
        {"one directory", Pages(1), 1},
        {"three directories", Pages(3), 3},
        {"a chain back to the first", Pages(2, {1, 0}), 2},
        {"a chain back to itself", Pages(2, {1, 1}), 2},
        {"a first directory pointing at itself", Pages(1, {0}), 1},
        {"a next directory beyond the file", Pages(2, {1, -2}), 2},
        {"a next directory cut short", Pages(2, {1, -3}), 2},
    };
    for (const auto& c : cases) {
        for (int p = 0; p < c.pages; ++p) {
            TTIFFGraphic g = LoadPage(c.file, p);
            EXPECT_EQ(c.pages, g.PageCount()) << c.desc;
            EXPECT_EQ(p, g.Page()) << c.desc;
            EXPECT_EQ(10 * (p + 1), g.ScanLine(0)[0]) << c.desc << ", page " << p + 1;
        }
        // The message counts pages from 1 while SetPage counts from 0: asking a two-page file for
        // index 2 is reported as page 3 of 2.
        EXPECT_EQ("L'image n'a pas de page " + std::to_string(c.pages + 1) + " : elle en compte " +
                      std::to_string(c.pages),
                  PageError(c.file, c.pages))
            << c.desc;
    }
}

TEST(TIFFGraphic, EachPageIsReadOnItsOwnTags) {
    // Page 1 is the 2 x 1 RGB picture and page 2 carries orientation 6, so size, pixel format and
    // orientation taken from the first directory would each be noticed.
    const Bytes file = Pages(3, {}, 1, 2);
    TTIFFGraphic first = LoadPage(file, 0);
    EXPECT_EQ(1, first.Width());
    EXPECT_EQ(pf8bit, first.PixelFormat());
    TTIFFGraphic rgb = LoadPage(file, 1);
    EXPECT_EQ(2, rgb.Width());
    EXPECT_EQ(pf24bit, rgb.PixelFormat());
    EXPECT_EQ(Bytes({3, 2, 1, 6, 5, 4}), RowOf(rgb, 0, 6));
    // The orientation is the page's own, and the holder is told to look no
    // further (the first directory's tags are not this page's).
    EXPECT_EQ(1, first.Metadata().Orientation);
    EXPECT_EQ(6, LoadPage(file, 2).Metadata().Orientation);
    EXPECT_TRUE(LoadPage(file, 2).Metadata().FromReader);

    // A later page gets the budget the first one gets.
    TiffBuilder a;
    a.Image(1, 1, 1, 8, 1, {1});
    const Bytes one = a.Build();
    Bytes two = one;
    if (two.size() & 1) two.push_back(0);
    TiffBuilder b(false, static_cast<uint32_t>(two.size()));
    b.Image(1, 1, 1, 8, 1, {1}).Long(256, {100000}).Long(257, {100000});
    const Bytes part = b.Build();
    two.insert(two.end(), part.begin(), part.end());
    // The second page's builder was given its place in the joined file, so its directory offset
    // can be written into the first page's next field unchanged.
    const uint32_t to = b.DirectoryOffset();
    const uint32_t field = a.NextFieldOffset();
    for (int k = 0; k < 4; ++k) two[field + k] = static_cast<uint8_t>(to >> (8 * k));
    TDecodeBudget small;
    small.maxPixels = 1000;
    TTIFFGraphic g;
    // The first page is 1 x 1 and fits the 1000 pixels, so a refusal can come only from the 100000
    // x 100000 of the second. The budget and the page are both set before loading.
    g.SetBudget(small);
    g.SetPage(1);
    TSpanStream s(two);
    try {
        g.LoadFromStream(s);
        ADD_FAILURE() << "a page beyond the budget was read";
    } catch (const EPictureTooLarge& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Image trop grande")) << e.what();
    }
}

}  // namespace

namespace {

TEST(TIFFGraphic, JpegStreamsThatDoNotFitThePictureAreRefused) {
    const Bytes tiles = testing_support::ReadFileBytes(testing_support::DataPath("tiff/jpeg-rgb-tiles.tif"));
    {
        // The untouched file must load first; otherwise the errors expected below might come from
        // the file itself and not from the patched tags.
        TTIFFGraphic g = Load(tiles);
        EXPECT_EQ(pf24bit, g.PixelFormat());
        EXPECT_EQ(70, g.Width());
    }
    // Tiles said to be half as wide as their streams are.
    Bytes narrow = tiles;
    // Only the tag changes; the streams inside still describe 32 x 32 pixels. Each stream must be
    // checked against the directory, or its rows would be wider than the place meant for them.
    PatchField(narrow, 322, 16);
    EXPECT_EQ("TIFF : un flux JPEG ne correspond pas à sa bande (32 x 32 pixels, composantes : 3 ; attendu : 16 pixels "
              "de large, 32 lignes au plus, composantes : 3).",
              LoadError(narrow));
    // Photometric grey over three-component streams.
    Bytes grey = tiles;
    // Both tags change together, so the directory describes an ordinary grey picture and the
    // mismatch can be found only in the streams.
    PatchField(grey, 262, 1);
    PatchField(grey, 277, 1);
    EXPECT_EQ("TIFF : un flux JPEG ne correspond pas à sa bande (32 x 32 pixels, composantes : 3 ; attendu : 32 pixels "
              "de large, 32 lignes au plus, composantes : 1).",
              LoadError(grey));
    // Tables that are not JPEG data: libjpeg's own message.
    Bytes tables = tiles;
    // Offset 0 makes the tables start at the TIFF header, whose first bytes are not a JPEG start
    // marker. Only the beginning of the message is compared, since the rest is libjpeg's.
    PatchField(tables, 347, 0);
    EXPECT_TRUE(LoadError(tables).starts_with("Erreur JPEG #")) << LoadError(tables);
}

}  // namespace

namespace {

TEST(TIFFGraphic, TheProfileIsTheDirectorysOwnAndOneCutShortIsIgnored) {
    std::vector<uint32_t> profile;
    // The 40 values end at 117 and so fit in bytes. Forty bytes are too many for the entry's own
    // field, which therefore holds an offset that can be patched below.
    for (uint32_t i = 0; i < 40; ++i) profile.push_back(i * 3);
    TiffBuilder b;
    b.Image(1, 1, 1, 8, 1, {9}).Tag(34675, 1, profile);
    Bytes file = b.Build();
    TTIFFGraphic g = Load(file);
    EXPECT_EQ(Bytes(profile.begin(), profile.end()), g.Metadata().IccProfile);
    EXPECT_TRUE(g.Metadata().FromReader);
    // The profile said to run past the end of the file.
    PatchField(file, 34675, static_cast<uint32_t>(file.size() - 20));
    TTIFFGraphic cut = Load(file);
    // Only 20 of the 40 bytes are left at the new offset. The profile is dropped whole, not kept
    // in part, and the picture still loads, as its pixels don't depend on it.
    EXPECT_TRUE(cut.Metadata().IccProfile.empty());
    EXPECT_EQ(9, cut.ScanLine(0)[0]);
}

}  // namespace
