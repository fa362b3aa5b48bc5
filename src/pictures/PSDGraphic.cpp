#include "pictures/PSDGraphic.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "pictures/ColorConversion.h"
#include "pictures/PackbitsRLE.h"
#include "platform/CheckedMath.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {
constexpr const char* kNotPsd = "Not a valid psd file.";

enum : uint16_t {
    cmBitmap = 0,
    cmGrayscale = 1,
    cmIndexed = 2,
    cmRGB = 3,
    cmCMYK = 4,
    cmDuotone = 8,
    cmLab = 9,
};

uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t BE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void SkipSection(TStream& stream) {
    const uint32_t length = stream.ReadU32BE();
    stream.Seek(length, TSeekOrigin::soCurrent);
}

// Exact reads: a size that the stream cannot hold is refused before the
// buffer for it is allocated.
void CheckAvailable(TStream& stream, uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(stream.Remaining())) throw EReadError();
}

void SwapToMachine16(uint8_t* data, uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::little) SwapBytes16Array(data, static_cast<int64_t>(bytes / 2));
}

// Reduces machine-order 16-bit samples to their high bytes, in place.
void HighBytes(uint8_t* data, uint64_t samples) {
    for (uint64_t i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        data[i] = static_cast<uint8_t>(v >> 8);
    }
}
}  // namespace

void TPSDGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    std::memset(colorTable_, 0, sizeof colorTable_);

    uint8_t header[26];
    stream.ReadBuffer(header, 26);
    if (std::memcmp(header, "8BPS", 4) != 0) throw Exception(kNotPsd);
    const uint16_t channels = BE16(header + 12);
    const uint32_t height = BE32(header + 14);
    const uint32_t width = BE32(header + 18);
    const uint16_t depth = BE16(header + 22);
    const uint16_t mode = BE16(header + 24);

    // A bitmap-mode row holds one bit per pixel: rows of any other depth
    // would not fit its 1-bit scan lines.
    if (mode == cmBitmap && depth != 1) throw Exception(kNotPsd);
    const bool singleChannel = mode == cmBitmap || mode == cmGrayscale || mode == cmIndexed || mode == cmDuotone;
    const bool planar = mode == cmRGB || mode == cmCMYK || mode == cmLab;
    // Planes are read by whole bytes per sample: below 8 bits there would be
    // no plane to convert (and the Lab rows would run past the empty buffer).
    if (planar && depth < 8) throw Exception(kNotPsd);
    if (mode == cmBitmap) SetPixelFormat(pf1bit);
    else if (singleChannel) SetPixelFormat(pf8bit);
    else if (planar) SetPixelFormat(pf24bit);

    // Colour mode data.
    const uint32_t modeDataLength = stream.ReadU32BE();
    const int64_t modeDataStart = stream.Position();
    if (mode == cmIndexed) stream.ReadBuffer(colorTable_, std::min<uint32_t>(modeDataLength, 768));
    stream.SetPosition(modeDataStart + modeDataLength);

    if (singleChannel) {
        std::vector<TPaletteEntry> pal;
        if (depth == 1) {
            pal = {{255, 255, 255}, {0, 0, 0}};
        } else if (mode == cmIndexed) {
            for (int i = 0; i < 256; ++i) pal.push_back({colorTable_[i], colorTable_[256 + i], colorTable_[512 + i]});
        } else {
            for (int i = 0; i < 256; ++i) pal.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        }
        SetPalette(std::move(pal));
    }

    Budget().CheckImage(width, height, BitsPerPixel(PixelFormat()));
    SetSize(static_cast<int>(width), static_cast<int>(height));
    SkipSection(stream);  // image resources
    SkipSection(stream);  // layer and mask information

    const uint16_t compression = stream.ReadU16BE();
    std::unique_ptr<TPackbitsRLE> decoder;
    std::vector<uint16_t> rowCounts;
    if (compression == 1) {
        decoder = std::make_unique<TPackbitsRLE>();
        const uint64_t count = uint64_t{channels} * height;
        CheckAvailable(stream, count * 2);
        std::vector<uint8_t> raw(static_cast<size_t>(count * 2));
        stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
        rowCounts.resize(static_cast<size_t>(count));
        for (size_t i = 0; i < rowCounts.size(); ++i) rowCounts[i] = BE16(raw.data() + 2 * i);
    }

    if (singleChannel) {
        // Only channel 0 is shown; 16-bit rows are reduced to their high bytes.
        const int bytesPerSample = depth == 16 ? 2 : 1;
        const uint64_t rowBytes = depth == 1 ? (uint64_t{width} + 7) / 8 : uint64_t{width} * bytesPerSample;
        std::vector<uint8_t> row;
        if (bytesPerSample == 2) row.resize(static_cast<size_t>(rowBytes));
        if (decoder) {
            uint64_t total = 0;
            for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) total += rowCounts[y];
            CheckAvailable(stream, total);
            std::vector<uint8_t> packed(static_cast<size_t>(total));
            stream.ReadBuffer(packed.data(), static_cast<int64_t>(total));
            const uint8_t* src = packed.data();
            for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) {
                uint8_t* dest = bytesPerSample == 2 ? row.data() : ScanLine(static_cast<int>(y)).data();
                decoder->Decode(src, dest, rowCounts[y], static_cast<int64_t>(rowBytes));
                src += rowCounts[y];
                if (bytesPerSample == 2) {
                    SwapToMachine16(row.data(), rowBytes);
                    HighBytes(row.data(), width);
                    if (width) std::memcpy(ScanLine(static_cast<int>(y)).data(), row.data(), width);  // no row of a 0-wide picture
                }
            }
        } else {
            for (uint32_t y = 0; y < height; ++y) {
                if (bytesPerSample == 2) {
                    stream.ReadBuffer(row.data(), static_cast<int64_t>(rowBytes));
                    SwapToMachine16(row.data(), rowBytes);
                    HighBytes(row.data(), width);
                    if (width) std::memcpy(ScanLine(static_cast<int>(y)).data(), row.data(), width);  // no row of a 0-wide picture
                } else {
                    stream.ReadBuffer(ScanLine(static_cast<int>(y)).data(), static_cast<int64_t>(rowBytes));
                }
            }
        }
    } else if (planar) {
        int bytesPerSample = depth / 8;
        const int needed = mode == cmCMYK ? 4 : 3;
        auto planeSize = CheckedProduct({int64_t{width}, int64_t{bytesPerSample}, int64_t{height}});
        auto stored = planeSize ? CheckedMul<uint64_t>(*planeSize, channels) : std::nullopt;
        if (!stored) throw Exception(kNotPsd);
        // Planes the converter reads that the file does not store stay zero.
        const uint64_t bufferSize = *planeSize * std::max<uint64_t>(channels, static_cast<uint64_t>(needed));
        if (decoder) {
            uint64_t total = 0;
            for (uint16_t c : rowCounts) total += c;
            // The row counts give packed bytes whatever the depth.
            CheckAvailable(stream, total);
            Budget().CheckBytes(total + bufferSize);
            std::vector<uint8_t> packed(static_cast<size_t>(total));
            stream.ReadBuffer(packed.data(), static_cast<int64_t>(total));
            std::vector<uint8_t> planes(static_cast<size_t>(bufferSize), 0);
            const uint8_t* src = packed.data();
            decoder->Decode(src, planes.data(), static_cast<int64_t>(total), static_cast<int64_t>(*stored));
            packed = {};
            if (bytesPerSample == 2) SwapToMachine16(planes.data(), *stored);
            ConvertPlanes(planes, *planeSize, mode, bytesPerSample);
        } else {
            CheckAvailable(stream, *stored);
            Budget().CheckBytes(bufferSize);
            std::vector<uint8_t> planes(static_cast<size_t>(bufferSize), 0);
            stream.ReadBuffer(planes.data(), static_cast<int64_t>(*stored));
            if (bytesPerSample == 2) SwapToMachine16(planes.data(), *stored);
            ConvertPlanes(planes, *planeSize, mode, bytesPerSample);
        }
    }
    Changed();
}

void TPSDGraphic::ConvertPlanes(std::vector<uint8_t>& planes, uint64_t planeSize, int mode, int bytesPerSample) {
    const int needed = mode == cmCMYK ? 4 : 3;
    uint8_t* plane[4] = {};
    for (int i = 0; i < needed; ++i) plane[i] = planes.data() + planeSize * static_cast<uint64_t>(i);
    const uint64_t w = static_cast<uint64_t>(Width());
    int bits = bytesPerSample * 8;
    if (mode == cmLab && bytesPerSample == 2) {
        // The Lab conversion reads 8-bit samples: keep the high bytes.
        for (int i = 0; i < 3; ++i) HighBytes(plane[i], planeSize / 2);
        bits = 8;
    }
    const uint64_t rowStep = mode == cmLab ? w : w * static_cast<uint64_t>(bytesPerSample);
    const uint64_t planeBytes = mode == cmLab ? rowStep * static_cast<uint64_t>(Height()) : planeSize;
    if (mode == cmCMYK) {
        for (int i = 0; i < 4; ++i)
            for (uint64_t k = 0; k < planeBytes; ++k) plane[i][k] = static_cast<uint8_t>(~plane[i][k]);
    } else if (mode == cmLab) {
        for (int i = 1; i < 3; ++i)
            for (uint64_t k = 0; k < planeBytes; ++k) plane[i][k] = static_cast<uint8_t>(plane[i][k] - 128);
    }
    for (int y = 0; y < Height(); ++y) {
        uint8_t* line = ScanLine(y).data();
        const uint64_t off = rowStep * static_cast<uint64_t>(y);
        switch (mode) {
            case cmRGB:
                ConvertRGBPlanes(plane[0] + off, plane[1] + off, plane[2] + off, line, bits, static_cast<int64_t>(w * 3));
                break;
            case cmCMYK:
                ConvertCMYKPlanes(plane[0] + off, plane[1] + off, plane[2] + off, plane[3] + off, line, bits,
                                  static_cast<int64_t>(w * 4));
                break;
            default:
                ConvertLabPlanes(plane[0] + off, plane[1] + off, plane[2] + off, line, bits, static_cast<int64_t>(w * 3));
                break;
        }
    }
}
