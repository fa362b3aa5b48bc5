#include "pictures/CUTGraphic.h"

#include "pictures/GreyPalette.h"

#include <algorithm>
#include <vector>

#include "pictures/CUTRLE.h"
#include "platform/core/ByteReader.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kFirstEntry = 40;
constexpr size_t kEntrySize = 6;
// A run gives at most 127 pixels for 2 bytes.
constexpr uint64_t kLargestRunExpansion = 64;

// The palette file is read in 512-byte blocks and no entry crosses a block's
// end. The picture holds 256 colours, so a file announcing more is read only
// that far.
std::vector<TPaletteEntry> ReadPaletteFile(const std::string& path) {
    TFileStream file(path, TFileMode::fmOpenRead);
    uint8_t block[kBlock];
    file.ReadBuffer(block, kBlock);
    const size_t count = std::min<size_t>(static_cast<size_t>(block[12] | (block[13] << 8)) + 1, 256);
    std::vector<TPaletteEntry> pal(count);
    size_t at = kFirstEntry;
    for (size_t i = 0; i < count; ++i) {
        if (at + kEntrySize > kBlock) {
            file.ReadBuffer(block, kBlock);
            at = 0;
        }
        // Red, green and blue are 16-bit little-endian values; their low bytes are kept.
        pal[i] = {block[at], block[at + 2], block[at + 4]};
        at += kEntrySize;
    }
    return pal;
}

// The palette's name as recorded, or with its extension in capitals as DOS
// tools wrote it: file names are case-sensitive here.
std::string ExistingPaletteFile(const std::string& name) {
    if (name.empty()) return {};
    if (FileExists(name)) return name;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".pal") == 0) {
        const std::string upper = name.substr(0, name.size() - 4) + ".PAL";
        if (FileExists(upper)) return upper;
    }
    return {};
}

}  // namespace

std::string TCUTGraphic::PaletteFileNameFor(const std::string& path) {
    const size_t slash = path.find_last_of("/\\:");
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ".pal";
    return path.substr(0, dot) + ".pal";
}

void TCUTGraphic::LoadFromFile(const std::string& path) {
    paletteFileName_ = PaletteFileNameFor(path);
    TBitmap::LoadFromFile(path);
}

TCUTHeader ReadCUTHeader(const TByteReader& r) {
    TCUTHeader h;
    h.width = r.U16(0);
    h.height = r.U16(2);
    return h;
}

THeaderVerdict CheckCUTHeader(const TCUTHeader& h, uint64_t dataBytes) {
    if (!DataCanFill(dataBytes, uint64_t(h.width) * uint64_t(h.height), kLargestRunExpansion))
        return THeaderVerdict::Truncated();
    return {};
}

void TCUTGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetPixelFormat(pf8bit);
    uint8_t header[kCUTHeaderSize];
    stream.ReadBuffer(header, kCUTHeaderSize);
    const TCUTHeader h = ReadCUTHeader(TByteReader(header));

    const std::string palette = ExistingPaletteFile(paletteFileName_);
    if (!palette.empty()) SetPalette(ReadPaletteFile(palette));
    else SetPalette(GreyRamp256());
    const int64_t dataBytes = std::max<int64_t>(stream.Remaining(), 0);
    Budget().CheckImage(h.width, h.height, 8);
    CheckCUTHeader(h, static_cast<uint64_t>(dataBytes)).ThrowIfRefused();
    SetSize(h.width, h.height);
    DecodeRows(stream, dataBytes);
    Changed();
}

void TCUTGraphic::DecodeRows(TStream& stream, int64_t dataBytes) {
    Budget().CheckBytes(static_cast<uint64_t>(dataBytes));
    std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
    stream.ReadBuffer(data.data(), dataBytes);

    TCUTRLE decoder;
    const uint8_t* src = data.data();
    const uint8_t* const end = src + data.size();
    const int width = Width();
    for (int y = 0; y < Height() && width > 0 && src < end; ++y) {
        decoder.Decode(src, ScanLine(y).data(), end - src, width);
        if (y % 64 == 0) Budget().CheckStop();
    }
}
