#include "pictures/AutodeskGraphic.h"

#include <algorithm>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {
constexpr int kMagic = 0x9119;

// The 256 entries of 6-bit values; the multiplication keeps 8 bits. What a
// short file does not hold stays black.
std::vector<TPaletteEntry> ReadPalette(TStream& stream) {
    uint8_t raw[kAutodeskPaletteSize] = {};
    stream.Read(raw, kAutodeskPaletteSize);
    std::vector<TPaletteEntry> palette(256);
    for (size_t i = 0; i < 256; ++i) {
        palette[i] = {static_cast<uint8_t>(raw[3 * i] * 4), static_cast<uint8_t>(raw[3 * i + 1] * 4),
                      static_cast<uint8_t>(raw[3 * i + 2] * 4)};
    }
    return palette;
}
}  // namespace

TAutodeskHeader ReadAutodeskHeader(const TByteReader& r) {
    TAutodeskHeader h;
    h.magic = r.U16(0);
    h.width = r.U16(2);
    h.height = r.U16(4);
    return h;
}

THeaderVerdict CheckAutodeskHeader(const TAutodeskHeader& h, uint64_t dataBytes) {
    // Later Animator cels share the extension but are animation files with
    // another layout; only the original layout is read.
    if (h.magic != kMagic) return THeaderVerdict::Invalid(msg::autodesk::NotOldStyle);
    if (h.width > 0 && h.height > 0 && !DataCanFill(dataBytes, uint64_t(h.width) * uint64_t(h.height), 1))
        return THeaderVerdict::Truncated();
    return {};
}

void TAutodeskGraphic::LoadFromStream(TStream& stream) {
    uint8_t header[kAutodeskHeaderSize] = {};
    stream.Read(header, kAutodeskHeaderSize);
    const TAutodeskHeader h = ReadAutodeskHeader(TByteReader(header));
    CheckAutodeskHeader(h, UINT64_MAX).ThrowIfRefused();  // what the header says, before any data
    SetPixelFormat(pf8bit);
    SetPalette(ReadPalette(stream));
    // Every pixel is stored as a byte: a file that cannot hold them is
    // refused before the picture is allocated, once the budget has had its
    // say (a small cut picture still shows the rows it has).
    if (h.width > 0 && h.height > 0) Budget().CheckImage(h.width, h.height, 8);
    CheckAutodeskHeader(h, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0))).ThrowIfRefused();
    SetSize(h.width, h.height);
    // Plain reads: a short file leaves its missing rows as they were.
    for (int y = 0; y < h.height && h.width > 0; ++y) {
        if (stream.Read(ScanLine(y).data(), h.width) < h.width) break;
        if (y % 64 == 0) Budget().CheckStop();
    }
    Changed();
}
