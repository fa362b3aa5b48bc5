#include "pictures/GIFGraphic.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/kinds/GIFLZW.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kNotGif = "Not a valid GIF file.";
constexpr const char* kInvalidOpcode = "GIF LZW: invalid opcode.";
constexpr const char* kInvalidCodeSize = "GIF LZW: invalid code size.";


// A colour table of 2 << sizeCode entries; the rest of the 256 stay black.
std::vector<TPaletteEntry> ReadColourTable(TStream& stream, int sizeCode) {
    const int n = 2 << sizeCode;
    std::array<uint8_t, 768> raw{};
    stream.ReadBuffer(raw.data(), 3 * n);
    std::vector<TPaletteEntry> palette(256);
    for (int i = 0; i < n; ++i) palette[i] = {raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
    return palette;
}

void SkipSubBlocks(TStream& stream) {
    for (;;) {
        const uint8_t length = stream.ReadU8();
        if (length == 0) return;
        stream.Seek(length, TSeekOrigin::soCurrent);
    }
}
}  // namespace

void TGIFGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }
    SetPixelFormat(pf8bit);

    std::array<uint8_t, 6> header{};
    stream.ReadBuffer(header.data(), 6);
    if (std::toupper(header[0]) != 'G' || std::toupper(header[1]) != 'I' || std::toupper(header[2]) != 'F')
        throw Exception(kNotGif);

    std::array<uint8_t, 7> screen{};
    stream.ReadBuffer(screen.data(), 7);
    const TByteReader screenFields(screen);
    const int screenWidth = screenFields.U16(0);
    const int screenHeight = screenFields.U16(2);
    if (screen[4] & 0x80) SetPalette(ReadColourTable(stream, screen[4] & 7));

    // Block introducers up to the first image; each pass consumes a byte, so
    // the end of the stream ends the search with the read error.
    for (;;) {
        const uint8_t introducer = stream.ReadU8();
        if (introducer == ';') return;
        if (introducer == ',') break;
        if (introducer == '!') {
            stream.ReadU8();  // the extension's label
            SkipSubBlocks(stream);
        }
    }

    std::array<uint8_t, 9> image{};
    stream.ReadBuffer(image.data(), 9);
    const TByteReader imageFields(image);
    int width = imageFields.U16(4);
    int height = imageFields.U16(6);
    if (width == 0) width = screenWidth;
    if (height == 0) height = screenHeight;
    const bool interlaced = (image[8] & 0x40) != 0;
    if (image[8] & 0x80) SetPalette(ReadColourTable(stream, image[8] & 7));

    const int minCodeSize = stream.ReadU8();

    // First pass: the size of the data, as far as the stream holds it.
    const int64_t dataStart = stream.Position();
    int64_t total = 0;
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0) break;
        const int64_t got = std::min<int64_t>(length, stream.Remaining());
        total += got;
        stream.Seek(got, TSeekOrigin::soCurrent);
        if (got < length) break;
    }

    SetSize(width, height);
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    Budget().CheckBytes(static_cast<uint64_t>(total));
    Budget().CheckBytes(pixels);
    std::vector<uint8_t> packed(static_cast<size_t>(total));
    // The indices buffer need not be larger than what the data can decode to.
    std::vector<uint8_t> indices(static_cast<size_t>(std::min(pixels, MaxGifLzwOutput(static_cast<uint64_t>(total), minCodeSize))));

    stream.Seek(dataStart, TSeekOrigin::soBeginning);
    int64_t filled = 0;
    while (filled < total) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0) break;
        const int64_t want = std::min<int64_t>(length, total - filled);
        const int64_t got = stream.Read(packed.data() + filled, want);
        filled += got;
        if (got < want) break;
    }

    TGifLzwDecoder lzw(packed.data(), static_cast<size_t>(filled), minCodeSize);
    const int64_t decoded = static_cast<int64_t>(lzw.Read(indices.data(), indices.size()));
    if (lzw.Status() == TGifLzwStatus::lzBadCodeSize) throw Exception(kInvalidCodeSize);
    if (lzw.Status() == TGifLzwStatus::lzBadCode) throw Exception(kInvalidOpcode);

    // Rows the data does not reach keep their white pixels.
    int64_t offset = 0;
    auto copyRow = [&](int y) {
        if (offset >= decoded) return;
        const int64_t n = std::min<int64_t>(width, decoded - offset);
        std::memcpy(ScanLine(y).data(), indices.data() + offset, static_cast<size_t>(n));
        offset += width;
    };
    if (interlaced) {
        static constexpr int kStart[4] = {0, 4, 2, 1};
        static constexpr int kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = kStart[pass]; y < height; y += kStep[pass]) copyRow(y);
    } else {
        for (int y = 0; y < height; ++y) copyRow(y);
    }
}
