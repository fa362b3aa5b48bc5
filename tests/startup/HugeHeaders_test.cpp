// Headers that claim the largest sizes their fields can hold, in files of a
// few hundred bytes: every reader must refuse them with a named error and
// without a large allocation.
#include <zlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "support/AllocationTracker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first; bits above the sixteenth are dropped by the casts, so callers pass values that
// fit.
void Put16LE(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32LE(Bytes& b, uint32_t v) {
    Put16LE(b, v & 0xFFFF);
    Put16LE(b, v >> 16);
}
void Put16BE(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
// High half first, so 16384 (0x4000) becomes 00 00 40 00.
void Put32BE(Bytes& b, uint32_t v) {
    Put16BE(b, v >> 16);
    Put16BE(b, v & 0xFFFF);
}
void PutText(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s)); }

uint32_t Crc32(const uint8_t* p, size_t n) { return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n))); }

// Appends length, type, data and checksum. The length counts the data alone, while the CRC covers
// type and data, which is why start is taken after the length is written. The checksums are right,
// so a reader cannot refuse these files for a bad CRC.
void PngChunk(Bytes& b, const char* type, const Bytes& data) {
    Put32BE(b, static_cast<uint32_t>(data.size()));
    size_t start = b.size();
    PutText(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Put32BE(b, Crc32(b.data() + start, b.size() - start));
}

Bytes Png(uint32_t side = 65535) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Put32BE(ihdr, side);
    Put32BE(ihdr, side);
    // Sixteen bits per channel with alpha is 8 bytes a pixel: side 65535 claims about 34 GB, side
    // 16384 exactly 2 GiB.
    ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    // A complete zlib stream that inflates to nothing, so the data is well formed but holds no
    // row.
    PngChunk(b, "IDAT", {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
    PngChunk(b, "IEND", {});
    return b;
}

Bytes PngHugeChunk() {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    // The picture itself is a harmless 16 x 16, which leaves the chunk length as the only huge
    // claim; 16 bytes follow it.
    Put32BE(ihdr, 16);
    Put32BE(ihdr, 16);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    Put32BE(b, 0x7FFFFFFF);  // a chunk that claims 2 GB
    PutText(b, "IDAT");
    b.insert(b.end(), 16, 0);
    return b;
}

// A little-endian TIFF whose entries claim 4 G x 4 G pixels and 2^30 strips.
Bytes Tiff(bool hugeStrips) {
    Bytes b = {'I', 'I', 42, 0};
    Put32LE(b, 8);
    struct E {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // Tags are in ascending order, as TIFF requires. Without hugeStrips the sides are the huge
    // claim and the one strip starts at 300. With it the picture is 64 x 64, but the strip offsets
    // and byte counts each claim 0x40000000 four-byte values, 4 GiB a table, at offset 200.
    std::vector<E> e = {
        {256, 4, 1, hugeStrips ? 64u : 0xFFFFFFFFu},
        {257, 4, 1, hugeStrips ? 64u : 0xFFFFFFFFu},
        {258, 3, 1, 8},
        {259, 3, 1, 1},
        {262, 3, 1, 1},
        {273, 4, hugeStrips ? 0x40000000u : 1u, hugeStrips ? 200u : 300u},
        {277, 3, 1, 1},
        {278, 4, 1, hugeStrips ? 0u + 0 : 0xFFFFFFFFu},
        {279, 4, hugeStrips ? 0x40000000u : 1u, hugeStrips ? 200u : 0xFFFFFFFFu},
    };
    if (hugeStrips) e[7].value = 0;
    Put16LE(b, static_cast<uint32_t>(e.size()));
    for (auto& x : e) {
        Put16LE(b, x.tag);
        Put16LE(b, x.type);
        Put32LE(b, x.count);
        // A 16-bit value written as 32 bits little-endian lands in the first two bytes of the
        // field, where TIFF expects it.
        Put32LE(b, x.value);
    }
    Put32LE(b, 0);
    // Padding to 320 bytes puts the offsets 200 and 300 inside the file, so the sizes are at fault
    // and not the positions.
    b.resize(320, 0);
    return b;
}

Bytes Psd(bool hugePalette) {
    Bytes b;
    PutText(b, "8BPS");
    Put16BE(b, 1);
    b.insert(b.end(), 6, 0);
    Put16BE(b, 3);
    // Either the sides or the palette is huge, so each claim is tested alone: with hugePalette a
    // 16 x 16 indexed picture announces 0xFFFFFFF0 bytes of colour data.
    Put32BE(b, hugePalette ? 16u : 0xFFFFFFFFu);
    Put32BE(b, hugePalette ? 16u : 0xFFFFFFFFu);
    Put16BE(b, 8);
    Put16BE(b, hugePalette ? 2 : 3);
    Put32BE(b, hugePalette ? 0xFFFFFFF0u : 0u);
    Put32BE(b, 0);
    Put32BE(b, 0);
    Put16BE(b, 0);
    b.resize(256, 0);
    return b;
}

Bytes Sgi() {
    Bytes b;
    Put16BE(b, 474);
    b.push_back(1);  // run-length
    b.push_back(1);
    Put16BE(b, 3);
    Put16BE(b, 65535);
    Put16BE(b, 65535);
    Put16BE(b, 4);
    // The file ends with the 512-byte header. The run-length tables it implies, an offset and a
    // length for each of 65535 x 4 rows, would take 2,097,120 bytes.
    b.resize(512, 0);
    return b;
}

Bytes Bmp() {
    Bytes b = {'B', 'M'};
    Put32LE(b, 0);
    Put32LE(b, 0);
    Put32LE(b, 54);
    Put32LE(b, 40);
    // Both sides are the largest positive 32-bit value. At 3 bytes a pixel the size is about
    // 1.38e19, beyond a signed 64-bit integer, so a plain product would overflow.
    Put32LE(b, 0x7FFFFFFF);
    Put32LE(b, 0x7FFFFFFF);
    Put16LE(b, 1);
    Put16LE(b, 24);
    Put32LE(b, 0);
    Put32LE(b, 0);
    Put32LE(b, 0);
    Put32LE(b, 0);
    Put32LE(b, 0);
    Put32LE(b, 0);
    b.resize(128, 0);
    return b;
}

Bytes BmpHugePalette() {
    Bytes b = Bmp();
    // Keeps only the 14-byte file header of Bmp() and gives it a modest 4 x 4 picture of 8 bits,
    // so that the palette count, about 8 GiB at four bytes a colour, is the only huge claim.
    Bytes h(b.begin(), b.begin() + 14);
    Bytes info;
    Put32LE(info, 40);
    Put32LE(info, 4);
    Put32LE(info, 4);
    Put16LE(info, 1);
    Put16LE(info, 8);
    Put32LE(info, 0);
    Put32LE(info, 0);
    Put32LE(info, 0);
    Put32LE(info, 0);
    Put32LE(info, 0x7FFFFFFF);  // colours used
    Put32LE(info, 0);
    h.insert(h.end(), info.begin(), info.end());
    h.resize(128, 0);
    return h;
}

Bytes Gif() {
    Bytes b;
    PutText(b, "GIF89a");
    Put16LE(b, 65535);
    Put16LE(b, 65535);
    // 0xF7 announces a global table of 256 colours, the 768 bytes that follow, so the reader gets
    // as far as the image descriptor.
    b.insert(b.end(), {0xF7, 0, 0});
    b.insert(b.end(), 256 * 3, 0);
    b.push_back(0x2C);
    Put16LE(b, 0);
    Put16LE(b, 0);
    Put16LE(b, 65535);
    Put16LE(b, 65535);
    b.push_back(0);
    b.insert(b.end(), {8, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

// A Targa header with no identifier and no colour map, top row first.
Bytes TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t depth) {
    Bytes b = {0, 0, type};
    // Nine zeros cover the colour map fields and the origin, bringing width to offset 12; the
    // finished header is 18 bytes.
    b.insert(b.end(), 9, 0);
    Put16LE(b, w);
    Put16LE(b, h);
    b.push_back(depth);
    b.push_back(0x20);
    return b;
}

Bytes Tga() {
    Bytes b = TgaHeader(2, 65535, 65535, 24);
    b.resize(200, 0);
    return b;
}

Bytes TgaHugeColourMap() {
    Bytes b = {0, 1, 1};
    Put16LE(b, 0);
    // 65535 entries of 24 bits need 196,605 bytes, but the file has 82 after its header; the 4 x 4
    // picture is no obstacle.
    Put16LE(b, 65535);
    b.push_back(24);
    Put16LE(b, 0);
    Put16LE(b, 0);
    Put16LE(b, 4);
    Put16LE(b, 4);
    b.push_back(8);
    b.push_back(0x20);
    b.resize(100, 0);
    return b;
}

Bytes Pcx() {
    Bytes b = {10, 5, 1, 8};
    Put16LE(b, 0);
    Put16LE(b, 0);
    // The window's corners are inclusive, so 0 to 65535 is 65536 pixels, a width that wraps to 0
    // in 16 bits.
    Put16LE(b, 65535);
    Put16LE(b, 65535);
    b.resize(65, 0);
    b.push_back(3);
    Put16LE(b, 65535);
    b.resize(200, 0);
    return b;
}

Bytes Ppm() {
    Bytes b;
    // Each side is the largest unsigned 32-bit value; their product times three channels does not
    // fit in 64 bits.
    PutText(b, "P6\n4294967295 4294967295\n255\n");
    b.resize(100, 0);
    return b;
}

Bytes Rla() {
    Bytes b;
    // Inclusive bounds make 32768 pixels each way, 3 GiB for three 8-bit channels. The resize
    // calls below pad with zeros up to the offset of the next field.
    for (int i = 0; i < 2; ++i) {  // active and display windows: 0..32767 both ways
        Put16BE(b, 0);
        Put16BE(b, 32767);
        Put16BE(b, 0);
        Put16BE(b, 32767);
    }
    b.resize(20, 0);
    Put16BE(b, 3);  // channels
    b.resize(26, 0);
    Put16BE(b, 0xFFFE);
    b.resize(658, 0);
    Put16BE(b, 8);
    Put16BE(b, 0);
    Put16BE(b, 8);
    b.resize(800, 0);
    return b;
}

Bytes Cut() {
    Bytes b;
    Put16LE(b, 65535);
    Put16LE(b, 65535);
    Put16LE(b, 0);
    Put16LE(b, 3);
    // The only row data is a run of three pixels of value 7 and an end mark, against 65535 x 65535
    // claimed.
    b.insert(b.end(), {0x83, 7, 0});
    return b;
}

Bytes AutodeskPic() {
    Bytes b = {0x19, 0x91};
    Put16LE(b, 65535);
    Put16LE(b, 65535);
    // Header, 768 bytes of palette and just 16 bytes of pixels.
    b.resize(32 + 768 + 16, 0);
    return b;
}

// An icon directory of one entry of `size` bytes, right after it.
Bytes IcoDirectory(uint32_t size) {
    Bytes b;
    Put16LE(b, 0);
    Put16LE(b, 1);
    Put16LE(b, 1);
    b.insert(b.end(), {0, 0, 0, 0});
    Put16LE(b, 1);
    Put16LE(b, 32);
    Put32LE(b, size);
    // The data offset is 6 bytes of directory header plus one 16-byte entry, so the caller must
    // append the data directly.
    Put32LE(b, 22);
    return b;
}

// An icon whose one entry claims 4 GB of data holding a 2 G x 2 G bitmap.
Bytes Ico() {
    // Offset plus size exceeds 32 bits: 22 + 0xFFFFFFF0 wraps to 6, which would pass a bounds
    // check made in 32 bits.
    Bytes b = IcoDirectory(0xFFFFFFF0u);
    Put32LE(b, 40);
    Put32LE(b, 0x7FFFFFFF);
    Put32LE(b, 0x7FFFFFFE);
    Put16LE(b, 1);
    Put16LE(b, 32);
    b.resize(22 + 40 + 64, 0);
    return b;
}

// An icon whose one entry is a PNG file.
Bytes IcoWithPng(const Bytes& png) {
    // The entry gives the true size, so any false claim lies within the PNG.
    Bytes b = IcoDirectory(static_cast<uint32_t>(png.size()));
    b.insert(b.end(), png.begin(), png.end());
    return b;
}

// Photoshop RGB of 16384 x 16384 with 56 channels, PackBits, whose row
// counts are not in the file.
Bytes Psd56Channels() {
    Bytes b;
    PutText(b, "8BPS");
    Put16BE(b, 1);
    b.insert(b.end(), 6, 0);
    Put16BE(b, 56);
    Put32BE(b, 16384);
    Put32BE(b, 16384);
    Put16BE(b, 8);
    Put16BE(b, 3);
    Put32BE(b, 0);
    Put32BE(b, 0);
    Put32BE(b, 0);
    Put16BE(b, 1);
    // The counts would need 16384 x 56 x 2 = 1,835,008 bytes; only 64 follow. The picture would
    // take 14 GiB.
    b.insert(b.end(), 64, 0);
    return b;
}

// Run-length Targa of 16384 x 16384 whose data holds a few packets.
Bytes TgaRle16384() {
    Bytes b = TgaHeader(11, 16384, 16384, 8);
    // Two runs of 128 pixels, then a raw packet that promises 128 and brings three: 256
    // whole-packet pixels for a picture of 268,435,456.
    b.insert(b.end(), {0xFF, 7, 0xFF, 9, 0x7F, 1, 2, 3});
    return b;
}

// ext selects the reader and make builds the file when the test runs. name becomes part of the
// test's name, so it must be unique in its list and use only letters, digits and underscores.
struct HugeCase {
    const char* name;
    const char* ext;
    std::function<Bytes()> make;
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

class HugeHeaders : public ::testing::TestWithParam<HugeCase> {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

TEST_P(HugeHeaders, RefusedCleanlyWithoutLargeAllocation) {
    const HugeCase& c = GetParam();
    const TPictureFormat* fmt = FindReader(c.ext);
    if (!fmt) GTEST_SKIP() << "no reader for ." << c.ext;
    Bytes bytes = c.make();
    auto g = fmt->Create();
    TSpanStream s(bytes);
    // Created after the file, the graphic and the stream, just before the load, so that the
    // readings concern the load.
    AllocationTracker track;
    bool refused = false;
    try {
        g->LoadFromStream(s);
    } catch (const Exception& e) {
        refused = true;
        RecordProperty("message", e.what());
    }
    // Accepting the file is also allowed if the picture has at most 1,048,576 pixels, as the 16 x
    // 16 and 64 x 64 cases would. The cast keeps the product from overflowing int.
    EXPECT_TRUE(refused || g->Width() * static_cast<int64_t>(g->Height()) <= (int64_t{1} << 20))
        << c.name << " gave a " << g->Width() << "x" << g->Height() << " picture";
    if (AllocationTracker::Enabled()) {
        RecordProperty("largest_allocation", std::to_string(track.LargestAllocation()));
        std::printf("%s: largest allocation %llu bytes\n", c.name,
                    static_cast<unsigned long long>(track.LargestAllocation()));
    }
    // The limit is 16 MiB for a single allocation, not for the sum; without the tracker only the
    // outcome above is checked.
    if (AllocationTracker::Enabled())
        EXPECT_LT(track.LargestAllocation(), uint64_t{16} << 20)
            << c.name << ": largest allocation " << track.LargestAllocation();
}

// Functions with parameters, even defaulted ones, are wrapped in lambdas because make takes no
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Readers, HugeHeaders,
    ::testing::Values(HugeCase{"png_65535", "png", [] { return Png(); }}, HugeCase{"png_huge_chunk", "png", PngHugeChunk},
                      HugeCase{"tiff_4G", "tif", [] { return Tiff(false); }},
                      HugeCase{"tiff_strip_table", "tif", [] { return Tiff(true); }},
                      HugeCase{"psd_4G", "psd", [] { return Psd(false); }},
                      HugeCase{"psd_palette", "psd", [] { return Psd(true); }}, HugeCase{"sgi_65535", "sgi", Sgi},
                      HugeCase{"bmp_2G", "bmp", Bmp}, HugeCase{"bmp_palette", "bmp", BmpHugePalette},
                      HugeCase{"gif_platform", "gif", Gif}, HugeCase{"tga_65535", "tga", Tga},
                      HugeCase{"tga_colour_map", "tga", TgaHugeColourMap}, HugeCase{"pcx_65535", "pcx", Pcx},
                      HugeCase{"ppm_4G", "ppm", Ppm}, HugeCase{"rla_32767", "rla", Rla},
                      HugeCase{"cut_65535", "cut", Cut}, HugeCase{"pic_65535", "pic", AutodeskPic},
                      HugeCase{"ico_2G", "ico", Ico}),
    [](const ::testing::TestParamInfo<HugeCase>& i) { return std::string(i.param.name); });

// Sizes inside the decode budget, in files of a few dozen bytes: the data
// cannot fill the picture at the format's largest expansion, so nothing the
// size of the picture may be allocated.
INSTANTIATE_TEST_SUITE_P(
    WithinBudget, HugeHeaders,
    ::testing::Values(HugeCase{"png_16384_rgba16", "png", [] { return Png(16384); }},
                      HugeCase{"ico_png_16384", "ico", [] { return IcoWithPng(Png(16384)); }},
                      HugeCase{"tga_rle_16384", "tga", TgaRle16384},
                      HugeCase{"psd_56_channels_16384", "psd", Psd56Channels}),
    [](const ::testing::TestParamInfo<HugeCase>& i) { return std::string(i.param.name); });

}  // namespace
