/*
 * Builds Photoshop files in memory and checks what TPSDGraphic makes of them: row bytes, palette,
 * profile and error text. A test lays out the planes one after another, has Raw put the
 * compression word before them or writes that word and the PackBits data by hand, and passes the
 * result to Psd, which adds the header and the sections. Load or LoadError then runs the reader,
 * and Row copies the pixel bytes to compare. HeaderCheck instead calls CheckPSDHeader directly on
 * a filled header.
 */
#include "pictures/PSDGraphic.h"

#include <gtest/gtest.h>

#include "support/ReaderTest.h"

#include <string>
#include <vector>

#include "pictures/ColorConversion.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
// High half first, which makes the number big-endian; Put16 keeps only the low 16 bits of what it
// gets.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
}

// A Photoshop file with empty sections and the given image data (compression
// word included by the caller).
Bytes Psd(uint16_t channels, uint32_t w, uint32_t h, uint16_t depth, uint16_t mode, const Bytes& imageData,
          const Bytes& modeData = {}, const Bytes& resources = {'j', 'u', 'n', 'k'}) {
    Bytes f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Put16(f, channels);
    // Height comes before width in the file, the reverse of this function's parameters.
    Put32(f, h);
    Put32(f, w);
    Put16(f, depth);
    Put16(f, mode);
    Put32(f, static_cast<uint32_t>(modeData.size()));
    f.insert(f.end(), modeData.begin(), modeData.end());
    // Sections are preceded by their length, so a reader can step over contents it does not
    // understand. The default four bytes are no valid resource block, and pictures carrying them
    // are still expected to load.
    Put32(f, static_cast<uint32_t>(resources.size()));
    f.insert(f.end(), resources.begin(), resources.end());
    Put32(f, 0);
    f.insert(f.end(), imageData.begin(), imageData.end());
    return f;
}

Bytes Raw(const Bytes& planes) {
    Bytes d = {0, 0};
    d.insert(d.end(), planes.begin(), planes.end());
    return d;
}

TPSDGraphic Load(const Bytes& f) { return testing_support::LoadPicture<TPSDGraphic>(f); }
std::string LoadError(const Bytes& f, const TDecodeBudget* budget = nullptr) {
    return testing_support::LoadErrorOf<TPSDGraphic>(f, budget, "");
}

Bytes Row(const TPSDGraphic& g, int y, size_t n) {
    auto l = g.ScanLine(y);
    return Bytes(l.begin(), l.begin() + static_cast<long>(n));
}

TEST(PSDGraphic, ColourModes) {
    {
        SCOPED_TRACE("CMYK stored as 255 is white");
        TPSDGraphic g = Load(Psd(4, 2, 1, 8, 4, Raw(Bytes(8, 255))));
        EXPECT_EQ(pf24bit, g.PixelFormat());
        EXPECT_EQ(Bytes(6, 255), Row(g, 0, 6));
    }
    {
        SCOPED_TRACE("CMYK inverted before the conversion");
        // The file stores 255 minus the ink, so full cyan with 128 of black is stored as 0, 255,
        // 255, 127.
        TPSDGraphic g = Load(Psd(4, 1, 1, 8, 4, Raw({255 - 255, 255, 255, 255 - 128})));
        TBGR p = CMYKToBGR8(255, 0, 0, 128);
        EXPECT_EQ(Bytes({p.Blue, p.Green, p.Red}), Row(g, 0, 3));
    }
    {
        SCOPED_TRACE("Lab with a and b of 128 is grey");
        // The planes follow one another: two bytes of lightness, two of a, two of b. The second
        // pixel has full lightness and must be pure white; the first is only held to a range.
        TPSDGraphic g = Load(Psd(3, 2, 1, 8, 9, Raw({128, 255, 128, 128, 128, 128})));
        Bytes row = Row(g, 0, 6);
        EXPECT_EQ(row[0], row[1]);
        EXPECT_EQ(row[1], row[2]);
        EXPECT_EQ(Bytes({255, 255, 255}), Bytes(row.begin() + 3, row.end()));
        EXPECT_GT(row[0], 20);
        EXPECT_LT(row[0], 100);
    }
    {
        SCOPED_TRACE("16-bit Lab uses the high bytes");
        TPSDGraphic g16 = Load(Psd(3, 1, 1, 16, 9, Raw({128, 7, 0x80, 9, 0x80, 1})));
        TPSDGraphic g8 = Load(Psd(3, 1, 1, 8, 9, Raw({128, 0x80, 0x80})));
        EXPECT_EQ(Row(g8, 0, 3), Row(g16, 0, 3));
    }
    {
        SCOPED_TRACE("16-bit raw RGB shows the high bytes; alpha ignored");
        TPSDGraphic g = Load(Psd(4, 1, 1, 16, 3, Raw({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0})));
        EXPECT_EQ(Bytes({0x9A, 0x56, 0x12}), Row(g, 0, 3));
    }
    {
        SCOPED_TRACE("bitmap: 0 is white");
        TPSDGraphic g = Load(Psd(1, 8, 1, 1, 0, Raw({0x0F})));
        EXPECT_EQ(pf1bit, g.PixelFormat());
        EXPECT_EQ(0xFFFFFFu, g.PixelColor(0, 0));
        EXPECT_EQ(0u, g.PixelColor(7, 0));
    }
    {
        SCOPED_TRACE("duotone shows its first channel in grey");
        TPSDGraphic g = Load(Psd(2, 2, 1, 8, 8, Raw({10, 20, 99, 99})));
        EXPECT_EQ(pf8bit, g.PixelFormat());
        EXPECT_EQ(Bytes({10, 20}), Row(g, 0, 2));
        EXPECT_EQ((TPaletteEntry{20, 20, 20}), g.PaletteEntries()[20]);
    }
    {
        SCOPED_TRACE("indexed colour table");
        // The table is 256 reds, then 256 greens, then 256 blues, not triples, so colour 5 lies at
        // 5, 261 and 517.
        Bytes table(768, 0);
        table[5] = 11, table[256 + 5] = 22, table[512 + 5] = 33;
        TPSDGraphic g = Load(Psd(1, 1, 1, 8, 2, Raw({5}), table));
        EXPECT_EQ((TPaletteEntry{11, 22, 33}), g.PaletteEntries()[5]);
    }
    {
        SCOPED_TRACE("RGB with fewer channels than it needs does not read past them");
        // The single channel is taken as red and the missing green and blue read as 0, so sample 1
        // is stored as 0, 0, 1.
        TPSDGraphic g = Load(Psd(1, 2, 1, 8, 3, Raw({1, 2})));
        EXPECT_EQ(Bytes({0, 0, 1, 0, 0, 2}), Row(g, 0, 6));
    }
}

// The embedded profile comes from the image resources in the reader's own
// pass (an odd-sized resource is padded), after another resource.
TEST(PSDGraphic, ProfileResourceIsReadInTheSamePass) {
    Bytes profile(301);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7);
    Bytes resources;
    auto resource = [&](unsigned id, const Bytes& data) {
        resources.insert(resources.end(), {'8', 'B', 'I', 'M'});
        Put16(resources, id);
        resources.insert(resources.end(), {0, 0});  // empty name, padded
        Put32(resources, static_cast<uint32_t>(data.size()));
        resources.insert(resources.end(), data.begin(), data.end());
        if (data.size() & 1) resources.push_back(0);
    };
    // The 17 bytes are followed by one byte of padding that the size does not count. A reader that
    // missed it would look for the next signature one byte early and not find the profile.
    resource(1005, Bytes(17, 1));
    resource(1039, profile);
    const TPSDGraphic g = Load(Psd(1, 2, 1, 8, 1, Raw({10, 20}), {}, resources));
    EXPECT_EQ(g.Metadata().IccProfile, profile);
    EXPECT_TRUE(g.Metadata().FromReader);
    EXPECT_EQ(Row(g, 0, 2), (Bytes{10, 20}));
    // Resources that claim more than their section: the picture, no profile.
    Bytes cut = resources;
    // Byte 10 belongs to the first block's size, which starts at offset 8 after signature, id and
    // name. It turns 17 into 0x7F11 = 32529, while the whole section has 344 bytes.
    cut[10] = 0x7F;
    const TPSDGraphic h = Load(Psd(1, 2, 1, 8, 1, Raw({10, 20}), {}, cut));
    EXPECT_TRUE(h.Metadata().IccProfile.empty());
    EXPECT_EQ(Row(h, 0, 2), (Bytes{10, 20}));
}

TEST(PSDGraphic, PackBits) {
    // 2 x 2 RGB: row counts for 3 channels x 2 rows, then the packets.
    Bytes d = {0, 1};
    // A packet byte above 128 repeats the next byte 257 minus itself times, so 0xFF repeats it
    // twice and fills a row of 2. Rows are stored plane by plane: red is 1 and 2, green 3 and 4,
    // blue 5 and 6.
    for (int i = 0; i < 6; ++i) Put16(d, 2);
    for (uint8_t v : {1, 2, 3, 4, 5, 6}) d.insert(d.end(), {0xFF, v});
    TPSDGraphic g = Load(Psd(3, 2, 2, 8, 3, d));
    EXPECT_EQ(Bytes({5, 3, 1, 5, 3, 1}), Row(g, 0, 6));
    EXPECT_EQ(Bytes({6, 4, 2, 6, 4, 2}), Row(g, 1, 6));

    // Grey rows decode straight into their scan lines, each by its own count.
    Bytes gd = {0, 1};
    Put16(gd, 3);
    Put16(gd, 2);
    // Packet byte 1 copies two bytes, 7 and 8, which uses up the first row's count of 3 and leaves
    // two pixels expected as 255. The second row must start after those 3 bytes, where 0xFD
    // repeats 9 four times.
    gd.insert(gd.end(), {1, 7, 8, 0xFD, 9});
    TPSDGraphic grey = Load(Psd(1, 4, 2, 8, 1, gd));
    EXPECT_EQ(Bytes({7, 8, 255, 255}), Row(grey, 0, 4));
    EXPECT_EQ(Bytes({9, 9, 9, 9}), Row(grey, 1, 4));

    // 16-bit PackBits: the counts are bytes of packed data.
    Bytes d16 = {0, 1};
    for (int i = 0; i < 3; ++i) Put16(d16, 3);
    // Two literal bytes make one 16-bit sample; the low byte 0x99 must not show.
    for (uint8_t v : {0x11, 0x22, 0x33}) d16.insert(d16.end(), {1, v, 0x99});
    TPSDGraphic g16 = Load(Psd(3, 1, 1, 16, 3, d16));
    EXPECT_EQ(Bytes({0x33, 0x22, 0x11}), Row(g16, 0, 3));
}

TEST(PSDGraphic, HeaderCheck) {
    struct {
        const char* desc;
        uint16_t mode, depth;
        bool ok;
    } cases[] = {
        {"bitmap at 1 bit", 0, 1, true},   {"bitmap at 8 bits", 0, 8, false}, {"grey at 8 bits", 1, 8, true},
        {"grey at 16 bits", 1, 16, true},  {"RGB at 8 bits", 3, 8, true},     {"RGB at 4 bits", 3, 4, false},
        {"CMYK at 1 bit", 4, 1, false},    {"Lab at 16 bits", 9, 16, true},   {"Lab at 0 bits", 9, 0, false},
    };
    for (const auto& c : cases) {
        TPSDHeader h;
        h.signatureOk = true;
        h.channels = 3;
        h.width = h.height = 4;
        h.mode = c.mode;
        h.depth = c.depth;
        EXPECT_EQ(CheckPSDHeader(h) == nullptr, c.ok) << c.desc;
    }
    // Mode and depth are acceptable here, so the refusal has to come from the fields left at their
    // defaults.
    TPSDHeader bad;
    bad.mode = 3;
    bad.depth = 8;
    EXPECT_NE(CheckPSDHeader(bad), nullptr);
}

TEST(PSDGraphic, OnlyThePlanesShownAreDecoded) {
    // RGB with 56 channels, PackBits: the three colour planes hold data, the
    // 53 extra channels' rows claim bytes the file does not hold.
    Bytes d = {0, 1};
    for (int c = 0; c < 56; ++c) Put16(d, c < 3 ? 2 : 60000);
    for (int c = 0; c < 3; ++c) d.insert(d.end(), {0xFF, static_cast<uint8_t>(50 * (c + 1))});
    TPSDGraphic g = Load(Psd(56, 2, 1, 8, 3, d));
    EXPECT_EQ(g.PixelColor(1, 0), RGBColor(50, 100, 150));
}

TEST(PSDGraphic, Errors) {
    const std::string readError = "Erreur de lecture du flux";
    Bytes bad = Psd(1, 1, 1, 8, 1, Raw({1}));
    bad[0] = '7';
    EXPECT_EQ("Not a valid psd file.", LoadError(bad));
    Bytes good = Psd(3, 4, 4, 8, 3, Raw(Bytes(48, 1)));
    // The cuts fall inside the header, just before the resource length, inside the length after
    // the resources, and one byte short of the last sample.
    for (size_t cut : {size_t{10}, size_t{30}, size_t{40}, good.size() - 1}) {
        Bytes f(good.begin(), good.begin() + static_cast<long>(cut));
        EXPECT_EQ(readError, LoadError(f)) << "cut at " << cut;
    }
    // Row counts that claim more packed data than the file holds.
    Bytes d = {0, 1};
    for (int i = 0; i < 3; ++i) Put16(d, 60000);
    EXPECT_EQ(readError, LoadError(Psd(3, 1, 1, 8, 3, d)));
    EXPECT_EQ(readError, LoadError(Psd(1, 1, 1, 8, 1, d)));
    // A header of 30000 x 30000 with 56 channels is refused before its planes are allocated.
    TDecodeBudget budget;
    budget.maxPixels = 1 << 20;
    budget.maxBytes = 1 << 24;
    EXPECT_TRUE(LoadError(Psd(56, 30000, 30000, 16, 3, Raw({})), &budget).starts_with("Image trop grande"));
    // 1,000,000 pixels stay below the limit of 1,048,576. All 56 planes at 16 bits would take
    // 112,000,000 bytes, above maxBytes, so getting the read error shows that the budget is not
    // charged for them all.
    EXPECT_EQ(readError, LoadError(Psd(56, 1000, 1000, 16, 3, Raw({})), &budget));
    // Bitmap-mode rows of whole bytes per pixel would not fit its 1-bit scan
    // lines: such a file is refused, raw or packed.
    for (uint16_t depth : {0, 8, 16}) {
        // A row of 71 pixels takes 9 bytes at 1 bit but 71 at 8 bits. The 300 bytes cover even the
        // 284 that 16 bits would need, so the refusal cannot come from missing data.
        EXPECT_EQ("Not a valid psd file.", LoadError(Psd(1, 71, 2, depth, 0, Raw(Bytes(300, 0xFF))))) << depth;
        Bytes packed = {0, 1};
        for (int i = 0; i < 2; ++i) Put16(packed, 2);
        // 0x81 repeats 0xFF 128 times, more than the 71 pixels of a row.
        for (int i = 0; i < 2; ++i) packed.insert(packed.end(), {0x81, 0xFF});
        EXPECT_EQ("Not a valid psd file.", LoadError(Psd(1, 71, 2, depth, 0, packed))) << depth;
    }
    // Planes of less than a byte per sample: nothing to convert, and the Lab
    // rows would have run past the empty plane buffer.
    for (uint16_t mode : {3, 4, 9})
        for (uint16_t depth : {0, 1, 4})
            EXPECT_EQ("Not a valid psd file.", LoadError(Psd(3, 64, 4, depth, mode, Raw(Bytes(64, 7)))))
                << "mode " << mode << " depth " << depth;
}

}  // namespace
