#include "pictures/AutodeskGraphic.h"

#include <algorithm>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kNotOldStyle = "Cannot load image. Only old style Autodesk images are supported.";
constexpr uint16_t kMagic = 0x9119;
}  // namespace

void TAutodeskGraphic::LoadFromStream(TStream& stream) {
    uint8_t magic[2] = {};
    stream.Read(magic, 2);
    // Later Animator cels share the extension but are animation files with
    // another layout; only the original layout is read.
    if ((magic[0] | (magic[1] << 8)) != kMagic) throw Exception(kNotOldStyle);
    uint8_t header[30] = {};
    stream.Read(header, 30);
    const int width = header[0] | (header[1] << 8);
    const int height = header[2] | (header[3] << 8);

    uint8_t raw[768] = {};
    stream.Read(raw, 768);
    std::vector<TPaletteEntry> palette(256);
    for (size_t i = 0; i < 256; ++i) {
        // 6-bit values; the multiplication keeps 8 bits.
        palette[i] = {static_cast<uint8_t>(raw[3 * i] * 4), static_cast<uint8_t>(raw[3 * i + 1] * 4),
                      static_cast<uint8_t>(raw[3 * i + 2] * 4)};
    }
    SetPixelFormat(pf8bit);
    SetPalette(std::move(palette));
    // Every pixel is stored as a byte: a file that cannot hold them is
    // refused before the picture is allocated (a small cut picture still
    // shows the rows it has).
    if (width > 0 && height > 0) {
        Budget().CheckImage(width, height, 8);
        if (!DataCanFill(static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)), uint64_t(width) * uint64_t(height), 1))
            throw EReadError();
    }
    SetSize(width, height);
    // Plain reads: a short file leaves its missing rows as they were.
    for (int y = 0; y < height && width > 0; ++y) {
        if (stream.Read(ScanLine(y).data(), width) < width) break;
    }
    Changed();
}
