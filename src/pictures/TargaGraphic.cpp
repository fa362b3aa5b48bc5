#include "pictures/TargaGraphic.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <cstring>
#include <vector>

#include "pictures/TargaRLE.h"
#include "platform/CheckedMath.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {
constexpr const char* kInvalidImage = "Targa: invalid image";

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

TPaletteEntry From15(uint16_t w) {
    return {static_cast<uint8_t>((w & 0x7C00) >> 7), static_cast<uint8_t>((w & 0x3E0) >> 2),
            static_cast<uint8_t>((w & 0x1F) << 3)};
}
}  // namespace

void TTargaGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }

    std::array<uint8_t, 18> h{};
    if (stream.Read(h.data(), 18) != 18) throw Exception(kInvalidImage);
    const int idLength = h[0];
    const int colourMapType = h[1];
    const int imageType = h[2];
    const int firstIndex = U16(&h[3]);
    const int mapLength = U16(&h[5]);
    const int mapEntrySize = h[7];
    const int width = U16(&h[12]);
    const int height = U16(&h[14]);
    const int depth = h[16];
    const bool topDown = (h[17] & 0x20) != 0;
    const bool rightToLeft = (h[17] & 0x10) != 0;
    const bool grey = imageType == 3 || imageType == 11;

    imageIdentifier_.clear();
    if (idLength != 0) {
        imageIdentifier_.resize(static_cast<size_t>(idLength));
        stream.ReadBuffer(imageIdentifier_.data(), idLength);
    }

    switch (depth) {
        case 8: SetPixelFormat(pf8bit); break;
        case 15:
        case 16: SetPixelFormat(pf15bit); break;
        case 24: SetPixelFormat(pf24bit); break;
        case 32: SetPixelFormat(pf32bit); break;
        default: break;
    }

    if (colourMapType == 1 || grey) {
        std::vector<TPaletteEntry> palette;
        if (colourMapType == 1) {
            // The whole map is read so that the pixels start where they
            // should, also for grey pictures that carry one and for maps of
            // more than the 256 entries a palette holds.
            const int entryBytes = mapEntrySize == 24 ? 3 : mapEntrySize == 32 ? 4 : 2;
            std::vector<uint8_t> map(static_cast<size_t>(mapLength) * static_cast<size_t>(entryBytes));
            if (stream.Remaining() < static_cast<int64_t>(map.size())) throw EReadError();
            stream.ReadBuffer(map.data(), static_cast<int64_t>(map.size()));
            if (!grey && firstIndex < 256) {
                // The map's first entry stands for pixel value firstIndex.
                const int kept = std::min(mapLength, 256 - firstIndex);
                palette.resize(static_cast<size_t>(firstIndex + kept));
                for (int i = 0; i < kept; ++i) {
                    const uint8_t* e = map.data() + static_cast<size_t>(i) * entryBytes;
                    palette[static_cast<size_t>(firstIndex + i)] =
                        entryBytes == 2 ? From15(U16(e)) : TPaletteEntry{e[2], e[1], e[0]};
                }
            }
        }
        if (grey) {
            palette.resize(256);
            for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        }
        SetPalette(std::move(palette));
    }

    const int64_t pixelSize = TargaPixelSize(depth);
    const int64_t rowLength = static_cast<int64_t>(width) * pixelSize;
    const bool raw = imageType == 1 || imageType == 2 || imageType == 3;
    const bool packed = imageType == 9 || imageType == 10 || imageType == 11;
    // A picture whose uncompressed rows cannot all be in the file is refused
    // before its pixels are allocated.
    if (raw && stream.Remaining() < rowLength * height) throw Exception(kInvalidImage);

    SetSize(width, height);
    if (width == 0 || height == 0 || rowLength == 0) return;

    auto pictureRow = [&](int i) { return topDown ? i : height - 1 - i; };
    // Rows stored from the right are turned round once they are read.
    auto mirror = [&](std::span<uint8_t> line) {
        if (!rightToLeft) return;
        uint8_t* p = line.data();
        for (int64_t a = 0, b = (width - 1) * pixelSize; a < b; a += pixelSize, b -= pixelSize)
            for (int64_t k = 0; k < pixelSize; ++k) std::swap(p[a + k], p[b + k]);
    };
    if (raw) {
        for (int i = 0; i < height; ++i) {
            auto line = ScanLine(pictureRow(i));
            if (stream.Read(line.data(), rowLength) < rowLength) throw Exception(kInvalidImage);
            mirror(line);
        }
    } else if (packed) {
        // Room for a row of one-pixel literal packets (twice the row at 8
        // bits) plus a last packet that runs up to 127 pixels past the row.
        const int64_t bufferSize = 2 * rowLength + 1 + 128 * pixelSize;
        Budget().CheckBytes(static_cast<uint64_t>(bufferSize));
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
        for (int i = 0; i < height; ++i) {
            const int64_t got = stream.Read(buffer.data(), bufferSize);
            if (got <= 0) break;
            auto line = ScanLine(pictureRow(i));
            const int64_t used = DecodeTargaRLE(buffer.data(), line.data(), rowLength, depth, got);
            stream.Seek(used - got, TSeekOrigin::soCurrent);
            mirror(line);
        }
    }
}
