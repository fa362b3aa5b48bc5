#include "pictures/CUTGraphic.h"

#include "pictures/GreyPalette.h"

#include <algorithm>
#include <vector>

#include "pictures/CUTRLE.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

constexpr size_t kBlock = 512;
constexpr size_t kFirstEntry = 40;
constexpr size_t kEntrySize = 6;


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

void TCUTGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetPixelFormat(pf8bit);
    const int width = stream.ReadU16LE();
    const int height = stream.ReadU16LE();
    stream.ReadU16LE();

    const std::string palette = ExistingPaletteFile(paletteFileName_);
    if (!palette.empty()) SetPalette(ReadPaletteFile(palette));
    else SetPalette(GreyRamp256());
    const int64_t size = stream.Remaining();
    // A run gives at most 127 pixels for 2 bytes: data that cannot fill the
    // picture so is a false size, refused before the picture is made.
    Budget().CheckImage(width, height, 8);
    if (!DataCanFill(static_cast<uint64_t>(std::max<int64_t>(size, 0)), uint64_t(width) * uint64_t(height), 64))
        throw EReadError();
    SetSize(width, height);

    Budget().CheckBytes(static_cast<uint64_t>(size));
    std::vector<uint8_t> data(static_cast<size_t>(size));
    stream.ReadBuffer(data.data(), size);

    TCUTRLE decoder;
    const uint8_t* src = data.data();
    const uint8_t* const end = src + data.size();
    for (int y = 0; y < height && width > 0 && src < end; ++y)
        decoder.Decode(src, ScanLine(y).data(), end - src, width);
    Changed();
}
