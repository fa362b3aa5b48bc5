/*
 * PNG files are composed chunk by chunk in memory, many of them damaged on purpose, and read back
 * to check the error message or the pixels. Load lets errors through, LoadError turns them into
 * text, and LoadOnWhite asks for the variant without alpha planes. The tests move from header and
 * chunk errors through size limits, gamma, sample placement, blending on white and interlacing to
 * random damage and files that stop early. Expected values come from arithmetic, from the raw rows
 * a file was made of, or from a second file that must show the same picture.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGChunkPLTE.h"
#include "pictures/PNGChunkgAMA.h"
#include "pictures/PNGChunktEXt.h"
#include "pictures/PNGChunkzTXt.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "pictures/PNGTestFiles.h"
#include "platform/core/ByteReader.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/AllocationTracker.h"
#include "support/TestSupport.h"

using namespace pngtest;
using testing_support::Compare;
using testing_support::Diff;
using testing_support::RenderOnWhite;
using testing_support::RgbImage;

namespace {
// An exception from LoadFromStream passes through, and the unique_ptr frees the half-read picture
// on the way out.
std::unique_ptr<TPNGObject> Load(const std::vector<uint8_t>& bytes) {
    TSpanStream s(bytes);
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromStream(s);
    return png;
}

// Returns the message of a failed load, or a fixed text when nothing was thrown, so that a
// comparison with the expected message fails legibly. The optional check runs inside the handler
// while the exception still has its real class, which the returned string no longer tells.
std::string LoadError(const std::vector<uint8_t>& bytes, const std::function<void(const Exception&)>& check = {}) {
    try {
        Load(bytes);
    } catch (const Exception& e) {
        if (check) check(e);
        return e.what();
    }
    return "(no error)";
}

TColor Pixel(const RgbImage& img, int x, int y) { return RGBColor(img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)); }

// The picture drawn into rect of a 24-bit canvas filled with background.
TBitmap DrawOver(const TGraphic& g, int w, int h, TColor background, TRect rect) {
    TBitmap b(w, h, pf24bit);
    b.Canvas().FillRect({0, 0, w, h}, background);
    b.Canvas().StretchDraw(rect, g);
    return b;
}

std::vector<uint8_t> GrayRow(std::initializer_list<int> bytes) {
    std::vector<uint8_t> r = {0};
    for (int b : bytes) r.push_back(static_cast<uint8_t>(b));
    return r;
}
}  // namespace

// ---- errors ---------------------------------------------------------------

struct TErrorCase {
    // Also becomes the test's name, so two descriptions must still differ once their punctuation
    // is replaced.
    const char* desc;
    // A function, not the bytes, so that a file is built when its test runs and not when the table
    // is registered.
    std::function<std::vector<uint8_t>()> file;
    // The whole message, compared exactly. It is a std::string because the zlib case joins two
    // pieces.
    std::string message;
};

class PNGErrors : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(PNGErrors, GiveTheirMessage) {
    const auto& c = GetParam();
    EXPECT_EQ(LoadError(c.file()), c.message) << c.desc;
}

namespace {
// A filter byte of 0 followed by four samples, which is one full row of a 4 x 1 grey picture at
// depth 8.
const std::vector<uint8_t> kGrayRow4x1 = {0, 1, 2, 3, 4};
// A valid picture with room for extra chunks between its header and its image data, so that a
// refusal can be put down to the added chunk.
std::vector<uint8_t> Gray8(std::vector<std::vector<uint8_t>> extra = {}) { return Simple(4, 1, 8, 0, kGrayRow4x1, extra); }

std::vector<uint8_t> Truncated(std::vector<uint8_t> f, size_t keep) {
    f.resize(keep);
    return f;
}

// Four bytes of compressed data cannot fill the row, so the reader has to go on to the next chunk,
// whose type the caller chooses. The chunks carry correct CRCs, so the type is what it objects to.
std::vector<uint8_t> SplitIdatThen(const std::string& secondType) {
    auto z = Deflate(std::vector<uint8_t>(1 + 64, 7));  // 64x1 gray, filter 0
    std::vector<uint8_t> a(z.begin(), z.begin() + 4), b(z.begin() + 4, z.end());
    return File({Chunk("IHDR", IHDRData(64, 1, 8, 0)), Chunk("IDAT", a), Chunk(secondType, b), Chunk("IEND", {})});
}
}  // namespace

// The files are kept valid apart from the defect under test, because the reader reports the first
// problem it meets. Sizes sit just past a limit where there is one: 771 palette bytes are 257
// entries, and 257 transparency bytes are one more than a palette can have. Dropping the last 12
// bytes removes exactly the end chunk, which is a length, a type and a CRC without data.
INSTANTIATE_TEST_SUITE_P(
    All, PNGErrors,
    ::testing::Values(
        TErrorCase{"signature", [] { auto f = Gray8(); f[1] = 'Q'; return f; }, msg::png::InvalidFileHeader},
        TErrorCase{"too short for a signature", [] { return std::vector<uint8_t>{0x89, 'P'}; }, msg::png::InvalidFileHeader},
        TErrorCase{"no end chunk", [] { auto f = Gray8(); return Truncated(f, f.size() - 12); }, msg::png::UnexpectedEnd},
        TErrorCase{"header not first", [] { return File({Chunk("gAMA", BE16({0, 45455})), Chunk("IHDR", IHDRData(1, 1, 8, 0))}); },
                   msg::png::IHDRNotFirst},
        TErrorCase{"unknown critical chunk", [] { return Gray8({Chunk("CrIt", {1, 2})}); }, msg::png::UnknownCriticalChunk},
        TErrorCase{"crc of an ancillary chunk", [] { return Gray8({Chunk("tEXt", {'a', 0, 'b'}, false)}); }, msg::png::InvalidCRC},
        TErrorCase{"crc of the image data",
                   [] { return File({Chunk("IHDR", IHDRData(4, 1, 8, 0)), Chunk("IDAT", Deflate(kGrayRow4x1), false), Chunk("IEND", {})}); },
                   msg::png::InvalidCRC},
        TErrorCase{"short header", [] { auto d = IHDRData(4, 1, 8, 0); d.pop_back(); return File({Chunk("IHDR", d)}); },
                   msg::png::InvalidIHDR},
        TErrorCase{"width 65536", [] { return File({Chunk("IHDR", IHDRData(65536, 1, 8, 0))}); }, msg::png::SizeExceeds},
        TErrorCase{"height above 65535 read unsigned", [] { return File({Chunk("IHDR", IHDRData(1, 0x80000000u, 8, 0))}); },
                   msg::png::SizeExceeds},
        TErrorCase{"compression 1", [] { return File({Chunk("IHDR", IHDRData(1, 1, 8, 0, 0, 1))}); }, msg::png::UnknownCompression},
        TErrorCase{"interlace 2", [] { return File({Chunk("IHDR", IHDRData(1, 1, 8, 0, 2))}); }, msg::png::UnknownInterlace},
        TErrorCase{"width 0", [] { return File({Chunk("IHDR", IHDRData(0, 5, 8, 0))}); }, msg::png::InvalidIHDR},
        TErrorCase{"height 0", [] { return File({Chunk("IHDR", IHDRData(5, 0, 8, 0))}); }, msg::png::InvalidIHDR},
        TErrorCase{"rgb at depth 4", [] { return File({Chunk("IHDR", IHDRData(1, 1, 4, 2))}); }, msg::png::InvalidIHDR},
        TErrorCase{"colour type 5", [] { return File({Chunk("IHDR", IHDRData(1, 1, 8, 5))}); }, msg::png::InvalidIHDR},
        TErrorCase{"palette at depth 16", [] { return File({Chunk("IHDR", IHDRData(1, 1, 16, 3))}); }, msg::png::InvalidIHDR},
        TErrorCase{"a second header", [] { return Gray8({Chunk("IHDR", IHDRData(2, 2, 8, 0))}); }, msg::png::InvalidIHDR},
        TErrorCase{"palette of 4 bytes", [] { return Gray8({Chunk("PLTE", {1, 2, 3, 4})}); }, msg::png::InvalidPalette},
        TErrorCase{"palette of 257 entries", [] { return Gray8({Chunk("PLTE", std::vector<uint8_t>(771, 9))}); }, msg::png::InvalidPalette},
        TErrorCase{"transparency of 257 bytes", [] { return Gray8({Chunk("tRNS", std::vector<uint8_t>(257, 9))}); }, msg::png::InvalidPalette},
        TErrorCase{"image data continued by another chunk", [] { return SplitIdatThen("tEXt"); }, msg::png::MissingMultipleIDAT},
        TErrorCase{"bad compressed data",
                   [] { return File({Chunk("IHDR", IHDRData(4, 1, 8, 0)), Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF}), Chunk("IEND", {})}); },
                   std::string(msg::png::ZLIBError) + "data error (-3)"},
        TErrorCase{"no image data", [] { return File({Chunk("IHDR", IHDRData(4, 1, 8, 0)), Chunk("IEND", {})}); }, msg::png::NoImageData},
        TErrorCase{"chunk longer than the file",
                   [] { auto f = File({Chunk("IHDR", IHDRData(4, 1, 8, 0))}); PutBE32(f, 0x7FFFFFF0u); f.insert(f.end(), {'t', 'E', 'X', 't', 1, 2}); return f; },
                   msg::png::UnexpectedEnd},
        TErrorCase{"file cut inside its image data",
                   [] {
                       // Fifty rows of a filter byte and 50 varied samples, so that the compressed
                       // data is much longer than the 40 bytes kept below.
                       std::vector<uint8_t> raw;
                       for (int y = 0; y < 50; ++y) {
                           raw.push_back(0);
                           for (int x = 0; x < 50; ++x) raw.push_back(static_cast<uint8_t>(x * y * 31 + y));
                       }
                       auto f = Simple(50, 50, 8, 0, raw);
                       // 33 bytes are the signature (8) and the header chunk (25), 8 are the
                       // length and type of the data chunk, and 40 are the start of its data.
                       return Truncated(f, 33 + 8 + 40);
                   },
                   msg::png::InvalidCRC}),
    [](const auto& info) {
        // Google Test accepts only letters, digits and underscores here, so "width 65536" becomes
        // width_65536. The cast is needed because isalnum is undefined for negative char values.
        std::string n = info.param.desc;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(PNGErrorClasses, DeriveFromExceptionNotFromInvalidGraphic) {
    // Both flags start false. That png ends up true proves the check really ran, so invalidGraphic
    // staying false means something.
    bool invalidGraphic = false, png = false;
    LoadError(File({Chunk("IHDR", IHDRData(4, 1, 8, 0)), Chunk("IEND", {})}), [&](const Exception& e) {
        invalidGraphic = dynamic_cast<const EInvalidGraphic*>(&e) != nullptr;
        png = dynamic_cast<const EPNGNoImageData*>(&e) != nullptr;
    });
    EXPECT_TRUE(png);
    EXPECT_FALSE(invalidGraphic);
}

TEST(PNGHeader, ReadsTheThirteenBytesBigEndian) {
    // Width is 1 x 256 + 2 = 258 and height 3 x 65536 + 4 = 196612. That height is over the 65535
    // limit and still comes back, because ReadPNGHeader only reads and CheckPNGHeader judges.
    const std::vector<uint8_t> d = {0, 0, 1, 2, 0, 3, 0, 4, 16, 6, 0, 0, 1};
    const TPNGHeader h = ReadPNGHeader(TByteReader(d, TByteOrder::boBigEndian));
    EXPECT_EQ(h.Width, 258u);
    EXPECT_EQ(h.Height, 196612u);
    EXPECT_EQ(h.BitDepth, 16);
    EXPECT_EQ(h.ColorType, ctRGBAlpha);
    EXPECT_EQ(h.InterlaceMethod, 1);
    // Twelve bytes lack the interlace method. The byte reader's range error comes out, not a value
    // made up for the missing field.
    const std::vector<uint8_t> shortData(d.begin(), d.end() - 1);
    EXPECT_THROW(ReadPNGHeader(TByteReader(shortData, TByteOrder::boBigEndian)), TByteRangeError);
}

TEST(PNGHeader, CheckGivesTheMessageOfEachRefusal) {
    // 16384 x 16384 RGBA at 16 bits: 2 GB of filtered rows, which deflate
    // cannot make from less than about 2 MB.
    const uint64_t big = TChunkIHDR::FilteredSize(16384, 16384, ctRGBAlpha, 16, 0);
    // The first MiB of rows does not have to be backed by file data; the rest must be reachable at
    // deflate's best ratio. So this many bytes are just accepted and one fewer is refused.
    const uint64_t least = (big - (uint64_t{1} << 20)) / TChunkIHDR::kMaxInflateRatio;
    struct {
        const char* desc;
        TPNGHeader h;
        // How much file data there is to inflate. UINT64_MAX in the largest case keeps this check
        // out of the way so that only the dimensions are judged.
        uint64_t dataBytes;
        // Empty when the header is accepted. The 1000 x 100 RGB case makes 300100 bytes of rows,
        // which is under the free MiB, and so passes with no data at all.
        const char* message;
    } cases[] = {
        {"grey 8-bit", {4, 1, 8, ctGray, 0, 0, 0}, 100, ""},
        {"widest and tallest", {65535, 65535, 1, ctGray, 0, 0, 1}, UINT64_MAX, ""},
        {"width 65536", {65536, 1, 8, ctGray, 0, 0, 0}, 100, msg::png::SizeExceeds},
        {"height 2^31", {1, 0x80000000u, 8, ctGray, 0, 0, 0}, 100, msg::png::SizeExceeds},
        {"compression 1", {1, 1, 8, ctGray, 1, 0, 0}, 100, msg::png::UnknownCompression},
        {"interlace 2", {1, 1, 8, ctGray, 0, 0, 2}, 100, msg::png::UnknownInterlace},
        {"width 0", {0, 5, 8, ctGray, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"height 0", {5, 0, 8, ctGray, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"rgb at depth 4", {1, 1, 4, ctRGB, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"colour type 5", {1, 1, 8, 5, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"palette at depth 16", {1, 1, 16, ctPalette, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"grey+alpha at depth 4", {1, 1, 4, ctGrayAlpha, 0, 0, 0}, 100, msg::png::InvalidIHDR},
        {"2 GB of rows from the least deflate needs", {16384, 16384, 16, ctRGBAlpha, 0, 0, 0}, least, ""},
        {"2 GB of rows from a byte less", {16384, 16384, 16, ctRGBAlpha, 0, 0, 0}, least - 1, msg::png::UnexpectedEnd},
        {"small picture from no data at all", {1000, 100, 8, ctRGB, 0, 0, 0}, 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CheckPNGHeader(c.h, c.dataBytes).Message(), c.message) << c.desc;
}

// ---- chunks ---------------------------------------------------------------

TEST(PNGChunks, ManyImageDataChunksDecodeAsOneAndATrailingOneIsSkipped) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < 16; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));  // every filter type
        for (int x = 0; x < 16; ++x) raw.push_back(static_cast<uint8_t>(x * 16 + y));
    }
    auto z = Deflate(raw);
    std::vector<std::vector<uint8_t>> chunks = {Chunk("IHDR", IHDRData(16, 16, 8, 0))};
    // Pieces of seven bytes split the stream at places unrelated to rows, so the inflater has to
    // carry its state from one chunk to the next.
    for (size_t i = 0; i < z.size(); i += 7) chunks.push_back(Chunk("IDAT", {z.begin() + i, z.begin() + std::min(z.size(), i + 7)}));
    chunks.push_back(Chunk("IDAT", {1, 2, 3}, false));  // not needed: no CRC check
    chunks.push_back(Chunk("IEND", {}));
    auto png = Load(File(chunks));
    auto single = Load(Simple(16, 16, 8, 0, raw));
    EXPECT_EQ(Compare(RenderOnWhite(*png), RenderOnWhite(*single)).over, 0u);
    // The pieces are joined as they are read: the picture ends up with a single IDAT in its list
    // however many the file had.
    int idat = 0;
    for (auto& c : png->Chunks()) idat += c->Type() == "IDAT";
    EXPECT_EQ(idat, 1);
}

TEST(PNGChunks, ChrmIsSkippedUncheckedAndOtherAncillaryChunksAreKept) {
    // The false gives cHRM a wrong CRC. The same fault in a tEXt chunk is an error, but here the
    // picture loads and cHRM leaves no entry in the chunk list.
    auto png = Load(Gray8({Chunk("cHRM", std::vector<uint8_t>(32, 1), false), Chunk("abCd", {5, 6})}));
    std::vector<std::string> types;
    for (auto& c : png->Chunks()) types.push_back(c->Type());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "abCd", "IDAT", "IEND"}));
    EXPECT_TRUE(png->Chunks()[1]->IsGeneric());
    EXPECT_EQ(png->Chunks()[1]->Data(), (std::vector<uint8_t>{5, 6}));
}

TEST(PNGChunks, TextAndCompressedText) {
    // A keyword, its terminating 0 and a 0 for the deflate method come before the compressed text.
    // In the second chunk the bytes after that prefix are no zlib stream.
    std::vector<uint8_t> z = {'K', 'e', 'y', 0, 0};
    auto body = Deflate({'h', 'e', 'l', 'l', 'o'});
    z.insert(z.end(), body.begin(), body.end());
    std::vector<uint8_t> bad = {'B', 0, 0, 1, 2, 3, 4};
    auto png = Load(Gray8({Chunk("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'a', 'b'}), Chunk("zTXt", z), Chunk("zTXt", bad)}));
    // Index 0 is the header, so the three text chunks are at 1 to 3 in file order. The casts also
    // check that each type got its own class and not the generic one.
    auto* t = dynamic_cast<TChunktEXt*>(png->Chunks()[1].get());
    auto* zt = dynamic_cast<TChunkzTXt*>(png->Chunks()[2].get());
    auto* zb = dynamic_cast<TChunkzTXt*>(png->Chunks()[3].get());
    ASSERT_TRUE(t && zt && zb);
    EXPECT_EQ(t->Keyword, "Title");
    EXPECT_EQ(t->Text, "ab");
    EXPECT_EQ(zt->Keyword, "Key");
    EXPECT_EQ(zt->Text, "hello");
    EXPECT_EQ(zb->Text, "");  // damaged compressed text: empty, no error
}

TEST(PNGChunks, FilterTypeAboveFourLeavesTheRowAsItIs) {
    // The row's filter byte is 5, one past the last defined filter. The samples are taken as
    // unfiltered instead of the file being refused.
    auto png = Load(Simple(3, 1, 8, 0, {5, 10, 20, 30}));
    RgbImage img = RenderOnWhite(*png);
    EXPECT_EQ(img.at(0, 0, 0), 10);
    EXPECT_EQ(img.at(1, 0, 0), 20);
    EXPECT_EQ(img.at(2, 0, 0), 30);
}

TEST(PNGChunks, Width65535IsAccepted) {
    // 65535 one-bit pixels fill 8191 bytes and 7 bits more, so a row is 8192 bytes after its
    // filter byte.
    std::vector<uint8_t> raw(1 + 65535 / 8 + 1, 0xFF);
    raw[0] = 0;
    auto png = Load(Simple(65535, 1, 1, 0, raw));
    EXPECT_EQ(png->Width(), 65535);
}

// A stream that ends properly but too soon is no error: the missing rows are black, as the last
// pixel of the third row shows.
TEST(PNGChunks, ImageDataEndingEarlyLeavesTheRestZero) {
    // The compressed stream holds only the first of three rows.
    auto png = Load(File({Chunk("IHDR", IHDRData(2, 3, 8, 0)), Chunk("IDAT", Deflate({0, 200, 200})), Chunk("IEND", {})}));
    RgbImage img = RenderOnWhite(*png);
    EXPECT_EQ(img.at(0, 0, 0), 200);
    EXPECT_EQ(img.at(1, 2, 0), 0);
}

TEST(PNGChunks, EmptyTransparencyChunkLeavesEveryEntryOpaque) {
    // A legal tRNS of no bytes, in a palette picture and a grey one.
    const std::vector<uint8_t> plte = {10, 20, 30, 200, 100, 50};
    auto pal = Load(Simple(2, 1, 8, 3, {0, 0, 1}, {Chunk("PLTE", plte), Chunk("tRNS", {})}));
    RgbImage img = RenderOnWhite(*pal);
    EXPECT_EQ(Pixel(img, 0, 0), RGBColor(10, 20, 30));
    EXPECT_EQ(Pixel(img, 1, 0), RGBColor(200, 100, 50));
    auto grey = Load(Gray8({Chunk("tRNS", {})}));
    // The first sample of Gray8 is 1. It stays visible, so an empty tRNS has not made a key colour
    // out of nothing.
    EXPECT_EQ(RenderOnWhite(*grey).at(0, 0, 0), 1);
}

TEST(PNGChunks, FileTooShortToFillItsPictureIsRefusedBeforeAllocating) {
    // 16384 x 16384 at 16-bit RGBA (2 GB of rows) from a 69-byte file.
    const auto tiny = File({Chunk("IHDR", IHDRData(16384, 16384, 16, 6)), Chunk("IDAT", Deflate({0, 0, 0})), Chunk("IEND", {})});
    EXPECT_LT(tiny.size(), 80u);
    // Tracking starts once the file is built, so its own buffers are not counted.
    AllocationTracker track;
    EXPECT_EQ(LoadError(tiny), msg::png::UnexpectedEnd);
    // The right message alone could also come after the rows were allocated; the largest
    // allocation staying below 1 MiB shows the refusal came first. Without tracking in the build
    // this part is skipped.
    if (AllocationTracker::Enabled()) EXPECT_LT(track.LargestAllocation(), uint64_t{1} << 20);
    // Interlaced, the passes' filter bytes counted.
    EXPECT_EQ(LoadError(File({Chunk("IHDR", IHDRData(16384, 16384, 16, 6, 1)), Chunk("IDAT", Deflate({0})), Chunk("IEND", {})})),
              msg::png::UnexpectedEnd);
}

// The counterpart of the refusal above: rows of zeros compress about as well as deflate can, and
// the size check must not take such an honest file for an impossible one.
TEST(PNGChunks, PictureAtDeflatesBestRatioStillLoads) {
    // 4096 x 4096 grey of zeros: 16 MB of rows in about 16 KB.
    std::vector<uint8_t> raw(static_cast<size_t>(4097) * 4096, 0);
    auto png = Load(Simple(4096, 4096, 8, 0, raw));
    EXPECT_EQ(png->Width(), 4096);
    // A small picture cut in its data keeps its partial rows.
    EXPECT_EQ(RenderOnWhite(*Load(File({Chunk("IHDR", IHDRData(200, 200, 8, 2)), Chunk("IDAT", Deflate({0, 9, 9, 9})), Chunk("IEND", {})}))).at(0, 0, 0), 9);
}

TEST(PNGChunks, FilteredSizeCountsEveryPassAndFilterByte) {
    // A row is a filter byte plus its samples rounded up to whole bytes: nine one-bit pixels take
    // 1 + 2 = 3. Interlaced, each pass row has its own filter byte, and the passes of an 8 x 8
    // picture have 1, 1, 1, 2, 2, 4 and 4 rows, hence 64 + 15. A 1 x 1 picture has pixels in the
    // first pass alone and needs 2 bytes.
    struct {
        uint32_t w, h;
        uint8_t colorType, depth, interlace;
        uint64_t bytes;
    } cases[] = {
        {4, 1, 0, 8, 0, 5},      {3, 2, 2, 8, 0, 20},    {9, 1, 0, 1, 0, 3},     {2, 2, 6, 16, 0, 34},
        {1, 1, 0, 8, 1, 2},      {8, 8, 0, 8, 1, 64 + 15}, {16384, 16384, 6, 16, 0, 16384ull * (1 + 16384 * 8)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TChunkIHDR::FilteredSize(c.w, c.h, c.colorType, c.depth, c.interlace), c.bytes)
            << c.w << "x" << c.h << " type " << int(c.colorType) << " depth " << int(c.depth) << " interlace " << int(c.interlace);
}

TEST(PNGChunks, SizesGoThroughTheDecodeBudget) {
    // The picture has 10000 pixels against a limit of 1000. The budget has to be set before
    // loading, since that is when the size is checked against it.
    TDecodeBudget small;
    small.maxPixels = 1000;
    auto f = Simple(100, 100, 8, 0, std::vector<uint8_t>(101 * 100, 0));
    TSpanStream s(f);
    TPNGObject png;
    png.SetBudget(small);
    EXPECT_THROW(png.LoadFromStream(s), EPictureTooLarge);
}

// ---- gamma ----------------------------------------------------------------

TEST(PNGGamma, Tables) {
    // 45455 is 1 / 2.2, the inverse of the display's 2.2, so the two cancel and the table changes
    // nothing.
    auto identity = Load(Gray8({Chunk("gAMA", {0, 0, 0xB1, 0x8F})}));  // 45455
    for (int i = 0; i < 256; ++i) ASSERT_EQ(identity->GammaTable()[i], i);
    auto bright = Load(Gray8({Chunk("gAMA", {0, 1, 0x86, 0xA0})}));  // 100000
    // For a file gamma of 1 the table is 255 x (i / 255) ^ (1 / 2.2): level 128 gives 186.4,
    // stored as 186. Black and white are fixed points of the curve.
    EXPECT_EQ(bright->GammaTable()[128], 186);
    EXPECT_EQ(bright->GammaTable()[0], 0);
    EXPECT_EQ(bright->GammaTable()[255], 255);
}

TEST(PNGGamma, ChunkOfAnotherSizeIsIgnored) {
    // Read as gamma 0.00001 it would turn every level but white black.
    auto png = Load(Simple(2, 1, 8, 0, {0, 128, 255}, {Chunk("gAMA", {0, 1, 0x86})}));
    for (int i = 0; i < 256; ++i) ASSERT_EQ(png->GammaTable()[i], i);
    EXPECT_EQ(RenderOnWhite(*png).at(0, 0, 0), 128);
}

// In all three kinds level 128 must come out as 186. For grey the correction belongs to the ramp
// and not to the samples as well; applied in both places it would give about 221.
TEST(PNGGamma, AppliesToRgbSamplesAndPaletteButGrayOnlyThroughItsRamp) {
    std::vector<uint8_t> g = {0, 1, 0x86, 0xA0};
    auto rgb = Load(Simple(1, 1, 8, 2, {0, 128, 128, 128}, {Chunk("gAMA", g)}));
    EXPECT_EQ(Pixel(RenderOnWhite(*rgb), 0, 0), RGBColor(186, 186, 186));
    auto pal = Load(Simple(1, 1, 8, 3, {0, 0}, {Chunk("gAMA", g), Chunk("PLTE", {128, 0, 255})}));
    EXPECT_EQ(Pixel(RenderOnWhite(*pal), 0, 0), RGBColor(186, 0, 255));
    auto gray = Load(Simple(1, 1, 8, 0, {0, 128}, {Chunk("gAMA", g)}));
    EXPECT_EQ(Pixel(RenderOnWhite(*gray), 0, 0), RGBColor(186, 186, 186));
}

// ---- sample placement -----------------------------------------------------

TEST(PNGSamples, TwoBitGrayShowsAsFourEvenLevels) {
    // The byte holds the samples 0, 1, 2 and 3 from its high bits down. Each is multiplied by 85,
    // so 3 reaches full white.
    auto png = Load(Simple(4, 1, 2, 0, {0, 0b00011011}));
    RgbImage img = RenderOnWhite(*png);
    EXPECT_EQ(img.at(0, 0, 0), 0);
    EXPECT_EQ(img.at(1, 0, 0), 85);
    EXPECT_EQ(img.at(2, 0, 0), 170);
    EXPECT_EQ(img.at(3, 0, 0), 255);
}

TEST(PNGSamples, SixteenBitRgbShowsHighBytesAndKeepsNoLowBytesWithoutAProfile) {
    auto png = Load(Simple(1, 1, 16, 2, {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
    EXPECT_EQ(Pixel(RenderOnWhite(*png), 0, 0), RGBColor(0x12, 0x56, 0x9A));
    // The low bytes are kept only where a later step uses them; without a profile they would just
    // take memory.
    EXPECT_TRUE(png->Header()->Memory().lowBytes.empty());
}

namespace {
// A cHRM chunk of wide primaries (those of Adobe RGB) and a D65 white.
std::vector<uint8_t> WideChromaticities() {
    std::vector<uint8_t> d;
    // The order is white, red, green, blue, x before y, in units of 1 / 100000: 31270 is 0.3127.
    for (uint32_t v : {31270u, 32900u, 64000u, 33000u, 21000u, 71000u, 15000u, 6000u}) PutBE32(d, v);
    return Chunk("cHRM", d);
}

// w x h RGBA (or grey and alpha) rows at depth 8 or 16, filter 0, every
// row the same when sameRows: alphas from 0 to 255, low bytes of their own.
std::vector<uint8_t> AlphaRows(int w, int h, int depth, int colorType, bool sameRows) {
    const int channels = colorType == ctRGBAlpha ? 4 : 2;
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        const int r = sameRows ? 0 : y;
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const bool alpha = c == channels - 1;
                // The multipliers differ between columns, rows and channels, so a sample taken
                // from the wrong place is very likely to change the result. In row 0, pixel 1 has
                // red 53, green 124, blue 195 and alpha 37.
                const int v = alpha ? (x * 37 + r * 11) % 256 : (x * 53 + r * 29 + c * 71) % 256;
                raw.push_back(static_cast<uint8_t>(v));
                // A 16-bit alpha repeats its high byte, so it stands for exactly the same opacity
                // as the 8-bit value: 0x8080 is 128 / 255. Colour samples get a low byte unlike
                // the high one, so reading the wrong half shows.
                if (depth == 16) raw.push_back(static_cast<uint8_t>(alpha ? v : (v * 7 + x) % 256));
            }
    }
    return raw;
}

// Like Load, but the budget says that the picture will only be drawn on white. It must be set
// first, because the blending takes place during decoding.
std::unique_ptr<TPNGObject> LoadOnWhite(const std::vector<uint8_t>& bytes) {
    TSpanStream s(bytes);
    auto png = std::make_unique<TPNGObject>();
    TDecodeBudget budget = TDecodeBudget::Default();
    budget.drawnOnWhite = true;
    png->SetBudget(budget);
    png->LoadFromStream(s);
    return png;
}
}  // namespace

// A picture wanted only on white is blended as it is decoded: it keeps no
// alpha and no low bytes, and shows exactly what the picture with its
// alpha shows over white.
TEST(PNGOnWhite, ShowsWhatTheAlphaDrawsAndKeepsNoPlanes) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const char* name : {"basn4a08", "basn4a16", "basn6a08", "basn6a16", "basi4a08", "basi4a16", "basi6a08",
                             "basi6a16", "bgan6a16", "bggn4a16", "bgyn6a16", "tbrn2c08", "tp1n3p08"}) {
        TMemoryStream f;
        f.LoadFromFile(testing_support::DataPath(std::string("png/") + name + ".png"));
        // The bytes are copied out because the stream and its memory end with this turn of the
        // loop.
        const auto* b = static_cast<const uint8_t*>(f.Memory());
        files.emplace_back(name, std::vector<uint8_t>(b, b + f.Size()));
    }
    // More rows than a band, through a profile and cut short.
    const auto deep = Simple(41, 150, 16, ctRGBAlpha, AlphaRows(41, 150, 16, ctRGBAlpha, false), {WideChromaticities()});
    files.emplace_back("16-bit RGBA with primaries", deep);
    files.emplace_back("16-bit grey and alpha, 150 rows",
                       Simple(41, 150, 16, ctGrayAlpha, AlphaRows(41, 150, 16, ctGrayAlpha, false)));
    auto rows = AlphaRows(41, 150, 16, ctRGBAlpha, false);
    // A row is 1 + 41 x 8 = 329 bytes, and 150 rows are 49350. Two thirds is exactly 100 rows; the
    // extra 5 bytes are the next row's filter byte and half of its first pixel.
    rows.resize(rows.size() * 2 / 3 + 5);  // the data ends inside a row
    files.emplace_back("16-bit RGBA whose data ends early",
                       File({Chunk("IHDR", IHDRData(41, 150, 16, ctRGBAlpha)), WideChromaticities(),
                             Chunk("IDAT", Deflate(rows)), Chunk("IEND", {})}));
    for (const auto& [name, bytes] : files) {
        auto shown = Load(bytes);
        auto onWhite = LoadOnWhite(bytes);
        const Diff d = Compare(RenderOnWhite(*onWhite), RenderOnWhite(*shown));
        EXPECT_EQ(d.maxDiff, 0) << name << " at " << d.where;
        const TPNGImageMemory& m = onWhite->Header()->Memory();
        // Only these two colour types have an alpha channel to blend away. Palette and keyed
        // pictures are transparent by other means and must report the same as after an ordinary
        // load.
        const bool alpha = onWhite->Header()->ColorType == ctRGBAlpha || onWhite->Header()->ColorType == ctGrayAlpha;
        EXPECT_TRUE(m.alpha.empty() && m.lowBytes.empty()) << name;
        EXPECT_EQ(onWhite->Transparent(), !alpha && shown->Transparent()) << name;
        // Blending early must not change whether the reader itself applied the profile, or a later
        // step would convert the colours twice or not at all.
        EXPECT_EQ(onWhite->Metadata().ProfileApplied, shown->Metadata().ProfileApplied) << name;
    }
    // An 8-bit picture is taken through its profile after the reader, as
    // drawn: blended before, its edges would change. It keeps its alpha.
    auto later = LoadOnWhite(Simple(41, 9, 8, ctRGBAlpha, AlphaRows(41, 9, 8, ctRGBAlpha, false), {WideChromaticities()}));
    EXPECT_TRUE(later->Transparent());
    // One alpha byte per pixel, 41 x 9 = 369, although the budget asked for drawing on white.
    EXPECT_EQ(later->Header()->Memory().alpha.size(), 41u * 9u);
}

TEST(PNGOnWhite, DeepSamplesGoThroughTheProfileBandAfterBand) {
    // Every row the same: rows after the first band must come out as the
    // first, their low bytes read from their own place.
    const auto file = Simple(23, 200, 16, ctRGBAlpha, AlphaRows(23, 200, 16, ctRGBAlpha, true), {WideChromaticities()});
    // With and without blending the samples take different routes through the bands, so both are
    // tried.
    for (bool white : {false, true}) {
        auto png = white ? LoadOnWhite(file) : Load(file);
        EXPECT_TRUE(png->Metadata().ProfileApplied);
        const RgbImage img = RenderOnWhite(*png);
        int differing = 0;
        // Row 0 is the reference. An offset that restarted or drifted at a band boundary would
        // make later rows differ from it.
        for (int y = 1; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (Pixel(img, x, y) != Pixel(img, x, 0)) ++differing;
        EXPECT_EQ(differing, 0) << (white ? "on white" : "with its alpha");
    }
}

TEST(PNGSamples, TwoEntryPaletteAtDepthOneHasTwoColours) {
    auto png = Load(Simple(2, 1, 1, 3, {0, 0b01000000}, {Chunk("PLTE", {255, 0, 0, 0, 0, 255})}));
    // Two entries, as in the file; the palette is not padded. The picture's two bits, 0 and 1,
    // select them in turn.
    EXPECT_EQ(png->Palette().size(), 2u);
    RgbImage img = RenderOnWhite(*png);
    EXPECT_EQ(Pixel(img, 0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(Pixel(img, 1, 0), RGBColor(0, 0, 255));
}

TEST(PNGSamples, InterlacedEqualsPlain) {
    // 9 x 9 gray: every pass has rows, the last columns fall past the width.
    std::vector<uint8_t> plain;
    // Values run from 0 to 224 without wrapping. A step in x adds 25 while y adds 24 at most, so
    // no two pixels share a value and a misplaced sample is always seen.
    auto value = [](int x, int y) { return static_cast<uint8_t>(x * 25 + y * 3); };
    for (int y = 0; y < 9; ++y) {
        plain.push_back(0);
        for (int x = 0; x < 9; ++x) plain.push_back(value(x, y));
    }
    // First row, first column, row step and column step of the seven Adam7 passes. For 9 x 9, pass
    // one takes rows 0 and 8 and columns 0 and 8, four pixels in all.
    static const int rs[7] = {0, 0, 4, 0, 2, 0, 1}, cs[7] = {0, 4, 0, 2, 0, 1, 0}, ry[7] = {8, 8, 8, 4, 4, 2, 2},
                     cx[7] = {8, 8, 4, 4, 2, 2, 1};
    std::vector<uint8_t> inter;
    for (int p = 0; p < 7; ++p)
        for (int y = rs[p]; y < 9; y += ry[p]) {
            // The filter byte starts each pass row, not each picture row, so the interlaced data
            // is longer than the plain data.
            inter.push_back(0);
            for (int x = cs[p]; x < 9; x += cx[p]) inter.push_back(value(x, y));
        }
    auto a = Load(Simple(9, 9, 8, 0, plain));
    auto b = Load(Simple(9, 9, 8, 0, inter, {}, 1));
    EXPECT_EQ(Compare(RenderOnWhite(*a), RenderOnWhite(*b)).over, 0u);
}

// ---- damaged files never do worse than an error ----------------------------

namespace {
// Recomputes every chunk's CRC, so damage inside the data reaches the decoder.
void FixCrcs(std::vector<uint8_t>& f) {
    // Chunks begin after the 8-byte signature. The 12 in the loop is the length, type and CRC that
    // a chunk has even without data, and it also keeps the subtraction below from going under
    // zero.
    size_t p = 8;
    while (p + 12 <= f.size()) {
        uint32_t len = TByteReader(f, TByteOrder::boBigEndian).U32(p);
        // The length may itself have been damaged. Stopping here keeps the CRC from being computed
        // or written past the end of the file.
        if (len > f.size() - p - 12) break;
        // A PNG chunk's CRC covers its type and data but not its length, so it starts at p + 4 and
        // spans 4 + len bytes. It is stored high byte first, right after the data.
        uLong crc = crc32(0, &f[p + 4], 4 + len);
        for (int i = 0; i < 4; ++i) f[p + 8 + len + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        p += 12 + len;
    }
}
}  // namespace

TEST(PNGDamage, RandomDamageGivesAPictureOrAnError) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < 12; ++y) {
        raw.push_back(static_cast<uint8_t>(y % 5));
        for (int x = 0; x < 10 * 4; ++x) raw.push_back(static_cast<uint8_t>(x * 7 + y * 13));
    }
    // Together the seeds cover compressed text and gamma, interlacing, a palette with alpha, and
    // 16-bit grey with a key. The raw data is cut to fit: 20 four-bit pixels need 11 bytes a row
    // with the filter byte, ten 16-bit ones need 21.
    const std::vector<std::vector<uint8_t>> seeds = {
        Simple(10, 12, 8, 6, raw, {Chunk("gAMA", BE16({1, 0x86A0})), Chunk("zTXt", {'k', 0, 0, 0x78, 0x9C, 3, 0})}),
        Simple(10, 12, 8, 6, raw, {}, 1),
        Simple(20, 12, 4, 3, std::vector<uint8_t>(raw.begin(), raw.begin() + 12 * 11),
               {Chunk("PLTE", std::vector<uint8_t>(48, 90)), Chunk("tRNS", {0, 128, 255})}),
        Simple(10, 12, 16, 0, std::vector<uint8_t>(raw.begin(), raw.begin() + 12 * 21), {Chunk("tRNS", BE16({500}))}),
    };
    uint32_t seed = 1;
    // A plain linear congruential generator from a fixed seed, so a failing round fails again on
    // the next run. The low eight bits are dropped because they repeat after a short cycle.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    int loaded = 0;
    for (int round = 0; round < 1200; ++round) {
        std::vector<uint8_t> f = seeds[static_cast<size_t>(round) % seeds.size()];
        // Kind 0 cuts the file short, 1 changes bytes and leaves the CRCs stale, and 2 changes
        // bytes and then corrects the CRCs. Without the last kind most damage would stop at the
        // CRC check and not reach the decoders.
        const int kind = static_cast<int>(next() % 3);
        if (kind == 0) {
            f.resize(next() % f.size());
        } else {
            // One to four bytes are overwritten, always after the signature, as damage there would
            // merely repeat the invalid file header case.
            for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k)
                f[8 + next() % (f.size() - 8)] = static_cast<uint8_t>(next());
            if (kind == 2) FixCrcs(f);
        }
        // Only Exception is accepted as an outcome; another exception type leaves the test and
        // fails it. Drawing and copying are inside the try as well, since a picture that loads may
        // still hold an index without a palette entry.
        try {
            auto png = Load(f);
            ++loaded;
            TBitmap direct(12, 12, pf24bit), indexed(12, 12, pf8bit);
            direct.Canvas().StretchDraw({0, 0, 12, 12}, *png);
            // This rectangle reaches past the 12 x 12 canvas on the left and right, so scaling and
            // clipping also meet the damaged pictures.
            indexed.Canvas().StretchDraw({-3, 2, 30, 7}, *png);
            TBitmap copy;
            copy.Assign(*png);
        } catch (const Exception&) {
        }
    }
    // Without this, a reader that refused everything would pass.
    EXPECT_GT(loaded, 0);
}

// A file cut inside its image data, or right after it, is read to where it
// ends: the rows that arrived, black below, and the picture says how many.
TEST(PNGCutShort, ShowsTheRowsThatArrived) {
    constexpr int kSide = 64;
    std::vector<uint8_t> raw;
    for (int y = 0; y < kSide; ++y) {
        raw.push_back(0);
        // The samples look like noise, so they hardly compress and half of the compressed data
        // holds roughly half of the rows.
        for (int x = 0; x < kSide; ++x) raw.push_back(static_cast<uint8_t>((x * 2654435761u ^ y * 40503u) >> 7));
    }
    const size_t idatData = Deflate(raw).size();
    const size_t start = 8 + 25 + 8;  // signature, header chunk, the data chunk's length and type
    struct Case {
        const char* desc;
        int interlace;
        size_t keep;
        // The range allows for data that does not divide evenly between rows: half the data should
        // give about 32 of the 64. Interlaced, 0 rows are expected, as an early pass fills
        // scattered pixels and completes no row.
        int fewestRows, mostRows;
    } cases[] = {
        {"half the data", 0, start + idatData / 2, 20, 44},
        {"all the data, no CRC", 0, start + idatData, kSide, kSide},
        {"interlaced, half the data", 1, start + idatData / 2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desc);
        std::vector<uint8_t> file = Simple(kSide, kSide, 8, 0, raw, {}, c.interlace);
        if (c.interlace) {
            // The same rows through the seven passes, filter 0 each.
            std::vector<uint8_t> passes;
            static constexpr int rs[7] = {0, 0, 4, 0, 2, 0, 1}, cs[7] = {0, 4, 0, 2, 0, 1, 0};
            static constexpr int ry[7] = {8, 8, 8, 4, 4, 2, 2}, cx[7] = {8, 8, 4, 4, 2, 2, 1};
            for (int p = 0; p < 7; ++p)
                for (int y = rs[p]; y < kSide; y += ry[p]) {
                    passes.push_back(0);
                    // A row in raw is kSide + 1 = 65 bytes long, and the extra 1 steps over its
                    // filter byte.
                    for (int x = cs[p]; x < kSide; x += cx[p]) passes.push_back(raw[static_cast<size_t>(y) * (kSide + 1) + 1 + x]);
                }
            file = File({Chunk("IHDR", IHDRData(kSide, kSide, 8, 0, 1)), Chunk("IDAT", Deflate(passes)), Chunk("IEND", {})});
        }
        file.resize(c.keep);
        std::unique_ptr<TPNGObject> png;
        ASSERT_NO_THROW(png = Load(file));
        // Holds even when the 64 rows are complete and just the CRC and end chunk are missing: the
        // flag tells of the file, the row count of the picture.
        ASSERT_TRUE(png->Truncated());
        EXPECT_GE(png->RowsDecoded(), c.fewestRows);
        EXPECT_LE(png->RowsDecoded(), c.mostRows);
        const TBitmap& pixels = png->Header()->Memory().pixels;
        int wrong = 0, lit = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const uint8_t v = pixels.ScanLine(y)[static_cast<size_t>(x)];
                // Rows counted as decoded must match the source exactly.
                if (y < png->RowsDecoded() && v != raw[static_cast<size_t>(y) * (kSide + 1) + 1 + x]) ++wrong;
                // The row at RowsDecoded itself is left out because it may have arrived in part;
                // the rows after it must be black. Interlaced pictures are exempt, since their
                // passes put pixels all over the picture.
                if (!c.interlace && y > png->RowsDecoded() && v != 0) ++lit;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(lit, 0);
    }
    // Whole, it says nothing of the kind.
    EXPECT_FALSE(Load(Simple(kSide, kSide, 8, 0, raw))->Truncated());
}
