#include "pictures/TargaGraphic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "pictures/TargaRLE.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

TPaletteEntry From15(uint16_t w) {
    return {static_cast<uint8_t>((w & 0x7C00) >> 7), static_cast<uint8_t>((w & 0x3E0) >> 2),
            static_cast<uint8_t>((w & 0x1F) << 3)};
}

TPixelFormat FormatOf(const TTargaHeader& h) {
    if (h.GreyWithAttribute()) return pf32bit;
    switch (h.depth) {
        case 8: return pf8bit;
        case 15:
        case 16: return pf15bit;
        case 24: return pf24bit;
        case 32: return pf32bit;
        default: return pfDevice;
    }
}

// Bytes the picture's data must at least hold: every row whole when it is
// uncompressed, one packet per 128 pixels when it is run-length encoded.
// A type or depth the reader cannot show keeps its size without pixels; it
// too must have data enough for the white picture it gets at the
// run-length rate.
uint64_t LeastDataFor(const TTargaHeader& h) {
    const uint64_t ps = static_cast<uint64_t>(TargaPixelSize(h.depth));
    const uint64_t pixels = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height);
    if (ps == 0 || (!h.Uncompressed() && !h.RunLength())) return pixels / 128;
    if (h.Uncompressed()) return pixels * ps;
    return (pixels + 127) / 128 * (1 + ps);
}

void ReadColourMap(TStream& stream, const TTargaHeader& h, TBitmap& picture) {
    if (h.mapType != 1 && !h.Grey()) return;
    std::vector<TPaletteEntry> palette;
    if (h.mapType == 1) {
        // The whole map is read so that the pixels start where they should,
        // also for grey pictures that carry one and for maps of more than
        // the 256 entries a palette holds.
        const int entryBytes = h.mapEntrySize == 24 ? 3 : h.mapEntrySize == 32 ? 4 : 2;
        std::vector<uint8_t> map(static_cast<size_t>(h.mapLength) * static_cast<size_t>(entryBytes));
        if (stream.Remaining() < static_cast<int64_t>(map.size())) throw EReadError();
        stream.ReadBuffer(map.data(), static_cast<int64_t>(map.size()));
        if (!h.Grey() && h.firstIndex < 256) {
            // The map's first entry stands for pixel value firstIndex.
            const TByteReader r(map);
            const int kept = std::min(h.mapLength, 256 - h.firstIndex);
            palette.resize(static_cast<size_t>(h.firstIndex + kept));
            for (int i = 0; i < kept; ++i) {
                const size_t at = static_cast<size_t>(i) * static_cast<size_t>(entryBytes);
                palette[static_cast<size_t>(h.firstIndex + i)] =
                    entryBytes == 2 ? From15(r.U16(at)) : TPaletteEntry{r.U8(at + 2), r.U8(at + 1), r.U8(at)};
            }
        }
    }
    if (h.Grey()) {
        palette.resize(256);
        for (int i = 0; i < 256; ++i)
            palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
    picture.SetPalette(std::move(palette));
}
}  // namespace

TTargaHeader ReadTargaHeader(std::span<const uint8_t, 18> bytes) {
    const TByteReader r(bytes);
    TTargaHeader h;
    h.idLength = r.U8(0);
    h.mapType = r.U8(1);
    h.imageType = r.U8(2);
    h.firstIndex = r.U16(3);
    h.mapLength = r.U16(5);
    h.mapEntrySize = r.U8(7);
    h.width = r.U16(12);
    h.height = r.U16(14);
    h.depth = r.U8(16);
    h.descriptor = r.U8(17);
    return h;
}

THeaderVerdict CheckTargaHeader(const TTargaHeader& h, uint64_t dataBytes) {
    if (dataBytes < LeastDataFor(h)) return THeaderVerdict::Invalid(msg::targa::InvalidImage);
    return {};
}

void TTargaGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }

    std::array<uint8_t, 18> raw{};
    if (stream.Read(raw.data(), 18) != 18) throw Exception(msg::targa::InvalidImage);
    const TTargaHeader h = ReadTargaHeader(raw);

    imageIdentifier_.clear();
    if (h.idLength != 0) {
        imageIdentifier_.resize(static_cast<size_t>(h.idLength));
        stream.ReadBuffer(imageIdentifier_.data(), h.idLength);
    }
    const TPixelFormat pf = FormatOf(h);
    if (pf != pfDevice) SetPixelFormat(pf);
    ReadColourMap(stream, h, *this);

    // A picture whose pixels cannot all be in the file is refused before
    // they are allocated.
    CheckTargaHeader(h, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0))).ThrowIfRefused();
    SetSize(h.width, h.height);
    const int64_t pixelSize = TargaPixelSize(h.depth);
    const int64_t rowLength = int64_t{h.width} * pixelSize;
    if (h.width == 0 || h.height == 0 || rowLength == 0 || (!h.Uncompressed() && !h.RunLength())) return;
    DecodePixels(stream, h);
}

void TTargaGraphic::DecodePixels(TStream& stream, const TTargaHeader& h) {
    const int64_t ps = TargaPixelSize(h.depth);
    const int64_t rowLength = int64_t{h.width} * ps;
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;
    std::vector<uint8_t> fileRow(static_cast<size_t>(rowLength));

    // The first n pixels of a row as stored go to the picture, from the
    // right when the file says so, grey with an attribute byte widened to
    // four bytes; pixels a cut row does not reach stay white.
    auto place = [&](int i, int64_t n) {
        auto line = ScanLine(topDown ? i : h.height - 1 - i);
        if (n == h.width && !rightToLeft && !h.GreyWithAttribute()) {
            std::memcpy(line.data(), fileRow.data(), fileRow.size());
            return;
        }
        const int64_t outSize = h.GreyWithAttribute() ? 4 : ps;
        for (int64_t k = 0; k < n; ++k) {
            const uint8_t* s = &fileRow[static_cast<size_t>(k * ps)];
            uint8_t* d = &line[static_cast<size_t>((rightToLeft ? h.width - 1 - k : k) * outSize)];
            if (h.GreyWithAttribute()) {
                d[0] = d[1] = d[2] = s[0];
                d[3] = s[1];
            } else {
                std::memcpy(d, s, static_cast<size_t>(ps));
            }
        }
    };

    if (h.Uncompressed()) {
        for (int i = 0; i < h.height; ++i) {
            if (stream.Read(fileRow.data(), rowLength) < rowLength) throw Exception(msg::targa::InvalidImage);
            place(i, h.width);
        }
        return;
    }
    // The packets run across rows, so the data is read whole: at most one
    // header byte per pixel more than the pixels themselves.
    const uint64_t most = static_cast<uint64_t>(h.width) * static_cast<uint64_t>(h.height) * static_cast<uint64_t>(ps + 1);
    const uint64_t size = std::min(static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)), most);
    Budget().CheckBytes(size);
    std::vector<uint8_t> data(static_cast<size_t>(size));
    const int64_t got = stream.Read(data.data(), static_cast<int64_t>(size));
    TTargaRLE rle(h.depth);
    int64_t at = 0;
    for (int i = 0; i < h.height; ++i) {
        at += rle.Decode(data.data() + at, got - at, fileRow.data(), rowLength);
        place(i, rle.Written() / ps);
        if (rle.Written() < rowLength) break;
    }
}
