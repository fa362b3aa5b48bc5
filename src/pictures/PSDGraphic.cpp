#include "pictures/PSDGraphic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "pictures/ColorConversion.h"
#include "pictures/PackbitsRLE.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "platform/kinds/JpegMetadata.h"
#include "platform/photo/ColorProfile.h"

namespace {

enum : uint16_t {
    cmBitmap = 0,
    cmGrayscale = 1,
    cmIndexed = 2,
    cmRGB = 3,
    cmCMYK = 4,
    cmDuotone = 8,
    cmLab = 9,
};

void SkipSection(TStream& stream) {
    const uint32_t length = stream.ReadU32BE();
    stream.Seek(length, TSeekOrigin::soCurrent);
}

// The image resources section, from the stream's position: its embedded
// colour profile (resource 1039) is kept, the rest skipped; the stream is
// left after the section whatever its resources hold.
constexpr int kIccProfileResource = 1039;
std::vector<uint8_t> ReadResources(TStream& stream, const TDecodeBudget& budget) {
    const uint32_t length = stream.ReadU32BE();
    const int64_t start = stream.Position();
    const int64_t end = start + length;
    std::vector<uint8_t> profile;
    try {
        for (int64_t at = start; at + 12 <= end;) {
            uint8_t h[7];
            stream.SetPosition(at);
            if (stream.Read(h, 7) != 7 || std::memcmp(h, "8BIM", 4) != 0) break;
            const int id = (h[4] << 8) | h[5];
            const int64_t nameLength = (1 + h[6] + 1) & ~1;  // a Pascal string, padded to even
            stream.SetPosition(at + 6 + nameLength);
            const uint32_t size = stream.ReadU32BE();
            const int64_t data = at + 6 + nameLength + 4;
            if (data + size > end) break;
            if (id == kIccProfileResource) {
                profile = ReadMetadataBlock(stream, data, size, budget);
                break;
            }
            at = data + ((size + 1) & ~uint32_t{1});
        }
    } catch (const EReadError&) {
        // Resources cut short are no reason to refuse the picture.
    }
    stream.SetPosition(end);
    return profile;
}

// Exact reads: a size that the stream cannot hold is refused before the
// buffer for it is allocated.
void CheckAvailable(TStream& stream, uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(stream.Remaining())) throw EReadError();
}

// PackBits gives at most 128 bytes for 2: packed rows of fewer bytes than
// that cannot fill the picture, which is then not allocated.
void CheckPackedCanFill(uint64_t packed, uint64_t unpacked) {
    if (!DataCanFill(packed, unpacked, 64)) throw EReadError();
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

TPSDHeader ReadPSDHeader(std::span<const uint8_t, 26> bytes) {
    const TByteReader r(bytes, TByteOrder::boBigEndian);
    TPSDHeader h;
    h.signatureOk = std::memcmp(bytes.data(), "8BPS", 4) == 0;
    h.channels = r.U16(12);
    h.height = r.U32(14);
    h.width = r.U32(18);
    h.depth = r.U16(22);
    h.mode = r.U16(24);
    return h;
}

THeaderVerdict CheckPSDHeader(const TPSDHeader& h) {
    if (!h.signatureOk) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    // A bitmap-mode row holds one bit per pixel: rows of any other depth
    // would not fit its 1-bit scan lines.
    if (h.mode == cmBitmap && h.depth != 1) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    // Planes are read by whole bytes per sample: below 8 bits there would be
    // no plane to convert (and the Lab rows would run past the empty buffer).
    if (h.Planar() && h.depth < 8) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    return {};
}

bool TPSDHeader::SingleChannel() const {
    return mode == cmBitmap || mode == cmGrayscale || mode == cmIndexed || mode == cmDuotone;
}
bool TPSDHeader::Planar() const { return mode == cmRGB || mode == cmCMYK || mode == cmLab; }

void TPSDGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetMetadata({});
    start_ = stream.Position();
    std::memset(colorTable_, 0, sizeof colorTable_);

    std::array<uint8_t, 26> raw{};
    stream.ReadBuffer(raw.data(), 26);
    const TPSDHeader h = ReadPSDHeader(raw);
    CheckPSDHeader(h).ThrowIfRefused();
    if (h.mode == cmBitmap) SetPixelFormat(pf1bit);
    else if (h.SingleChannel()) SetPixelFormat(pf8bit);
    else if (h.Planar()) SetPixelFormat(pf24bit);

    // Colour mode data.
    const uint32_t modeDataLength = stream.ReadU32BE();
    const int64_t modeDataStart = stream.Position();
    if (h.mode == cmIndexed) stream.ReadBuffer(colorTable_, std::min<uint32_t>(modeDataLength, 768));
    stream.SetPosition(modeDataStart + modeDataLength);

    if (h.SingleChannel()) {
        std::vector<TPaletteEntry> pal;
        if (h.depth == 1) {
            pal = {{255, 255, 255}, {0, 0, 0}};
        } else if (h.mode == cmIndexed) {
            for (int i = 0; i < 256; ++i) pal.push_back({colorTable_[i], colorTable_[256 + i], colorTable_[512 + i]});
        } else {
            for (int i = 0; i < 256; ++i) pal.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        }
        SetPalette(std::move(pal));
    }

    Budget().CheckImage(h.width, h.height, BitsPerPixel(PixelFormat()));
    TPictureMetadata metadata;
    metadata.IccProfile = ReadResources(stream, Budget());
    metadata.FromReader = true;
    SetMetadata(std::move(metadata));
    SkipSection(stream);  // layer and mask information

    // Everything below is read or checked against the file before the
    // picture is allocated: a header of a few bytes cannot take its size in
    // memory.
    TPSDImageData data;
    data.compression = stream.ReadU16BE();
    if (data.compression == 1) {
        const uint64_t count = uint64_t{h.channels} * h.height;
        CheckAvailable(stream, count * 2);
        std::vector<uint8_t> counts(static_cast<size_t>(count * 2));
        stream.ReadBuffer(counts.data(), static_cast<int64_t>(counts.size()));
        data.rowCounts.resize(static_cast<size_t>(count));
        const TByteReader r(counts, TByteOrder::boBigEndian);
        for (size_t i = 0; i < data.rowCounts.size(); ++i) data.rowCounts[i] = r.U16(2 * i);
    }
    if (h.SingleChannel()) ReadSingleChannel(stream, h, data);
    else if (h.Planar()) ReadPlanes(stream, h, data);
    else {
        // A mode not shown keeps its size, with no pixels: its data must
        // still be there to justify the picture.
        const uint64_t plane = (uint64_t{h.width} * std::max<uint16_t>(h.depth, 1) + 7) / 8 * h.height;
        if (data.compression == 1) {
            uint64_t total = 0;
            for (uint16_t c : data.rowCounts) total += c;
            CheckAvailable(stream, total);
            CheckPackedCanFill(total, plane);
        } else {
            CheckAvailable(stream, plane * std::max<uint16_t>(h.channels, 1));
        }
        SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
    }
    Changed();
}

void TPSDGraphic::ReadSingleChannel(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    // Only channel 0 is shown; 16-bit rows are reduced to their high bytes.
    const uint32_t width = h.width, height = h.height;
    const int bytesPerSample = h.depth == 16 ? 2 : 1;
    const uint64_t rowBytes = h.depth == 1 ? (uint64_t{width} + 7) / 8 : uint64_t{width} * bytesPerSample;
    std::vector<uint8_t> row;
    if (bytesPerSample == 2) row.resize(static_cast<size_t>(rowBytes));
    auto highBytesToRow = [&](uint32_t y) {
        SwapToMachine16(row.data(), rowBytes);
        HighBytes(row.data(), width);
        if (width) std::memcpy(ScanLine(static_cast<int>(y)).data(), row.data(), width);  // no row of a 0-wide picture
    };
    if (data.compression == 1) {
        const auto& rowCounts = data.rowCounts;
        uint64_t total = 0;
        for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) total += rowCounts[y];
        CheckAvailable(stream, total);
        CheckPackedCanFill(total, rowBytes * height);
        SetSize(static_cast<int>(width), static_cast<int>(height));
        std::vector<uint8_t> packed(static_cast<size_t>(total));
        stream.ReadBuffer(packed.data(), static_cast<int64_t>(total));
        TPackbitsRLE decoder;
        const uint8_t* src = packed.data();
        for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) {
            uint8_t* dest = bytesPerSample == 2 ? row.data() : ScanLine(static_cast<int>(y)).data();
            decoder.Decode(src, dest, rowCounts[y], static_cast<int64_t>(rowBytes));
            src += rowCounts[y];
            if (bytesPerSample == 2) highBytesToRow(y);
        }
        return;
    }
    CheckAvailable(stream, rowBytes * height);
    SetSize(static_cast<int>(width), static_cast<int>(height));
    for (uint32_t y = 0; y < height; ++y) {
        if (bytesPerSample == 2) {
            stream.ReadBuffer(row.data(), static_cast<int64_t>(rowBytes));
            highBytesToRow(y);
        } else {
            stream.ReadBuffer(ScanLine(static_cast<int>(y)).data(), static_cast<int64_t>(rowBytes));
        }
    }
}

void TPSDGraphic::ReadPlanes(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    const int bytesPerSample = h.depth / 8;
    const int needed = h.mode == cmCMYK ? 4 : 3;
    auto planeSize = CheckedProduct({int64_t{h.width}, int64_t{bytesPerSample}, int64_t{h.height}});
    auto stored = planeSize ? CheckedMul<uint64_t>(*planeSize, h.channels) : std::nullopt;
    if (!stored) throw Exception(msg::psd::NotPsd);
    // Only the planes the conversion reads are decoded (a file may carry up
    // to 56 channels); those the file does not store stay zero.
    const uint64_t used = std::min<uint64_t>(h.channels, static_cast<uint64_t>(needed));
    const uint64_t bufferSize = *planeSize * static_cast<uint64_t>(needed);
    std::vector<uint8_t> planes;
    if (data.compression == 1) {
        // The row counts give packed bytes whatever the depth; the planes
        // used come first.
        uint64_t total = 0;
        for (uint64_t i = 0; i < used * h.height && i < data.rowCounts.size(); ++i) total += data.rowCounts[i];
        CheckAvailable(stream, total);
        CheckPackedCanFill(total, *planeSize * std::max<uint64_t>(used, 1));
        Budget().CheckBytes(total + bufferSize);
        SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
        std::vector<uint8_t> packed(static_cast<size_t>(total));
        stream.ReadBuffer(packed.data(), static_cast<int64_t>(total));
        planes.assign(static_cast<size_t>(bufferSize), 0);
        const uint8_t* src = packed.data();
        TPackbitsRLE().Decode(src, planes.data(), static_cast<int64_t>(total), static_cast<int64_t>(*planeSize * used));
    } else {
        // At least one plane, so that a file of no channels cannot claim a picture.
        CheckAvailable(stream, std::max(*stored, *planeSize));
        Budget().CheckBytes(bufferSize);
        SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
        planes.assign(static_cast<size_t>(bufferSize), 0);
        stream.ReadBuffer(planes.data(), static_cast<int64_t>(*planeSize * used));
    }
    if (bytesPerSample == 2) SwapToMachine16(planes.data(), *planeSize * used);
    // CMYK samples with the file's own profile go through it.
    std::shared_ptr<const TCmykTransform> cmyk;
    if (h.mode == cmCMYK) cmyk = TCmykTransform::ForProfile(Metadata().IccProfile);
    ConvertPlanes(planes, *planeSize, h.mode, bytesPerSample, cmyk.get());
    if (cmyk) {
        TPictureMetadata applied = Metadata();
        applied.IccProfile.clear();
        applied.ProfileApplied = true;
        SetMetadata(std::move(applied));
    }
}

void TPSDGraphic::ConvertPlanes(std::vector<uint8_t>& planes, uint64_t planeSize, int mode, int bytesPerSample,
                                const TCmykTransform* cmyk) {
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
        if (cmyk) {
            // The profile takes the inks of a pixel together: one row interleaved at a time.
            const size_t sample = static_cast<size_t>(bytesPerSample);
            std::vector<uint8_t> row(static_cast<size_t>(w) * 4 * sample);
            for (int y = 0; y < Height(); ++y) {
                const uint64_t off = rowStep * static_cast<uint64_t>(y);
                uint8_t* d = row.data();
                for (uint64_t x = 0; x < w; ++x)
                    for (int i = 0; i < 4; ++i, d += sample) std::memcpy(d, plane[i] + off + x * sample, sample);
                cmyk->ToBGR(row.data(), ScanLine(y).data(), static_cast<size_t>(w), bits);
            }
            return;
        }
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
