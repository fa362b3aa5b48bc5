#include "pictures/TIFFGraphic.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "pictures/ColorConversion.h"
#include "pictures/PackbitsRLE.h"
#include "pictures/TIFFLZW.h"
#include "platform/CheckedMath.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {
constexpr const char* kInvalidFile = "Invalid TIFF file.";
constexpr const char* kUnknownCompression = "TIFF: Unknown compression scheme";
constexpr const char* kDeepPalette = "TIFF: Palette images of more than 8 bits per sample are not supported.";

enum : uint16_t {
    tagImageWidth = 256,
    tagImageLength = 257,
    tagBitsPerSample = 258,
    tagCompression = 259,
    tagPhotometric = 262,
    tagStripOffsets = 273,
    tagSamplesPerPixel = 277,
    tagRowsPerStrip = 278,
    tagStripByteCounts = 279,
    tagPredictor = 317,
    tagColorMap = 320,
    tagExtraSamples = 338,
};

enum : uint16_t { ftByte = 1, ftShort = 3, ftLong = 4, ftSShort = 8, ftSLong = 9 };

int TypeSize(uint16_t type) {
    switch (type) {
        case ftByte: return 1;
        case ftShort:
        case ftSShort: return 2;
        case ftLong:
        case ftSLong: return 4;
        default: return 0;
    }
}

// Keeps the first `keep` samples of each pixel, so that a converter meets
// exactly the samples it expects whatever extra channels the file carries.
void KeepSamples(const uint8_t* src, uint8_t* dst, int64_t pixels, int samplesPerPixel, int keep,
                 int bytesPerSample) {
    const size_t in = static_cast<size_t>(samplesPerPixel) * static_cast<size_t>(bytesPerSample);
    const size_t out = static_cast<size_t>(keep) * static_cast<size_t>(bytesPerSample);
    for (int64_t i = 0; i < pixels; ++i, src += in, dst += out) std::memcpy(dst, src, out);
}

// 16-bit CIE L*a*b* reduced to the 8-bit layout the converter reads: the
// high byte of L (unsigned) and of a and b (signed, so the byte stays signed).
void LabHighBytes(uint8_t* row, int64_t samples) {
    for (int64_t i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, row + 2 * i, 2);
        row[i] = static_cast<uint8_t>(v >> 8);
    }
}

// Horizontal differencing on whole samples, for the layouts the byte routines
// do not fit (16-bit samples, two or five samples per pixel).
void UndoDifferencingSamples(uint8_t* row, int64_t pixels, int samplesPerPixel, int bitsPerSample) {
    const int64_t n = pixels * samplesPerPixel;
    if (bitsPerSample == 8) {
        for (int64_t i = samplesPerPixel; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samplesPerPixel]);
    } else if (bitsPerSample == 16) {
        for (int64_t i = samplesPerPixel; i < n; ++i) {
            uint16_t a, b;
            std::memcpy(&a, row + 2 * (i - samplesPerPixel), 2);
            std::memcpy(&b, row + 2 * i, 2);
            b = static_cast<uint16_t>(a + b);
            std::memcpy(row + 2 * i, &b, 2);
        }
    }
}
}  // namespace

TTIFFGraphic::TTIFFGraphic() { SetPixelFormat(pf24bit); }

uint16_t TTIFFGraphic::U16(const uint8_t* p) const {
    return bigEndian_ ? static_cast<uint16_t>((p[0] << 8) | p[1]) : static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t TTIFFGraphic::U32(const uint8_t* p) const {
    return bigEndian_ ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                      : uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool TTIFFGraphic::FindTag(uint16_t tag, size_t& index) const {
    size_t lo = 0, hi = directory_.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (directory_[mid].Tag == tag) {
            index = mid;
            return true;
        }
        if (directory_[mid].Tag < tag) lo = mid + 1;
        else hi = mid;
    }
    return false;
}

uint32_t TTIFFGraphic::TagValue(uint16_t tag, uint32_t defaultValue) const {
    size_t i;
    if (!FindTag(tag, i)) return defaultValue;
    const TDirEntry& e = directory_[i];
    if (e.Count != 1) return e.Value;
    switch (e.Type) {
        case ftByte: return e.Value & 0xFF;
        case ftShort:
        case ftSShort: return e.Value & 0xFFFF;
        case ftLong:
        case ftSLong: return e.Value;
        default: return defaultValue;
    }
}

uint32_t TTIFFGraphic::TagCount(uint16_t tag, uint32_t defaultValue) const {
    size_t i;
    return FindTag(tag, i) ? directory_[i].Count : defaultValue;
}

TCardinalArray TTIFFGraphic::TagArray(TStream& stream, uint16_t tag, bool exact, uint32_t maxCount) const {
    size_t i;
    if (!FindTag(tag, i)) return {};
    const TDirEntry& e = directory_[i];
    const uint32_t count = std::min(e.Count, maxCount);
    if (count == 0) return {};
    if (e.Count == 1) return {TagValue(tag, 0)};
    const int size = TypeSize(e.Type);
    if (size == 0) return {};
    const uint64_t bytes = uint64_t{count} * static_cast<uint64_t>(size);
    std::vector<uint8_t> raw;
    if (uint64_t{e.Count} * static_cast<uint64_t>(size) <= 4) {
        // Values that fit in the field are stored in it, not at an offset.
        raw.assign(e.Raw, e.Raw + bytes);
    } else {
        stream.SetPosition(baseOffset_ + e.Value);
        const auto remaining = static_cast<uint64_t>(stream.Remaining());
        if (bytes > remaining) {
            if (exact) throw EReadError();
        }
        Budget().CheckBytes(std::min(bytes, remaining) * 2);
        raw.resize(static_cast<size_t>(std::min(bytes, remaining)));
        const int64_t got = stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
        raw.resize(static_cast<size_t>(got));
    }
    TCardinalArray out(raw.size() / static_cast<size_t>(size));
    for (size_t k = 0; k < out.size(); ++k) {
        const uint8_t* p = raw.data() + k * static_cast<size_t>(size);
        out[k] = size == 1 ? p[0] : size == 2 ? U16(p) : U32(p);
    }
    return out;
}

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetPixelFormat(pf24bit);
    directory_.clear();
    std::memset(colorMap_, 0, sizeof colorMap_);
    baseOffset_ = stream.Position();

    uint8_t header[8];
    stream.ReadBuffer(header, 8);
    bigEndian_ = header[0] == 'M' && header[1] == 'M';
    if (U16(header + 2) != 42) throw Exception(kInvalidFile);
    const uint32_t dirOffset = U32(header + 4);

    stream.SetPosition(baseOffset_ + dirOffset);
    uint8_t countBytes[2];
    stream.ReadBuffer(countBytes, 2);
    const uint16_t entryCount = U16(countBytes);
    std::vector<uint8_t> raw(size_t{entryCount} * 12);
    stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    directory_.resize(entryCount);
    for (size_t i = 0; i < entryCount; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        TDirEntry& e = directory_[i];
        e.Tag = U16(p);
        e.Type = U16(p + 2);
        e.Count = U32(p + 4);
        std::memcpy(e.Raw, p + 8, 4);
        const int size = TypeSize(e.Type);
        if (size == 2 && e.Count < 2) e.Value = U16(p + 8);
        else if (size == 1 && e.Count < 2) e.Value = p[8];
        else e.Value = U32(p + 8);
    }

    const uint32_t photometric = TagValue(tagPhotometric, 0);
    const uint32_t stripCount = TagCount(tagStripOffsets, 1);
    TCardinalArray rowsPerStrip = TagArray(stream, tagRowsPerStrip, false);
    const int samplesPerPixel = static_cast<int>(std::min<uint32_t>(TagValue(tagSamplesPerPixel, 1), 0xFFFF));
    TCardinalArray bitsArray = TagArray(stream, tagBitsPerSample, false, 1);
    const int bitsPerSample = static_cast<int>(std::min<uint32_t>(bitsArray.empty() ? 1 : bitsArray[0], 0xFFFF));
    const int64_t bitsPerPixel = int64_t{bitsPerSample} * samplesPerPixel;

    // Strip tables.
    TCardinalArray stripOffsets, stripByteCounts;
    if (stripCount <= 1) {
        stripOffsets = {TagValue(tagStripOffsets, 0)};
        stripByteCounts = {TagValue(tagStripByteCounts, 0)};
    } else {
        stripOffsets = TagArray(stream, tagStripOffsets, true);
        stripByteCounts = TagArray(stream, tagStripByteCounts, true, stripCount);
        stripByteCounts.resize(stripOffsets.size(), 0);
    }

    // Pixel format and row converter.
    const int colourSamples = samplesPerPixel - static_cast<int>(std::min<uint32_t>(TagCount(tagExtraSamples, 0), 0xFFFF));
    TRowConverter converter = nullptr;
    int converterSamples = 0;  // samples per pixel the converter reads
    bool labFrom16 = false;
    bool indexed = false;
    TPixelFormat pf = pf24bit;
    const bool greyLike = photometric != 2 && photometric != 5 && photometric != 6 && photometric != 8;
    if (colourSamples == 1 && greyLike) {
        if (bitsPerSample == 1) pf = pf1bit, indexed = true;
        else if (bitsPerSample == 4) pf = pf4bit, indexed = true;
        else if (bitsPerSample == 8) pf = pf8bit, indexed = true;
        else if (bitsPerSample == 16 && photometric != 3) pf = pf8bit, indexed = true, converter = ConvertGray16;
        if (indexed && samplesPerPixel > 1 && (bitsPerSample == 8 || bitsPerSample == 16)) {
            // Grey with extra channels: only the grey sample is shown.
            converter = ConvertGray16;
            converterSamples = 1;
        }
    } else if (colourSamples == 3 && photometric == 2 && (bitsPerSample == 8 || bitsPerSample == 16)) {
        if (samplesPerPixel > 3) pf = pf32bit, converter = ConvertRGBA, converterSamples = 4;
        else pf = pf24bit, converter = ConvertRGB, converterSamples = 3;
    } else if (colourSamples == 3 && photometric == 6) {
        pf = pf24bit;
    } else if (colourSamples == 3 && photometric == 8 && (bitsPerSample == 8 || bitsPerSample == 16)) {
        pf = pf24bit, converter = ConvertLab, converterSamples = 3, labFrom16 = bitsPerSample == 16;
    } else if (colourSamples == 4 && photometric == 2 && (bitsPerSample == 8 || bitsPerSample == 16)) {
        pf = pf32bit, converter = ConvertRGBA, converterSamples = 4;
    } else if (colourSamples == 4 && photometric == 5 && (bitsPerSample == 8 || bitsPerSample == 16)) {
        pf = pf24bit, converter = ConvertCMYK, converterSamples = 4;
    } else if (colourSamples < 1 || colourSamples > 4) {
        pf = pfDevice;
    }
    if (converter && converterSamples == 0) converterSamples = samplesPerPixel;
    // Samples are only compacted when the file carries more than the converter reads.
    const bool compact = converter && converterSamples < samplesPerPixel;

    // The colour map field holds 256 entries per channel; a deeper palette
    // would need more than that.
    if (colourSamples == 1 && photometric == 3 && bitsPerSample > 8) throw Exception(kDeepPalette);
    SetPixelFormat(pf);
    if (indexed) {
        const int entries = pf == pf1bit ? 2 : pf == pf4bit ? 16 : 256;
        std::vector<TPaletteEntry> pal(static_cast<size_t>(entries));
        if (photometric == 3) {
            const int mapEntries = 1 << bitsPerSample;
            std::vector<uint8_t> map(static_cast<size_t>(mapEntries) * 6);
            stream.SetPosition(baseOffset_ + TagValue(tagColorMap, 0));
            stream.ReadBuffer(map.data(), static_cast<int64_t>(map.size()));
            for (int i = 0; i < 3 * mapEntries; ++i) colorMap_[i] = U16(map.data() + 2 * i);
            for (int i = 0; i < entries && i < mapEntries; ++i)
                pal[static_cast<size_t>(i)] = {static_cast<uint8_t>(colorMap_[i] >> 8),
                                               static_cast<uint8_t>(colorMap_[mapEntries + i] >> 8),
                                               static_cast<uint8_t>(colorMap_[2 * mapEntries + i] >> 8)};
        } else {
            const int step = 256 / entries;
            for (int i = 0; i < entries; ++i) {
                auto v = static_cast<uint8_t>(entries == 2 ? i * 255 : i * step);
                const int at = photometric == 0 ? entries - 1 - i : i;
                pal[static_cast<size_t>(at)] = {v, v, v};
            }
        }
        SetPalette(std::move(pal));
    }

    const uint32_t width = TagValue(tagImageWidth, 0);
    const uint32_t height = TagValue(tagImageLength, 0);
    if (width == 0 || height == 0) throw Exception(kInvalidFile);
    Budget().CheckImage(width, height, BitsPerPixel(pf));
    SetSize(static_cast<int>(width), static_cast<int>(height));

    if (stripCount <= 1) rowsPerStrip = {height};
    if (rowsPerStrip.empty()) rowsPerStrip = {height};

    const uint32_t predictor = TagValue(tagPredictor, 1);
    const bool differencing = predictor == 2 && (bitsPerSample == 8 || bitsPerSample == 16);
    TPredictor bytePredictor = nullptr;
    if (differencing && bitsPerSample == 8) {
        if (samplesPerPixel == 3) bytePredictor = UndoDifferencing3;
        else if (samplesPerPixel == 4) bytePredictor = UndoDifferencing4;
        else if (samplesPerPixel == 1) bytePredictor = UndoDifferencing1;
    }

    std::unique_ptr<TDecoder> decoder;
    switch (TagValue(tagCompression, 1)) {
        case 1: break;
        case 5: decoder = std::make_unique<TTIFFLZW>(); break;
        case 32773: decoder = std::make_unique<TPackbitsRLE>(); break;
        default: throw Exception(kUnknownCompression);
    }

    auto rowBits = CheckedProduct({int64_t{width}, bitsPerPixel});
    if (!rowBits) throw Exception(kInvalidFile);
    const uint64_t bytesPerRow = (*rowBits + 7) / 8;
    Budget().CheckBytes(bytesPerRow);
    const bool swap16 = bitsPerSample == 16 && bigEndian_ != (std::endian::native == std::endian::big);
    const int bytesPerSample = bitsPerSample == 16 ? 2 : 1;
    std::vector<uint8_t> compacted;
    if (compact) compacted.resize(size_t{width} * static_cast<size_t>(converterSamples) * 2);

    std::vector<uint8_t> packed, strip;
    uint32_t y = 0;
    for (size_t s = 0; s < stripOffsets.size() && y < height; ++s) {
        const uint32_t rowsValue = s < rowsPerStrip.size() ? rowsPerStrip[s] : rowsPerStrip.back();
        // Rows past the picture's end are never shown, so they are not unpacked.
        const uint64_t rows = std::min<uint64_t>(rowsValue, height - y);
        if (rows == 0) continue;
        const uint64_t unpacked = rows * bytesPerRow;
        Budget().CheckBytes(unpacked);
        stream.SetPosition(baseOffset_ + stripOffsets[s]);
        uint64_t available;
        if (decoder) {
            const uint64_t want = std::min<uint64_t>(stripByteCounts[s], static_cast<uint64_t>(stream.Remaining()));
            Budget().CheckBytes(want);
            packed.resize(static_cast<size_t>(want));
            const int64_t got = stream.Read(packed.data(), static_cast<int64_t>(want));
            strip.assign(static_cast<size_t>(unpacked), 0);
            const uint8_t* src = packed.data();
            decoder->Decode(src, strip.data(), got, static_cast<int64_t>(unpacked));
            available = unpacked;
        } else {
            const uint64_t want = std::min<uint64_t>(unpacked, static_cast<uint64_t>(stream.Remaining()));
            strip.resize(static_cast<size_t>(want));
            available = static_cast<uint64_t>(stream.Read(strip.data(), static_cast<int64_t>(want)));
        }

        uint8_t* row = strip.data();
        for (uint64_t r = 0; r < rows && y < height && available > 0; ++r, ++y) {
            // A short strip ends in a partial row: only its whole pixels are used.
            const uint64_t rowBytes = std::min(bytesPerRow, available);
            const int64_t pixels =
                rowBytes == bytesPerRow ? int64_t{width} : static_cast<int64_t>(rowBytes * 8 / static_cast<uint64_t>(bitsPerPixel));
            available -= rowBytes;
            std::span<uint8_t> line = ScanLine(static_cast<int>(y));
            if (swap16) SwapBytes16Array(row, static_cast<int64_t>(rowBytes / 2));
            if (differencing && pixels > 0) {
                if (bytePredictor && rowBytes == bytesPerRow) bytePredictor(row, pixels - 1);
                else UndoDifferencingSamples(row, pixels, samplesPerPixel, bitsPerSample);
            }
            if (converter) {
                uint8_t* src = row;
                int bits = bitsPerSample;
                if (compact) {
                    KeepSamples(row, compacted.data(), pixels, samplesPerPixel, converterSamples, bytesPerSample);
                    src = compacted.data();
                }
                if (labFrom16) {
                    LabHighBytes(src, pixels * converterSamples);
                    bits = 8;
                }
                converter(src, line.data(), bits, pixels * converterSamples);
            } else {
                std::memcpy(line.data(), row, static_cast<size_t>(std::min<uint64_t>(rowBytes, line.size())));
            }
            row += rowBytes;
        }
    }
    Changed();
}
