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
// The commonest layout (8-bit RGB with horizontal differencing) in one pass:
// the differences summed and the pixels written blue first, without putting
// the summed row back into the strip first.
void UndoDifferencingRGBToBGR(const uint8_t* src, uint8_t* dst, int64_t pixels) {
    uint8_t r = 0, g = 0, b = 0;
    for (int64_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        r = static_cast<uint8_t>(r + src[0]);
        g = static_cast<uint8_t>(g + src[1]);
        b = static_cast<uint8_t>(b + src[2]);
        dst[0] = b;
        dst[1] = g;
        dst[2] = r;
    }
}

// Everything one row of file samples needs to become one run of a scan line:
// the byte order, the predictor and the converter of the picture.
class TRowWriter {
public:
    TRowWriter(const TTIFFHeader& h, TRowConverter converter, int converterSamples, bool labFrom16)
        : converter_(converter),
          converterSamples_(converterSamples),
          samplesPerPixel_(h.SamplesPerPixel),
          bitsPerSample_(h.BitsPerSample),
          bytesPerSample_(h.BitsPerSample == 16 ? 2 : 1),
          labFrom16_(labFrom16),
          swap16_(h.BitsPerSample == 16 && h.BigEndian != (std::endian::native == std::endian::big)),
          differencing_(h.Predictor == 2 && (h.BitsPerSample == 8 || h.BitsPerSample == 16)),
          compact_(converter && converterSamples < h.SamplesPerPixel) {
        if (differencing_ && bitsPerSample_ == 8) {
            if (samplesPerPixel_ == 3) bytePredictor_ = UndoDifferencing3;
            else if (samplesPerPixel_ == 4) bytePredictor_ = UndoDifferencing4;
            else if (samplesPerPixel_ == 1) bytePredictor_ = UndoDifferencing1;
        }
        fusedRGB_ = bytePredictor_ == UndoDifferencing3 && converter_ == ConvertRGB && bitsPerSample_ == 8 &&
                    !compact_ && !labFrom16_;
    }

    // Room for the samples a converter keeps of a row of `pixels` pixels.
    void Reserve(uint64_t pixels) {
        if (compact_) compacted_.resize(static_cast<size_t>(pixels) * static_cast<size_t>(converterSamples_) * 2);
    }

    // row: rowBytes bytes of samples, of which fullRowBytes make a whole row
    // (a short strip ends in a partial one); pixels: the whole pixels among
    // them. Writes them into dest, which holds destBytes bytes.
    void Put(uint8_t* row, uint64_t rowBytes, uint64_t fullRowBytes, int64_t pixels, uint8_t* dest,
             size_t destBytes) {
        const bool whole = rowBytes == fullRowBytes;
        if (swap16_) SwapBytes16Array(row, static_cast<int64_t>(rowBytes / 2));
        if (fusedRGB_ && whole) {
            UndoDifferencingRGBToBGR(row, dest, pixels);
            return;
        }
        if (differencing_ && pixels > 0) {
            if (bytePredictor_ && whole) bytePredictor_(row, pixels - 1);
            else UndoDifferencingSamples(row, pixels, samplesPerPixel_, bitsPerSample_);
        }
        if (!converter_) {
            std::memcpy(dest, row, static_cast<size_t>(std::min<uint64_t>(rowBytes, destBytes)));
            return;
        }
        uint8_t* src = row;
        int bits = bitsPerSample_;
        if (compact_) {
            KeepSamples(row, compacted_.data(), pixels, samplesPerPixel_, converterSamples_, bytesPerSample_);
            src = compacted_.data();
        }
        if (labFrom16_) {
            LabHighBytes(src, pixels * converterSamples_);
            bits = 8;
        }
        converter_(src, dest, bits, pixels * converterSamples_);
    }

private:
    TRowConverter converter_;
    int converterSamples_;
    int samplesPerPixel_;
    int bitsPerSample_;
    int bytesPerSample_;
    bool labFrom16_;
    bool swap16_;
    bool differencing_;
    bool compact_;
    bool fusedRGB_ = false;
    TPredictor bytePredictor_ = nullptr;
    std::vector<uint8_t> compacted_;
};
}  // namespace

std::string CheckTIFFHeader(const TTIFFHeader& h) {
    // The colour map field holds 256 entries per channel; a deeper palette
    // would need more than that.
    if (h.ColourSamples() == 1 && h.Photometric == 3 && h.BitsPerSample > 8) return kDeepPalette;
    if (h.Width == 0 || h.Height == 0) return kInvalidFile;
    switch (h.Compression) {
        case 1:
        case 5:
        case 32773: break;
        default: return kUnknownCompression;
    }
    return {};
}

struct TTIFFGraphic::TLayout {
    TPixelFormat Format = pf24bit;
    bool Indexed = false;
    TRowConverter Converter = nullptr;
    int ConverterSamples = 0;  // samples per pixel the converter reads
    bool LabFrom16 = false;
};

TTIFFGraphic::TTIFFGraphic() { SetPixelFormat(pf24bit); }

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
    const TByteReader values(raw, Order());
    TCardinalArray out(raw.size() / static_cast<size_t>(size));
    for (size_t k = 0; k < out.size(); ++k) {
        const size_t at = k * static_cast<size_t>(size);
        out[k] = size == 1 ? values.U8(at) : size == 2 ? values.U16(at) : values.U32(at);
    }
    return out;
}

void TTIFFGraphic::ReadDirectory(TStream& stream, uint32_t offset) {
    stream.SetPosition(baseOffset_ + offset);
    uint8_t countBytes[2];
    stream.ReadBuffer(countBytes, 2);
    const uint16_t entryCount = TByteReader(countBytes, Order()).U16(0);
    std::vector<uint8_t> raw(size_t{entryCount} * 12);
    stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    const TByteReader entries(raw, Order());
    directory_.resize(entryCount);
    for (size_t i = 0; i < entryCount; ++i) {
        const size_t at = i * 12;
        TDirEntry& e = directory_[i];
        e.Tag = entries.U16(at);
        e.Type = entries.U16(at + 2);
        e.Count = entries.U32(at + 4);
        std::memcpy(e.Raw, raw.data() + at + 8, 4);
        const int size = TypeSize(e.Type);
        if (size == 2 && e.Count < 2) e.Value = entries.U16(at + 8);
        else if (size == 1 && e.Count < 2) e.Value = entries.U8(at + 8);
        else e.Value = entries.U32(at + 8);
    }
}

TTIFFHeader TTIFFGraphic::ReadHeader(TStream& stream) {
    uint8_t raw[8];
    stream.ReadBuffer(raw, 8);
    bigEndian_ = raw[0] == 'M' && raw[1] == 'M';
    const TByteReader fileHeader(raw, Order());
    if (fileHeader.U16(2) != 42) throw Exception(kInvalidFile);
    ReadDirectory(stream, fileHeader.U32(4));

    TTIFFHeader h;
    h.BigEndian = bigEndian_;
    h.Photometric = TagValue(tagPhotometric, 0);
    const uint32_t stripCount = TagCount(tagStripOffsets, 1);
    h.RowsPerStrip = TagArray(stream, tagRowsPerStrip, false);
    h.SamplesPerPixel = static_cast<int>(std::min<uint32_t>(TagValue(tagSamplesPerPixel, 1), 0xFFFF));
    const TCardinalArray bits = TagArray(stream, tagBitsPerSample, false, 1);
    h.BitsPerSample = static_cast<int>(std::min<uint32_t>(bits.empty() ? 1 : bits[0], 0xFFFF));
    if (stripCount <= 1) {
        h.StripOffsets = {TagValue(tagStripOffsets, 0)};
        h.StripByteCounts = {TagValue(tagStripByteCounts, 0)};
    } else {
        h.StripOffsets = TagArray(stream, tagStripOffsets, true);
        h.StripByteCounts = TagArray(stream, tagStripByteCounts, true, stripCount);
        h.StripByteCounts.resize(h.StripOffsets.size(), 0);
    }
    h.ExtraSamples = static_cast<int>(std::min<uint32_t>(TagCount(tagExtraSamples, 0), 0xFFFF));
    h.Width = TagValue(tagImageWidth, 0);
    h.Height = TagValue(tagImageLength, 0);
    h.Compression = TagValue(tagCompression, 1);
    h.Predictor = TagValue(tagPredictor, 1);
    return h;
}

void TTIFFGraphic::ReadColorMap(TStream& stream, const TTIFFHeader& h) {
    const int mapEntries = 1 << h.BitsPerSample;
    std::vector<uint8_t> map(static_cast<size_t>(mapEntries) * 6);
    stream.SetPosition(baseOffset_ + TagValue(tagColorMap, 0));
    stream.ReadBuffer(map.data(), static_cast<int64_t>(map.size()));
    const TByteReader values(map, Order());
    for (int i = 0; i < 3 * mapEntries; ++i) colorMap_[i] = values.U16(2 * static_cast<size_t>(i));
}

TTIFFGraphic::TLayout TTIFFGraphic::ChooseLayout(const TTIFFHeader& h) {
    TLayout l;
    const uint32_t photometric = h.Photometric;
    const int bits = h.BitsPerSample;
    const int colourSamples = h.ColourSamples();
    const bool bytes = bits == 8 || bits == 16;
    const bool greyLike = photometric != 2 && photometric != 5 && photometric != 6 && photometric != 8;
    if (colourSamples == 1 && greyLike) {
        if (bits == 1) l.Format = pf1bit, l.Indexed = true;
        else if (bits == 4) l.Format = pf4bit, l.Indexed = true;
        else if (bits == 8) l.Format = pf8bit, l.Indexed = true;
        else if (bits == 16 && photometric != 3) l.Format = pf8bit, l.Indexed = true, l.Converter = ConvertGray16;
        if (l.Indexed && h.SamplesPerPixel > 1 && bytes) {
            // Grey with extra channels: only the grey sample is shown.
            l.Converter = ConvertGray16;
            l.ConverterSamples = 1;
        }
    } else if (colourSamples == 3 && photometric == 2 && bytes) {
        if (h.SamplesPerPixel > 3) l.Format = pf32bit, l.Converter = ConvertRGBA, l.ConverterSamples = 4;
        else l.Format = pf24bit, l.Converter = ConvertRGB, l.ConverterSamples = 3;
    } else if (colourSamples == 3 && photometric == 6) {
        l.Format = pf24bit;
    } else if (colourSamples == 3 && photometric == 8 && bytes) {
        l.Format = pf24bit, l.Converter = ConvertLab, l.ConverterSamples = 3, l.LabFrom16 = bits == 16;
    } else if (colourSamples == 4 && photometric == 2 && bytes) {
        l.Format = pf32bit, l.Converter = ConvertRGBA, l.ConverterSamples = 4;
    } else if (colourSamples == 4 && photometric == 5 && bytes) {
        l.Format = pf24bit, l.Converter = ConvertCMYK, l.ConverterSamples = 4;
    } else if (colourSamples < 1 || colourSamples > 4) {
        l.Format = pfDevice;
    }
    if (l.Converter && l.ConverterSamples == 0) l.ConverterSamples = h.SamplesPerPixel;
    return l;
}

void TTIFFGraphic::SetUpPicture(const TTIFFHeader& h, const TLayout& l) {
    SetPixelFormat(l.Format);
    if (l.Indexed) {
        const int entries = l.Format == pf1bit ? 2 : l.Format == pf4bit ? 16 : 256;
        std::vector<TPaletteEntry> pal(static_cast<size_t>(entries));
        if (h.Photometric == 3) {
            const int mapEntries = 1 << h.BitsPerSample;
            for (int i = 0; i < entries && i < mapEntries; ++i)
                pal[static_cast<size_t>(i)] = {static_cast<uint8_t>(colorMap_[i] >> 8),
                                               static_cast<uint8_t>(colorMap_[mapEntries + i] >> 8),
                                               static_cast<uint8_t>(colorMap_[2 * mapEntries + i] >> 8)};
        } else {
            // Levels spread evenly from black to white: 4-bit grey steps by 17.
            for (int i = 0; i < entries; ++i) {
                auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
                const int at = h.Photometric == 0 ? entries - 1 - i : i;
                pal[static_cast<size_t>(at)] = {v, v, v};
            }
        }
        SetPalette(std::move(pal));
    }
    Budget().CheckImage(h.Width, h.Height, BitsPerPixel(l.Format));
    SetSize(static_cast<int>(h.Width), static_cast<int>(h.Height));
}

void TTIFFGraphic::DecodeStrips(TStream& stream, const TTIFFHeader& h, const TLayout& l) {
    const uint32_t width = h.Width, height = h.Height;
    TCardinalArray rowsPerStrip = h.RowsPerStrip;
    if (h.StripOffsets.size() <= 1 || rowsPerStrip.empty()) rowsPerStrip = {height};

    std::unique_ptr<TDecoder> decoder;
    if (h.Compression == 5) decoder = std::make_unique<TTIFFLZW>();
    else if (h.Compression == 32773) decoder = std::make_unique<TPackbitsRLE>();

    auto rowBits = CheckedProduct({int64_t{width}, h.BitsPerPixel()});
    if (!rowBits) throw Exception(kInvalidFile);
    const uint64_t bytesPerRow = (*rowBits + 7) / 8;
    Budget().CheckBytes(bytesPerRow);
    TRowWriter writer(h, l.Converter, l.ConverterSamples, l.LabFrom16);
    writer.Reserve(width);

    std::vector<uint8_t> packed, strip;
    uint32_t y = 0;
    for (size_t s = 0; s < h.StripOffsets.size() && y < height; ++s) {
        const uint32_t rowsValue = s < rowsPerStrip.size() ? rowsPerStrip[s] : rowsPerStrip.back();
        // Rows past the picture's end are never shown, so they are not unpacked.
        const uint64_t rows = std::min<uint64_t>(rowsValue, height - y);
        if (rows == 0) continue;
        const uint64_t unpacked = rows * bytesPerRow;
        Budget().CheckBytes(unpacked);
        stream.SetPosition(baseOffset_ + h.StripOffsets[s]);
        uint64_t available;
        if (decoder) {
            const uint64_t want = std::min<uint64_t>(h.StripByteCounts[s], static_cast<uint64_t>(stream.Remaining()));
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
            const int64_t pixels = rowBytes == bytesPerRow
                                       ? int64_t{width}
                                       : static_cast<int64_t>(rowBytes * 8 / static_cast<uint64_t>(h.BitsPerPixel()));
            available -= rowBytes;
            std::span<uint8_t> line = ScanLine(static_cast<int>(y));
            writer.Put(row, rowBytes, bytesPerRow, pixels, line.data(), line.size());
            row += rowBytes;
        }
    }
}

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetPixelFormat(pf24bit);
    directory_.clear();
    std::memset(colorMap_, 0, sizeof colorMap_);
    baseOffset_ = stream.Position();

    const TTIFFHeader header = ReadHeader(stream);
    const TLayout layout = ChooseLayout(header);
    if (layout.Indexed && header.Photometric == 3) ReadColorMap(stream, header);
    if (const std::string why = CheckTIFFHeader(header); !why.empty()) throw Exception(why);
    SetUpPicture(header, layout);
    DecodeStrips(stream, header, layout);
    Changed();
}
