#include "pictures/GIFGraphic.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "platform/kinds/GIFLZW.h"

namespace {
// Block introducers.
constexpr uint8_t kExtension = '!';
constexpr uint8_t kImageSeparator = ',';
constexpr uint8_t kTrailer = ';';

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
        stream.Seek(length, TSeekOrigin::Current);
    }
}

// Block introducers up to the first image: true at its separator, false at
// the trailer. Each pass consumes a byte, so the end of the stream ends the
// search with the read error; bytes that introduce nothing are passed over.
bool SkipToFirstImage(TStream& stream) {
    for (;;) {
        const uint8_t introducer = stream.ReadU8();
        if (introducer == kTrailer) return false;
        if (introducer == kImageSeparator) return true;
        if (introducer == kExtension) {
            stream.ReadU8();  // the extension's label
            SkipSubBlocks(stream);
        }
    }
}

// The total size of the data sub-blocks from the stream's position, as far
// as the stream holds them.
int64_t MeasureSubBlocks(TStream& stream) {
    int64_t total = 0;
    for (;;) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0) break;
        const int64_t got = std::min<int64_t>(length, stream.Remaining());
        total += got;
        stream.Seek(got, TSeekOrigin::Current);
        if (got < length) break;
    }
    return total;
}

// The data of the sub-blocks joined into `packed`, up to its size; returns
// the bytes read.
int64_t ReadSubBlocks(TStream& stream, std::vector<uint8_t>& packed) {
    const int64_t total = static_cast<int64_t>(packed.size());
    int64_t filled = 0;
    while (filled < total) {
        uint8_t length = 0;
        if (stream.Read(&length, 1) != 1 || length == 0) break;
        const int64_t want = std::min<int64_t>(length, total - filled);
        const int64_t got = stream.Read(packed.data() + filled, want);
        filled += got;
        if (got < want) break;
    }
    return filled;
}
}  // namespace

THeaderVerdict CheckGIFHeader(const TGIFHeader& h, uint64_t dataBytes) {
    const auto upper = [](char c) { return std::toupper(static_cast<unsigned char>(c)); };
    if (upper(h.signature[0]) != 'G' || upper(h.signature[1]) != 'I' || upper(h.signature[2]) != 'F')
        return THeaderVerdict::Invalid(msg::gifgraphic::NotGif);
    const uint64_t screenAndTable = uint64_t(kGIFHeaderSize - kGIFSignatureSize) + uint64_t(h.GlobalTableBytes());
    if (dataBytes < screenAndTable) return THeaderVerdict::Truncated();
    return {};
}

THeaderVerdict CheckGIFImageHeader(const TGIFImageHeader& h, uint64_t dataBytes) {
    // The local table, then the LZW code size byte.
    if (dataBytes < uint64_t(h.LocalTableBytes()) + 1) return THeaderVerdict::Truncated();
    return {};
}

void TGIFGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }
    SetPixelFormat(pf8bit);

    // The signature is checked before the screen descriptor is needed.
    std::array<uint8_t, kGIFHeaderSize> header{};
    stream.ReadBuffer(header.data(), kGIFSignatureSize);
    const uint64_t afterSignature = static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0));
    stream.Read(header.data() + kGIFSignatureSize, kGIFHeaderSize - kGIFSignatureSize);
    const TGIFHeader h = ReadGIFHeader(TByteReader(header));
    CheckGIFHeader(h, afterSignature).ThrowIfRefused();
    if (h.globalTable) SetPalette(ReadColourTable(stream, h.globalSizeCode));
    if (!SkipToFirstImage(stream)) return;

    std::array<uint8_t, kGIFImageHeaderSize> descriptor{};
    stream.ReadBuffer(descriptor.data(), kGIFImageHeaderSize);
    TGIFImageHeader image = ReadGIFImageHeader(TByteReader(descriptor));
    CheckGIFImageHeader(image, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0))).ThrowIfRefused();
    if (image.width == 0) image.width = h.screenWidth;
    if (image.height == 0) image.height = h.screenHeight;
    if (image.localTable) SetPalette(ReadColourTable(stream, image.localSizeCode));
    DecodeImage(stream, image);
}

void TGIFGraphic::DecodeImage(TStream& stream, const TGIFImageHeader& image) {
    const int minCodeSize = stream.ReadU8();
    // First pass: the size of the data, as far as the stream holds it.
    const int64_t dataStart = stream.Position();
    const int64_t total = MeasureSubBlocks(stream);

    SetSize(image.width, image.height);
    const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
    Budget().CheckBytes(static_cast<uint64_t>(total));
    Budget().CheckBytes(pixels);
    std::vector<uint8_t> packed(static_cast<size_t>(total));
    // The indices buffer need not be larger than what the data can decode to.
    std::vector<uint8_t> indices(static_cast<size_t>(std::min(pixels, MaxGifLzwOutput(static_cast<uint64_t>(total), minCodeSize))));

    stream.Seek(dataStart, TSeekOrigin::Beginning);
    const int64_t filled = ReadSubBlocks(stream, packed);

    TGifLzwDecoder lzw(packed.data(), static_cast<size_t>(filled), minCodeSize);
    const int64_t decoded = static_cast<int64_t>(lzw.Read(indices.data(), indices.size()));
    if (lzw.Status() == TGifLzwStatus::lzBadCodeSize) throw Exception(msg::gifgraphic::InvalidCodeSize);
    if (lzw.Status() == TGifLzwStatus::lzBadCode) throw Exception(msg::gifgraphic::InvalidOpcode);
    CopyRows(indices, decoded, image.interlaced);
}

void TGIFGraphic::CopyRows(const std::vector<uint8_t>& indices, int64_t decoded, bool interlaced) {
    // Rows the data does not reach keep their white pixels.
    const int width = Width(), height = Height();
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
