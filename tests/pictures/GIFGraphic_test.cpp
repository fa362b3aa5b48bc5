/*
 * Builds small GIF files byte by byte and checks what TGIFGraphic makes of them: size, indices,
 * colours, or the message of the refusal. Gif writes the header and a global table of four
 * colours, then PutImage adds each image, its indices packed by LiteralLzw and split by
 * PutSubBlocks. Tests of broken input cut or overwrite such a file, or drop its trailer and append
 * bytes of their own. The header checks are also called directly, on structures filled by hand.
 */
#include "pictures/GIFGraphic.h"

#include <gtest/gtest.h>

#include "support/ReaderTest.h"

#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, as GIF stores its numbers: 300 becomes 0x2C, 0x01.
void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// LZW data that stores each index as a literal code: a clear code every two
// literals keeps the code width at its first value.
Bytes LiteralLzw(int codeSize, const Bytes& indices) {
    // Code size 2 gives 3-bit codes, with clear = 4 and end = 5. The first literal after a clear
    // adds no table entry and the second adds entry 6. Codes would widen only after entry 7, which
    // the next clear prevents.
    const int width = codeSize + 1;
    const uint32_t clear = 1u << codeSize;
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        // Codes fill the accumulator from the low bits up, so a code may straddle two bytes. Fewer
        // than 8 bits stay behind between calls.
        acc |= uint64_t{code} << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0) put(clear);
        put(indices[i]);
    }
    put(clear + 1);
    // The last byte is padded with zero bits at its high end.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// Data sub-blocks of at most `chunk` bytes, ended by a zero length.
void PutSubBlocks(Bytes& b, const Bytes& data, size_t chunk = 255) {
    // The length must fit one byte, so chunk may be 255 at most, and a chunk of 0 would never
    // advance. Empty data writes just the closing zero.
    for (size_t i = 0; i < data.size(); i += chunk) {
        const size_t n = std::min(chunk, data.size() - i);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
}

// One image to write. Width and height go into the descriptor as given and need not match the
// number of indices, which lets tests declare a zero or an oversized picture. Indices are in file
// order and must stay in 0 to 3: at code size 2, the values 4 and 5 are the clear and end codes.
struct GifImage {
    int width = 2;
    int height = 2;
    bool interlaced = false;
    std::vector<TPaletteEntry> local;  // 4 entries when present
    Bytes indices;
};

// Entry i is (base + i, i, 0), so a colour tells which entry it came from: with base 100, index 1
// is (101, 1, 0).
Bytes Palette4(uint8_t base) {
    Bytes p;
    for (int i = 0; i < 4; ++i) p.insert(p.end(), {static_cast<uint8_t>(base + i), static_cast<uint8_t>(i), 0});
    return p;
}

void PutImage(Bytes& b, const GifImage& img) {
    b.push_back(',');
    Put16(b, 0);
    Put16(b, 0);
    Put16(b, img.width);
    Put16(b, img.height);
    uint8_t flags = img.interlaced ? 0x40 : 0;
    // 0x80 announces a local table and the size code 1 means 2^(1+1) = 4 entries, so local must
    // hold exactly four or the bytes after it are misread.
    if (!img.local.empty()) flags |= 0x80 | 1;
    b.push_back(flags);
    for (const auto& e : img.local) b.insert(b.end(), {e.Red, e.Green, e.Blue});
    b.push_back(2);
    // Sub-blocks of 7 bytes make the reader join data across their borders: 16 indices take 25
    // codes, 75 bits, hence 10 bytes in blocks of 7 and 3.
    PutSubBlocks(b, LiteralLzw(2, img.indices), 7);
}

// Needs a signature of at least six characters. beforeImage goes in raw between the global table
// and the first image, the place for extensions and stray bytes.
Bytes Gif(int screenW, int screenH, const std::vector<GifImage>& images, const char* sig = "GIF89a",
          const Bytes& beforeImage = {}) {
    Bytes b(sig, sig + 6);
    Put16(b, screenW);
    Put16(b, screenH);
    b.insert(b.end(), {0x81, 0, 0});  // global table of 4 entries
    Bytes pal = Palette4(100);
    b.insert(b.end(), pal.begin(), pal.end());
    b.insert(b.end(), beforeImage.begin(), beforeImage.end());
    for (const auto& img : images) PutImage(b, img);
    b.push_back(';');
    return b;
}

TGIFGraphic Load(const Bytes& file) { return testing_support::LoadPicture<TGIFGraphic>(file); }
std::string LoadError(const Bytes& file) { return testing_support::LoadErrorOf<TGIFGraphic>(file); }

TEST(GIFGraphic, ReadsIndicesAndTheGlobalTable) {
    GifImage img;
    img.width = 3;
    img.indices = {0, 1, 2, 3, 2, 1};
    TGIFGraphic g = Load(Gif(3, 2, {img}));
    ASSERT_EQ(g.PixelFormat(), pf8bit);
    ASSERT_EQ(g.Width(), 3);
    ASSERT_EQ(g.Height(), 2);
    // The file holds four colours, yet the palette has 256 entries; those past the file's own are
    // black.
    ASSERT_EQ(g.PaletteEntries().size(), 256u);
    EXPECT_EQ(g.PaletteEntries()[4], (TPaletteEntry{0, 0, 0}));
    EXPECT_EQ(g.ScanLine(0)[1], 1);
    EXPECT_EQ(g.ScanLine(1)[0], 3);
    EXPECT_EQ(g.PixelColor(2, 1), RGBColor(101, 1, 0));
}

TEST(GIFGraphic, InterlacedRowsComeInFourPasses) {
    GifImage img;
    img.width = 1;
    img.height = 8;
    img.interlaced = true;
    img.indices = {0, 1, 2, 3, 0, 1, 2, 3};  // file order
    TGIFGraphic g = Load(Gif(1, 8, {img}));
    // The passes take rows 0, 8, ... then 4, 12, ... then 2, 6, ... then 1, 3, 5, ...; entry i is
    // the picture row that the file's row i belongs to.
    const int fileOrder[8] = {0, 4, 2, 6, 1, 3, 5, 7};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.ScanLine(fileOrder[i])[0], img.indices[i]) << "file row " << i;
}

TEST(GIFGraphic, LocalTableReplacesTheGlobalOne) {
    GifImage img;
    img.width = 1;
    img.height = 1;
    img.local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    // Index 2 is (7, 8, 9) in the local table but (102, 2, 0) in the global one, so the colour
    // shows which was used.
    img.indices = {2};
    TGIFGraphic g = Load(Gif(1, 1, {img}));
    EXPECT_EQ(g.PixelColor(0, 0), RGBColor(7, 8, 9));
}

TEST(GIFGraphic, FirstFrameOnlyAtItsOwnSize) {
    GifImage a;
    a.width = 2;
    a.height = 1;
    a.indices = {3, 2};
    GifImage b;
    b.width = 4;
    b.height = 4;
    b.indices = Bytes(16, 1);
    // The screen, 10 by 10, differs from both frames, so the size can only come from the first
    // image.
    TGIFGraphic g = Load(Gif(10, 10, {a, b}));
    EXPECT_EQ(g.Width(), 2);
    EXPECT_EQ(g.Height(), 1);
    EXPECT_EQ(g.ScanLine(0)[0], 3);
}

TEST(GIFGraphic, ZeroImageSizeTakesTheScreenSize) {
    GifImage img;
    img.width = 0;
    img.height = 0;
    img.indices = {1, 2, 3, 0, 1, 2};
    TGIFGraphic g = Load(Gif(3, 2, {img}));
    EXPECT_EQ(g.Width(), 3);
    EXPECT_EQ(g.Height(), 2);
    EXPECT_EQ(g.ScanLine(1)[2], 2);
}

// The second comment sub-block contains '!', the byte that starts an extension. Only a reader that
// follows the sub-block lengths gets past it.
TEST(GIFGraphic, ExtensionsAndStrayBytesAreSkipped) {
    // A graphic control extension with delay 0 (zero bytes in its data), a
    // comment in two sub-blocks, and a stray byte before the image.
    const Bytes blocks = {'!', 0xF9, 4, 0, 0, 0, 0, 0, '!', 0xFE, 2, 'h', 'i', 1, '!', 0, 0x00, 'x'};
    GifImage img;
    img.width = 1;
    img.height = 1;
    img.indices = {3};
    TGIFGraphic g = Load(Gif(1, 1, {img}, "GIF89a", blocks));
    EXPECT_EQ(g.ScanLine(0)[0], 3);
}

TEST(GIFGraphic, LowerCaseSignatureIsAcceptedAndOthersRefused) {
    GifImage img;
    img.width = 1;
    img.height = 1;
    img.indices = {1};
    EXPECT_EQ(Load(Gif(1, 1, {img}, "gif87a")).ScanLine(0)[0], 1);
    EXPECT_EQ(LoadError(Gif(1, 1, {img}, "GIT89a")), "Not a valid GIF file.");
}

// The screen size of 5 by 5 does not become the picture's size when there is no image, and the
// load raises no error.
TEST(GIFGraphic, OnlyATrailerGivesAnEmptyPicture) {
    TGIFGraphic g = Load(Gif(5, 5, {}));
    EXPECT_EQ(g.Width(), 0);
    EXPECT_EQ(g.Height(), 0);
}

TEST(GIFGraphic, TruncatedFiles) {
    GifImage img;
    img.width = 4;
    img.height = 4;
    img.indices = Bytes(16, 2);
    // The cuts below fall in the signature (3), the screen descriptor (9) and the colour table,
    // which spans bytes 13 to 24 (15 and 23).
    const Bytes full = Gif(4, 4, {img});
    // Short headers, tables and descriptors are read errors.
    for (size_t n : {3u, 9u, 15u, 23u})
        EXPECT_EQ(LoadError(Bytes(full.begin(), full.begin() + static_cast<long>(n))), "Erreur de lecture du flux") << n;
    // Short image data leaves the rows it does not reach white.
    const size_t dataStart = 6 + 7 + 12 + 10 + 1;
    // Six bytes past the code size are a sub-block length and five data bytes. Their 40 bits hold
    // thirteen whole codes, eight of them indices, which is enough for rows 0 and 1 but not for
    // row 3.
    TGIFGraphic g = Load(Bytes(full.begin(), full.begin() + static_cast<long>(dataStart + 6)));
    EXPECT_EQ(g.Width(), 4);
    EXPECT_EQ(g.ScanLine(0)[0], 2);
    EXPECT_NE(g.ScanLine(3)[3], 2);
}

TEST(GIFGraphic, BadCodesAndCodeSizes) {
    Bytes b = Gif(1, 1, {});
    b.pop_back();
    // 0x3C is 00111100 in binary: read from the low end in threes, 100 is the clear code 4 and 111
    // is code 7. After a clear the next free code is 6, so 7 can't be valid.
    b.insert(b.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x3C, 0x00, 0, ';'});  // clear, then code 7
    EXPECT_EQ(LoadError(b), "GIF LZW: invalid opcode.");
    Bytes c = Gif(1, 1, {});
    c.pop_back();
    // The byte after the descriptor flags is the code size, here 13; the decoder's own tests
    // already refuse 12.
    c.insert(c.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 13, 1, 0xFF, 0, ';'});
    EXPECT_EQ(LoadError(c), "GIF LZW: invalid code size.");
}

// The checks of the header and of the image descriptor on their own, each
// refusal with its exact message: the signature, then room for the screen
// descriptor and the colour tables (image data that falls short is no
// refusal).
TEST(GIFGraphic, HeaderChecksGiveEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        const char* signature;
        bool globalTable;
        int sizeCode;
        uint64_t dataBytes;  // after the signature
        const char* message;  // "": read on
    };
    // dataBytes counts the 7 bytes of the screen descriptor plus the table, 3 * 2^(code + 1)
    // bytes: 768 for size code 7 and 6 for size code 0. A wrong signature with no data after it
    // must still give the signature message, which fixes the order of the checks.
    const Case cases[] = {
        {"screen without a table", "GIF89a", false, 0, 7, ""},
        {"lower case, any version", "gif12x", false, 0, 7, ""},
        {"screen and a table of 256", "GIF87a", true, 7, 7 + 768, ""},
        {"wrong signature", "GIT89a", false, 0, 7, "Not a valid GIF file."},
        {"wrong signature, nothing after it", "PNG89a", true, 7, 0, "Not a valid GIF file."},
        {"screen descriptor cut short", "GIF89a", false, 0, 6, "Erreur de lecture du flux"},
        {"table of 256 a byte short", "GIF89a", true, 7, 7 + 767, "Erreur de lecture du flux"},
        {"table of 2 a byte short", "GIF89a", true, 0, 7 + 5, "Erreur de lecture du flux"},
    };
    for (const Case& c : cases) {
        TGIFHeader h;
        std::memcpy(h.signature, c.signature, 6);
        h.globalTable = c.globalTable;
        h.globalSizeCode = c.sizeCode;
        EXPECT_EQ(CheckGIFHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
    struct ImageCase {
        const char* desc;
        bool localTable;
        int sizeCode;
        uint64_t dataBytes;  // after the descriptor
        const char* message;
    };
    // One byte for the code size must follow the table, so a table of 4 needs 12 + 1 = 13 bytes.
    const ImageCase images[] = {
        {"code size without a table", false, 0, 1, ""},
        {"no code size", false, 0, 0, "Erreur de lecture du flux"},
        {"table of 4 and the code size", true, 1, 13, ""},
        {"table of 4 and no code size", true, 1, 12, "Erreur de lecture du flux"},
    };
    for (const ImageCase& c : images) {
        TGIFImageHeader h;
        h.width = h.height = 10;
        h.localTable = c.localTable;
        h.localSizeCode = c.sizeCode;
        EXPECT_EQ(CheckGIFImageHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
}

TEST(GIFGraphic, HeadersReadTheirFields) {
    GifImage img;
    // 300, like the screen's 640 and 480, needs both bytes of its field, so a swapped or dropped
    // byte would show.
    img.width = 300;
    img.height = 2;
    img.interlaced = true;
    img.local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    img.indices = Bytes(600, 1);
    const Bytes f = Gif(640, 480, {img}, "gif87a");
    const TGIFHeader h = ReadGIFHeader(TByteReader(std::span(f).first(kGIFHeaderSize)));
    EXPECT_EQ(std::string(h.signature, 6), "gif87a");
    EXPECT_EQ(h.screenWidth, 640);
    EXPECT_EQ(h.screenHeight, 480);
    EXPECT_TRUE(h.globalTable);
    EXPECT_EQ(h.GlobalTableBytes(), 12);
    // The image header reader starts after the ',' and so must its span: header, 12 table bytes,
    // then one separator.
    const size_t descriptor = kGIFHeaderSize + 12 + 1;  // after the separator
    const TGIFImageHeader i = ReadGIFImageHeader(TByteReader(std::span(f).subspan(descriptor, kGIFImageHeaderSize)));
    EXPECT_EQ(i.width, 300);
    EXPECT_EQ(i.height, 2);
    EXPECT_TRUE(i.interlaced);
    EXPECT_EQ(i.LocalTableBytes(), 12);
}

TEST(GIFGraphic, SizeGoesThroughTheBudget) {
    GifImage img;
    img.width = 5000;
    img.height = 5000;
    img.indices = {1};
    TGIFGraphic g;
    // The image declares 25 million pixels against a first limit of 1,000,000, while its data
    // holds a single index. The refusal thus rests on the declared size, and it has its own
    // exception type.
    g.SetBudget({1000000, 1u << 30});
    Bytes file = Gif(1, 1, {img});
    TMemoryStream s(file);
    EXPECT_THROW(g.LoadFromStream(s), EPictureTooLarge);
}

// The platform GIF kind serves gif files in the program, so this reader is
// not reached by the corpus replay: damaged copies of a file are tried here.
TEST(GIFGraphic, DamagedCopiesGiveAPictureOrANamedError) {
    GifImage a;
    a.width = 5;
    a.height = 9;
    a.interlaced = true;
    a.local = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    for (int i = 0; i < 45; ++i) a.indices.push_back(static_cast<uint8_t>(i % 4));
    GifImage b = a;
    b.interlaced = false;
    const Bytes file = Gif(5, 9, {a, b}, "GIF89a", {'!', 0xF9, 4, 0, 0, 0, 0, 0});
    std::mt19937 rng(99);
    // The first 40 rounds cut the file to m/40 of its length, starting from an empty one; the
    // others overwrite one to four bytes. The fixed seed repeats the same damage on each run, so a
    // failing round can be reproduced.
    for (int m = 0; m < 400; ++m) {
        Bytes mut = file;
        if (m < 40) mut.resize(file.size() * static_cast<size_t>(m) / 40);
        else
            for (int e = 0; e < 1 + m % 4; ++e) mut[rng() % mut.size()] = static_cast<uint8_t>(rng());
        // Either outcome passes, but only the program's Exception is caught: another type would
        // escape and fail the test. 65535 is the most a 16-bit width field can declare.
        try {
            TGIFGraphic g = Load(mut);
            EXPECT_LE(g.Width(), 65535);
        } catch (const Exception&) {
        }
    }
}

}  // namespace
