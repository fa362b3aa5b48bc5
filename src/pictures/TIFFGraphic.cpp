#include "pictures/TIFFGraphic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "pictures/ColorConversion.h"
#include "pictures/PackbitsRLE.h"
#include "pictures/TIFFDeflate.h"
#include "pictures/TIFFJpeg.h"
#include "pictures/TIFFLZW.h"
#include "platform/core/CheckedMath.h"
#include "platform/graphics/BandReducer.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"

namespace {
// More directories than any document has; the chain is not followed further.
constexpr int kMaxPages = 65536;
constexpr uint32_t kMaxProfile = uint32_t{16} << 20;
// What a picture may take beyond what its data can fill: a short last strip,
// padding, a damaged byte count. A file cut short still shows the rows that
// arrived as long as they could fill half of it; a few bytes claiming a
// picture of gigabytes cannot.
constexpr uint64_t kUnjustifiedSlack = uint64_t{4} << 20;
constexpr uint64_t kUnjustifiedFactor = 2;

// The tags the reader looks up in a directory.
enum TTIFFTag : uint16_t {
    ttImageWidth = 256,
    ttImageLength = 257,
    ttBitsPerSample = 258,
    ttCompression = 259,
    ttPhotometric = 262,
    ttOrientation = 274,
    ttStripOffsets = 273,
    ttSamplesPerPixel = 277,
    ttRowsPerStrip = 278,
    ttStripByteCounts = 279,
    ttPredictor = 317,
    ttColorMap = 320,
    ttTileWidth = 322,
    ttTileLength = 323,
    ttTileOffsets = 324,
    ttTileByteCounts = 325,
    ttExtraSamples = 338,
    ttJpegTables = 347,
    ttYCbCrCoefficients = 529,
    ttYCbCrSubSampling = 530,
    ttReferenceBlackWhite = 532,
    ttIccProfile = 34675,
};

// The types of a directory entry's values.
enum TTIFFFieldType : uint16_t { ftByte = 1, ftShort = 3, ftLong = 4, ftRational = 5, ftUndefined = 7, ftSShort = 8, ftSLong = 9 };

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
    TRowWriter(const TTIFFHeader& h, TRowConverter converter, int converterSamples, bool labFrom16,
               const TYCbCrToBGR* ycbcr, int outBits, const TCmykTransform* cmyk)
        : converter_(converter),
          ycbcr_(ycbcr),
          cmyk_(cmyk),
          outBits_(outBits),
          converterSamples_(converterSamples),
          samplesPerPixel_(h.SamplesPerPixel),
          bitsPerSample_(h.BitsPerSample),
          bytesPerSample_(h.BitsPerSample == 16 ? 2 : 1),
          labFrom16_(labFrom16),
          swap16_(h.BitsPerSample == 16 && h.BigEndian != (std::endian::native == std::endian::big)),
          differencing_(h.Predictor == kTIFFHorizontalPredictor && (h.BitsPerSample == 8 || h.BitsPerSample == 16)),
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
    // them, of which the first keep are inside the picture (a tile may reach
    // past its right edge). Writes those into dest, which holds destBytes
    // bytes; a row copied unconverted starts at bit destBit of dest.
    void Put(uint8_t* row, uint64_t rowBytes, uint64_t fullRowBytes, int64_t pixels, int64_t keep, uint8_t* dest,
             size_t destBytes, int destBit = 0) {
        const bool whole = rowBytes == fullRowBytes;
        if (swap16_) SwapBytes16Array(row, static_cast<int64_t>(rowBytes / 2));
        if (fusedRGB_ && whole) {
            UndoDifferencingRGBToBGR(row, dest, keep);
            return;
        }
        if (differencing_ && pixels > 0) {
            if (bytePredictor_ && whole) bytePredictor_(row, pixels - 1);
            else UndoDifferencingSamples(row, pixels, samplesPerPixel_, bitsPerSample_);
        }
        if (ycbcr_) {
            const auto step = static_cast<size_t>(samplesPerPixel_);
            for (int64_t i = 0; i < keep; ++i, row += step, dest += 3) {
                const TBGR p = ycbcr_->Convert(row[0], row[1], row[2]);
                dest[0] = p.Blue, dest[1] = p.Green, dest[2] = p.Red;
            }
            return;
        }
        if (!converter_) {
            if (destBit == 0) std::memcpy(dest, row, static_cast<size_t>(std::min<uint64_t>(rowBytes, destBytes)));
            else CopyBitsAt(row, dest, destBit, keep * outBits_);
            return;
        }
        uint8_t* src = row;
        int bits = bitsPerSample_;
        if (compact_) {
            KeepSamples(row, compacted_.data(), keep, samplesPerPixel_, converterSamples_, bytesPerSample_);
            src = compacted_.data();
        }
        if (labFrom16_) {
            LabHighBytes(src, keep * converterSamples_);
            bits = 8;
        }
        if (cmyk_) {
            if (keep > 0) cmyk_->ToBGR(src, dest, static_cast<size_t>(keep), bits);
            return;
        }
        converter_(src, dest, bits, keep * converterSamples_);
    }

private:
    // Pixels narrower than a byte put where a tile starts inside a byte.
    static void CopyBitsAt(const uint8_t* src, uint8_t* dest, int destBit, int64_t bits) {
        for (int64_t i = 0; i < bits; ++i) {
            const int64_t to = destBit + i;
            const auto mask = static_cast<uint8_t>(0x80 >> (to & 7));
            if (src[i >> 3] & (0x80 >> (i & 7))) dest[to >> 3] |= mask;
            else dest[to >> 3] &= static_cast<uint8_t>(~mask);
        }
    }

    TRowConverter converter_;
    const TYCbCrToBGR* ycbcr_;
    const TCmykTransform* cmyk_;  // the file's CMYK profile, instead of the converter
    int outBits_;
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
    if (h.ColourSamples() == 1 && h.Photometric == phPalette && h.BitsPerSample > 8) return msg::tiff::DeepPalette;
    if (h.Width == 0 || h.Height == 0) return msg::tiff::InvalidFile;
    if (h.Tiled && (h.TileWidth == 0 || h.TileLength == 0)) return msg::tiff::InvalidFile;
    switch (h.Compression) {
        case tcNone:
        case tcLZW:
        case tcDeflate:
        case tcDeflateAdobe:
        case tcPackBits: break;
        case tcOldStyleJpeg: return msg::tiff::OldStyleJpeg;
        case tcJpeg: {
            const bool grey = h.SamplesPerPixel == 1 && (h.Photometric == phWhiteIsZero || h.Photometric == phBlackIsZero);
            const bool colour = h.SamplesPerPixel == 3 && (h.Photometric == phRGB || h.Photometric == phYCbCr);
            if (h.BitsPerSample != 8 || h.ExtraSamples != 0 || !(grey || colour)) return msg::tiff::JpegLayout;
            break;
        }
        default: return msg::tiff::UnknownCompression;
    }
    const bool predicted = h.Compression == tcLZW || h.Compression == tcDeflate || h.Compression == tcDeflateAdobe;
    if (predicted && h.Predictor == kTIFFFloatPredictor) return msg::tiff::FloatPredictor;
    if (h.YCbCr()) {
        if (h.BitsPerSample != 8) return msg::tiff::DeepYCbCr;
        for (uint32_t s : h.YCbCrSubsampling)
            if (s != 1 && s != 2 && s != 4) return msg::tiff::BadSubsampling;
        if (h.Subsampled() && h.SamplesPerPixel != 3) return msg::tiff::BadSubsampling;
        const float* luma = h.YCbCrCoefficients;
        if (!std::isfinite(luma[0]) || !std::isfinite(luma[1]) || !std::isfinite(luma[2]) || luma[1] == 0)
            return msg::tiff::BadYCbCrValues;
        for (float v : h.ReferenceBlackWhite)
            if (!(v > -2147483520.0f && v < 2147483647.0f)) return msg::tiff::BadYCbCrValues;
    }
    return {};
}

// A strip or a tile: where it goes in the picture and where its bytes are.
struct TTIFFGraphic::TBlock {
    uint32_t X = 0, Y = 0;  // its top left pixel
    uint32_t Width = 0;     // pixels of each of its rows in the file
    uint32_t Columns = 0;   // of those, the ones inside the picture
    uint32_t Rows = 0;      // its rows inside the picture
    uint32_t Stored = 0;    // the rows the file may hold for it (a whole tile, a whole strip)
    uint64_t Offset = 0;    // of its first byte, from the start of the file
    uint64_t ByteCount = 0;
};

namespace {
// Walks the strips or tiles of a picture in file order.
class TBlockWalker {
public:
    explicit TBlockWalker(const TTIFFHeader& h) : h_(h) {
        rowsPerStrip_ = h.RowsPerStrip;
        if (h.StripOffsets.size() <= 1 || rowsPerStrip_.empty()) rowsPerStrip_ = {h.Height};
        if (h.Tiled) across_ = h.Width / h.TileWidth + (h.Width % h.TileWidth != 0);
    }
    template <typename TBlock>
    bool Next(TBlock& b) {
        while (i_ < h_.StripOffsets.size()) {
            const size_t i = i_++;
            b.Offset = h_.StripOffsets[i];
            b.ByteCount = h_.StripByteCounts[i];
            if (h_.Tiled) {
                const uint64_t x = uint64_t{i % across_} * h_.TileWidth, y = uint64_t{i / across_} * h_.TileLength;
                if (y >= h_.Height) return false;
                b.X = static_cast<uint32_t>(x), b.Y = static_cast<uint32_t>(y), b.Width = h_.TileWidth;
                b.Columns = static_cast<uint32_t>(std::min<uint64_t>(h_.TileWidth, h_.Width - x));
                b.Rows = static_cast<uint32_t>(std::min<uint64_t>(h_.TileLength, h_.Height - y));
                b.Stored = h_.TileLength;
                return true;
            }
            if (y_ >= h_.Height) return false;
            const uint32_t rows = i < rowsPerStrip_.size() ? rowsPerStrip_[i] : rowsPerStrip_.back();
            // Rows past the picture's end are never shown, so they are not unpacked.
            b.X = 0, b.Y = y_, b.Width = b.Columns = h_.Width;
            b.Rows = static_cast<uint32_t>(std::min<uint64_t>(rows, h_.Height - y_));
            // A writer may code the last strip at a whole number of 16-row
            // bands (JPEG's largest block height), no further.
            b.Stored = static_cast<uint32_t>(std::min<uint64_t>(rows, (uint64_t{b.Rows} + 15) / 16 * 16));
            y_ += b.Rows;
            if (b.Rows > 0) return true;
        }
        return false;
    }

private:
    const TTIFFHeader& h_;
    TCardinalArray rowsPerStrip_;
    uint32_t across_ = 1;
    size_t i_ = 0;
    uint32_t y_ = 0;
};

// Rows of a block are stored in units: one row of pixels, or for subsampled
// YCbCr one row of chroma blocks, as many pixel rows high as a block.
struct TUnits {
    uint32_t Height = 1;
    uint32_t BlockWidth = 1, BlockBytes = 0;  // subsampled YCbCr only
    int64_t BitsPerPixel = 0;

    explicit TUnits(const TTIFFHeader& h) : BitsPerPixel(h.BitsPerPixel()) {
        // A JPEG stream carries its own subsampling and decodes to pixels.
        if (h.Subsampled() && h.Compression != tcJpeg) {
            BlockWidth = h.YCbCrSubsampling[0];
            Height = h.YCbCrSubsampling[1];
            BlockBytes = BlockWidth * Height + 2;
        }
    }
    // Bytes of one unit of a row `width` pixels wide; nullopt when absurd.
    std::optional<uint64_t> Bytes(uint32_t width) const {
        if (BlockBytes) return uint64_t{width / BlockWidth + (width % BlockWidth != 0)} * BlockBytes;
        auto bits = CheckedProduct({int64_t{width}, BitsPerPixel});
        if (!bits) return std::nullopt;
        return (*bits + 7) / 8;
    }
    uint64_t Count(uint32_t rows) const { return rows / Height + (rows % Height != 0); }
    // The same for a block's rows, within the budget: 0 when its rows hold
    // no bytes at all.
    uint64_t CheckedBytes(uint32_t width, const TDecodeBudget& budget) const {
        const auto bytes = Bytes(width);
        if (!bytes) throw Exception(msg::tiff::InvalidFile);
        budget.CheckBytes(*bytes);
        return *bytes;
    }
};

// The most bytes a block of packed bytes can unpack to.
uint64_t MaxUnpacked(uint32_t compression, uint64_t packed) {
    switch (compression) {
        case tcLZW: return TTIFFLZW::MaxUnpacked(packed);
        case tcJpeg: return TTIFFJpeg::MaxUnpacked(packed);
        case tcDeflate:
        case tcDeflateAdobe: return TTIFFDeflate::MaxUnpacked(packed);
        case tcPackBits: return packed > (uint64_t{1} << 56) ? UINT64_MAX : packed * 128;
        default: return packed;
    }
}

// Subsampled YCbCr: one unit row of chroma blocks into the rows of pixels it
// covers, each pixel taking the chroma of its block.
template <typename RowAt>
void PutYCbCrBlocks(RowAt&& rowAt, const TYCbCrToBGR& conv, const TUnits& u, const uint8_t* row,
                    uint64_t rowBytes, uint32_t x0, uint32_t y0, uint32_t columns, uint32_t rows) {
    const uint64_t blocks = rowBytes / u.BlockBytes;
    for (uint32_t j = 0; j < u.Height && j < rows; ++j) {
        uint8_t* line = rowAt(y0 + j) + size_t{x0} * 3;
        const uint8_t* block = row;
        for (uint64_t b = 0; b < blocks; ++b, block += u.BlockBytes) {
            const uint8_t cb = block[u.BlockBytes - 2], cr = block[u.BlockBytes - 1];
            for (uint32_t i = 0; i < u.BlockWidth; ++i) {
                const uint64_t x = b * u.BlockWidth + i;
                if (x >= columns) break;
                const TBGR p = conv.Convert(block[j * u.BlockWidth + i], cb, cr);
                uint8_t* d = line + x * 3;
                d[0] = p.Blue, d[1] = p.Green, d[2] = p.Red;
            }
        }
    }
}
}  // namespace

struct TTIFFGraphic::TLayout {
    TPixelFormat Format = pf24bit;
    bool Indexed = false;
    TRowConverter Converter = nullptr;
    int ConverterSamples = 0;  // samples per pixel the converter reads
    bool LabFrom16 = false;
};

TTIFFGraphic::TTIFFGraphic() { SetPixelFormat(pf24bit); }

bool TTIFFGraphic::TagRationals(TStream& stream, uint16_t tag, float* values, uint32_t count) const {
    size_t i;
    if (!FindTag(tag, i) || directory_[i].Type != ftRational || directory_[i].Count < count) return false;
    std::vector<uint8_t> raw(size_t{count} * 8);
    stream.SetPosition(baseOffset_ + directory_[i].Value);
    if (stream.Read(raw.data(), static_cast<int64_t>(raw.size())) != static_cast<int64_t>(raw.size())) return false;
    const TByteReader r(raw, Order());
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t num = r.U32(8 * size_t{k}), den = r.U32(8 * size_t{k} + 4);
        values[k] = num == 0 || den == 0 ? 0.0f : static_cast<float>(static_cast<double>(num) / den);
    }
    return true;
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
    const TByteReader values(raw, Order());
    TCardinalArray out(raw.size() / static_cast<size_t>(size));
    for (size_t k = 0; k < out.size(); ++k) {
        const size_t at = k * static_cast<size_t>(size);
        out[k] = size == 1 ? values.U8(at) : size == 2 ? values.U16(at) : values.U32(at);
    }
    return out;
}

uint32_t TTIFFGraphic::FindPage(TStream& stream, uint32_t first, int page, int& count) const {
    const int64_t size = stream.Size();
    std::set<uint32_t> seen;
    uint32_t at = first, found = first;
    count = 0;
    while (count < kMaxPages && seen.insert(at).second) {
        // A directory after the first counts when its entries are all there;
        // the first is read whatever it is (and its errors are the file's).
        uint8_t raw[4];
        const int64_t pos = baseOffset_ + at;
        bool whole = pos + 2 <= size;
        uint16_t entries = 0;
        if (whole) {
            stream.SetPosition(pos);
            whole = stream.Read(raw, 2) == 2;
            entries = TByteReader(raw, Order()).U16(0);
        }
        whole = whole && pos + 2 + 12 * int64_t{entries} + 4 <= size;
        if (!whole && count > 0) break;
        if (count == page) found = at;
        ++count;
        if (!whole) break;
        stream.SetPosition(pos + 2 + 12 * int64_t{entries});
        if (stream.Read(raw, 4) != 4) break;
        at = TByteReader(raw, Order()).U32(0);
        if (at == 0) break;
    }
    return found;
}

void TTIFFGraphic::ReadMetadata(TStream& stream) {
    TPictureMetadata m;
    m.FromReader = true;
    size_t i;
    if (FindTag(ttOrientation, i) && directory_[i].Type == ftShort && directory_[i].Count >= 1) {
        const uint32_t o = TagValue(ttOrientation, 1);
        if (o >= 1 && o <= 8) m.Orientation = static_cast<int>(o);
    }
    // A profile larger than any real one, or cut short, is ignored as the
    // holder ignores it elsewhere: the samples stay as they are.
    if (FindTag(ttIccProfile, i) && directory_[i].Count > 4 && directory_[i].Count <= kMaxProfile) {
        try {
            m.IccProfile = TagBytes(stream, ttIccProfile);
            if (m.IccProfile.size() != directory_[i].Count) m.IccProfile.clear();
        } catch (const EStreamError&) {
            m.IccProfile.clear();
        }
    }
    SetMetadata(std::move(m));
}

std::vector<uint8_t> TTIFFGraphic::TagBytes(TStream& stream, uint16_t tag) const {
    size_t i;
    if (!FindTag(tag, i)) return {};
    const TDirEntry& e = directory_[i];
    if ((e.Type != ftByte && e.Type != ftUndefined) || e.Count == 0) return {};
    if (e.Count <= 4) return std::vector<uint8_t>(e.Raw, e.Raw + e.Count);
    stream.SetPosition(baseOffset_ + e.Value);
    const uint64_t n = std::min<uint64_t>(e.Count, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)));
    Budget().CheckBytes(n);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(n)), 0)));
    return bytes;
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
    if (fileHeader.U16(2) != 42) throw Exception(msg::tiff::InvalidFile);
    int pages = 1;
    const uint32_t directory = FindPage(stream, fileHeader.U32(4), Page(), pages);
    pageCount_ = pages;
    if (Page() >= pages)
        throw EInvalidGraphic(FormatMessage(msg::NoSuchPage, {std::to_string(Page() + 1), std::to_string(pages)}));
    ReadDirectory(stream, directory);

    TTIFFHeader h;
    h.BigEndian = bigEndian_;
    h.Page = Page();
    h.PageCount = pages;
    h.Photometric = TagValue(ttPhotometric, 0);
    h.RowsPerStrip = TagArray(stream, ttRowsPerStrip, false);
    h.SamplesPerPixel = static_cast<int>(std::min<uint32_t>(TagValue(ttSamplesPerPixel, 1), 0xFFFF));
    const TCardinalArray bits = TagArray(stream, ttBitsPerSample, false, 1);
    h.BitsPerSample = static_cast<int>(std::min<uint32_t>(bits.empty() ? 1 : bits[0], 0xFFFF));
    ReadBlockTables(stream, h);
    h.ExtraSamples = static_cast<int>(std::min<uint32_t>(TagCount(ttExtraSamples, 0), 0xFFFF));
    h.Width = TagValue(ttImageWidth, 0);
    h.Height = TagValue(ttImageLength, 0);
    h.Compression = TagValue(ttCompression, tcNone);
    h.Predictor = TagValue(ttPredictor, 1);
    if (h.YCbCr()) ReadYCbCrTags(stream, h);
    // Tags a later reading of the picture needs are gathered here.
    return h;
}

void TTIFFGraphic::ReadBlockTables(TStream& stream, TTIFFHeader& h) {
    size_t at;
    h.Tiled = FindTag(ttTileWidth, at) || FindTag(ttTileOffsets, at);
    const uint16_t offsetsTag = h.Tiled ? ttTileOffsets : ttStripOffsets;
    const uint16_t countsTag = h.Tiled ? ttTileByteCounts : ttStripByteCounts;
    if (h.Tiled) {
        h.TileWidth = TagValue(ttTileWidth, 0);
        h.TileLength = TagValue(ttTileLength, 0);
    }
    const uint32_t blockCount = TagCount(offsetsTag, 1);
    if (blockCount <= 1) {
        h.StripOffsets = {TagValue(offsetsTag, 0)};
        h.StripByteCounts = {TagValue(countsTag, 0)};
    } else {
        h.StripOffsets = TagArray(stream, offsetsTag, true);
        h.StripByteCounts = TagArray(stream, countsTag, true, blockCount);
        h.StripByteCounts.resize(h.StripOffsets.size(), 0);
    }
}

void TTIFFGraphic::ReadYCbCrTags(TStream& stream, TTIFFHeader& h) {
    const TCardinalArray sub = TagArray(stream, ttYCbCrSubSampling, false, 2);
    if (sub.size() == 2) h.YCbCrSubsampling[0] = sub[0], h.YCbCrSubsampling[1] = sub[1];
    TagRationals(stream, ttYCbCrCoefficients, h.YCbCrCoefficients, 3);
    TagRationals(stream, ttReferenceBlackWhite, h.ReferenceBlackWhite, 6);
}

void TTIFFGraphic::ReadColorMap(TStream& stream, const TTIFFHeader& h) {
    const int mapEntries = 1 << h.BitsPerSample;
    std::vector<uint8_t> map(static_cast<size_t>(mapEntries) * 6);
    stream.SetPosition(baseOffset_ + TagValue(ttColorMap, 0));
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
    const bool greyLike = photometric != phRGB && photometric != phCMYK && photometric != phYCbCr && photometric != phCIELab;
    if (colourSamples == 1 && greyLike) {
        if (bits == 1) l.Format = pf1bit, l.Indexed = true;
        else if (bits == 4) l.Format = pf4bit, l.Indexed = true;
        else if (bits == 8) l.Format = pf8bit, l.Indexed = true;
        else if (bits == 16 && photometric != phPalette) l.Format = pf8bit, l.Indexed = true, l.Converter = ConvertGray16;
        if (l.Indexed && h.SamplesPerPixel > 1 && bytes) {
            // Grey with extra channels: only the grey sample is shown.
            l.Converter = ConvertGray16;
            l.ConverterSamples = 1;
        }
    } else if (colourSamples == 3 && photometric == phRGB && bytes) {
        if (h.SamplesPerPixel > 3) l.Format = pf32bit, l.Converter = ConvertRGBA, l.ConverterSamples = 4;
        else l.Format = pf24bit, l.Converter = ConvertRGB, l.ConverterSamples = 3;
    } else if (colourSamples == 3 && photometric == phYCbCr) {
        l.Format = pf24bit;
    } else if (colourSamples == 3 && photometric == phCIELab && bytes) {
        l.Format = pf24bit, l.Converter = ConvertLab, l.ConverterSamples = 3, l.LabFrom16 = bits == 16;
    } else if (colourSamples == 4 && photometric == phRGB && bytes) {
        l.Format = pf32bit, l.Converter = ConvertRGBA, l.ConverterSamples = 4;
    } else if (colourSamples == 4 && photometric == phCMYK && bytes) {
        l.Format = pf24bit, l.Converter = ConvertCMYK, l.ConverterSamples = 4;
    } else if (colourSamples < 1 || colourSamples > 4) {
        l.Format = pfDevice;
    }
    if (l.Converter && l.ConverterSamples == 0) l.ConverterSamples = h.SamplesPerPixel;
    return l;
}

void TTIFFGraphic::SetUpPalette(const TTIFFHeader& h, const TLayout& l) {
    SetPixelFormat(l.Format);
    if (l.Indexed) {
        const int entries = l.Format == pf1bit ? 2 : l.Format == pf4bit ? 16 : 256;
        std::vector<TPaletteEntry> pal(static_cast<size_t>(entries));
        if (h.Photometric == phPalette) {
            const int mapEntries = 1 << h.BitsPerSample;
            for (int i = 0; i < entries && i < mapEntries; ++i)
                pal[static_cast<size_t>(i)] = {static_cast<uint8_t>(colorMap_[i] >> 8),
                                               static_cast<uint8_t>(colorMap_[mapEntries + i] >> 8),
                                               static_cast<uint8_t>(colorMap_[2 * mapEntries + i] >> 8)};
        } else {
            // Levels spread evenly from black to white: 4-bit grey steps by 17.
            for (int i = 0; i < entries; ++i) {
                auto v = static_cast<uint8_t>(i * 255 / (entries - 1));
                const int at = h.Photometric == phWhiteIsZero ? entries - 1 - i : i;
                pal[static_cast<size_t>(at)] = {v, v, v};
            }
        }
        SetPalette(std::move(pal));
    }
}

void TTIFFGraphic::CheckJustified(TStream& stream, const TTIFFHeader& h, const TLayout& l) const {
    const auto fileEnd = static_cast<uint64_t>(std::max<int64_t>(stream.Size(), 0));
    const TUnits units(h);
    const auto outBits = static_cast<uint64_t>(BitsPerPixel(l.Format));
    uint64_t justified = 0;
    TBlockWalker walk(h);
    TBlock b;
    while (walk.Next(b)) {
        const uint64_t unitBytes = units.CheckedBytes(b.Width, Budget());
        if (unitBytes == 0) continue;
        const uint64_t need = units.Count(b.Rows) * unitBytes;
        const uint64_t at = static_cast<uint64_t>(baseOffset_) + b.Offset;
        const uint64_t inFile = at < fileEnd ? fileEnd - at : 0;
        const uint64_t packed = h.Compression == tcNone ? std::min(need, inFile) : std::min(b.ByteCount, inFile);
        const uint64_t unpacked = std::min(need, MaxUnpacked(h.Compression, packed));
        const uint64_t rows =
            std::min<uint64_t>(b.Rows, (unpacked / unitBytes + (unpacked % unitBytes != 0)) * units.Height);
        justified += rows * ((b.Columns * outBits + 7) / 8);
    }
    const uint64_t picture = uint64_t{h.Height} * ((h.Width * outBits + 7) / 8);
    if (picture / kUnjustifiedFactor > justified + kUnjustifiedSlack)
        throw Exception(FormatMessage(msg::tiff::TooLittleData, {std::to_string(h.Width), std::to_string(h.Height)}));
}

void TTIFFGraphic::DecodeBlocks(TStream& stream, const TTIFFHeader& h, const TLayout& l) {
    std::unique_ptr<TDecoder> decoder;
    TTIFFDeflate* deflate = nullptr;  // which tells how much of a strip arrived
    if (h.Compression == tcLZW) decoder = std::make_unique<TTIFFLZW>();
    else if (h.Compression == tcDeflate || h.Compression == tcDeflateAdobe) {
        auto d = std::make_unique<TTIFFDeflate>();
        deflate = d.get();
        decoder = std::move(d);
    }
    else if (h.Compression == tcPackBits) decoder = std::make_unique<TPackbitsRLE>();
    std::optional<TYCbCrToBGR> ycbcr;
    if (h.YCbCr()) ycbcr.emplace(h.YCbCrCoefficients, h.ReferenceBlackWhite);

    const TUnits units(h);
    const int outBits = BitsPerPixel(l.Format);
    // CMYK samples with the file's own profile go through it.
    std::shared_ptr<const TCmykTransform> cmyk;
    if (l.Converter == ConvertCMYK) cmyk = CmykProfile();
    TRowWriter writer(h, l.Converter, l.ConverterSamples, l.LabFrom16,
                      ycbcr && !h.Subsampled() ? &*ycbcr : nullptr, outBits, cmyk.get());
    if (cmyk) {
        TPictureMetadata applied = Metadata();
        applied.ProfileApplied = true;
        applied.IccProfile.clear();
        SetMetadata(std::move(applied));
    }
    writer.Reserve(h.Width);
    std::vector<uint8_t> packed, data;
    TBlockWalker walk(h);
    TBlock b;
    while (walk.Next(b)) {
        // A load nobody wants any more ends between two blocks.
        Budget().CheckStop();
        const uint64_t unitBytes = units.CheckedBytes(b.Width, Budget());
        if (unitBytes == 0) continue;
        const uint64_t count = units.Count(b.Rows);
        const uint64_t need = count * unitBytes;
        stream.SetPosition(baseOffset_ + static_cast<int64_t>(b.Offset));
        uint64_t available;
        if (decoder) {
            // No encoder spends more than about one and a half packed bytes
            // on an unpacked one: a byte count beyond that (many strips may
            // claim the whole file) would only cost reading time.
            const uint64_t want = std::min<uint64_t>({b.ByteCount, static_cast<uint64_t>(stream.Remaining()),
                                                      2 * need + 4096});
            Budget().CheckBytes(want);
            packed.resize(static_cast<size_t>(want));
            const int64_t got = stream.Read(packed.data(), static_cast<int64_t>(want));
            // Rows the packed bytes cannot reach are neither unpacked nor converted.
            available = std::min(need, MaxUnpacked(h.Compression, static_cast<uint64_t>(got)));
            Budget().CheckBytes(available);
            data.assign(static_cast<size_t>(available), 0);
            const uint8_t* src = packed.data();
            decoder->Decode(src, data.data(), got, static_cast<int64_t>(available));
            // Rows a strip cut short did not reach stay white.
            if (deflate) available = std::min(available, deflate->Produced());
        } else {
            const uint64_t want = std::min<uint64_t>(need, static_cast<uint64_t>(stream.Remaining()));
            Budget().CheckBytes(want);
            data.resize(static_cast<size_t>(want));
            available = static_cast<uint64_t>(stream.Read(data.data(), static_cast<int64_t>(want)));
        }

        uint8_t* row = data.data();
        for (uint64_t r = 0; r < count && available > 0; ++r) {
            // A short block ends in a partial row: only its whole pixels are used.
            const uint64_t rowBytes = std::min(unitBytes, available);
            available -= rowBytes;
            const auto y = static_cast<uint32_t>(b.Y + r * units.Height);
            if (units.BlockBytes) {
                PutYCbCrBlocks([this](uint32_t at) { return RowToWrite(at).data(); }, *ycbcr, units, row, rowBytes,
                               b.X, y, b.Columns, b.Rows - (y - b.Y));
            } else {
                const int64_t pixels = rowBytes == unitBytes
                                           ? int64_t{b.Width}
                                           : static_cast<int64_t>(rowBytes * 8 / static_cast<uint64_t>(h.BitsPerPixel()));
                std::span<uint8_t> line = RowToWrite(y);
                const uint64_t bitAt = uint64_t{b.X} * static_cast<uint64_t>(outBits);
                const size_t destBytes = std::min<size_t>(line.size() - bitAt / 8, (uint64_t{b.Columns} * outBits + 7) / 8);
                writer.Put(row, rowBytes, unitBytes, pixels, std::min<int64_t>(pixels, b.Columns),
                           line.data() + bitAt / 8, destBytes, static_cast<int>(bitAt % 8));
            }
            row += rowBytes;
        }
    }
}

void TTIFFGraphic::DecodeJpegBlocks(TStream& stream, const TTIFFHeader& h) {
    const std::vector<uint8_t> tables = TagBytes(stream, ttJpegTables);
    const auto colour = h.SamplesPerPixel == 1 ? TTIFFJpeg::TColour::Grey
                        : h.Photometric == phYCbCr   ? TTIFFJpeg::TColour::YCbCr
                                               : TTIFFJpeg::TColour::RGB;
    TTIFFJpeg jpeg(tables, colour, Budget());
    const int samples = jpeg.OutputSamples();
    std::vector<uint8_t> packed;
    TBlockWalker walk(h);
    TBlock b;
    while (walk.Next(b)) {
        Budget().CheckStop();
        const int64_t at = baseOffset_ + static_cast<int64_t>(b.Offset);
        if (b.ByteCount == 0 || at >= stream.Size()) continue;
        stream.SetPosition(at);
        // No JPEG stream of a block is much larger than its samples: a byte
        // count beyond that would only cost reading time.
        const uint64_t need = uint64_t{b.Width} * b.Stored * static_cast<uint64_t>(samples);
        const uint64_t want = std::min<uint64_t>({b.ByteCount, static_cast<uint64_t>(stream.Remaining()), 2 * need + 65536});
        Budget().CheckBytes(want);
        packed.resize(static_cast<size_t>(want));
        packed.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(packed.data(), static_cast<int64_t>(want)), 0)));
        jpeg.Decode(packed, b.Width, b.Stored, b.Rows, [&](uint32_t r, const uint8_t* px) {
            uint8_t* line = RowToWrite(b.Y + r).data();
            if (samples == 1) {
                std::memcpy(line + b.X, px, b.Columns);
                return;
            }
            uint8_t* d = line + size_t{b.X} * 3;
            for (uint32_t i = 0; i < b.Columns; ++i, px += 3, d += 3) d[0] = px[2], d[1] = px[1], d[2] = px[0];
        });
    }
}

std::shared_ptr<const TCmykTransform> TTIFFGraphic::CmykProfile() const {
    // The page's own profile, as its metadata read it (none when it could
    // not be read: no reason to refuse the picture).
    return TCmykTransform::ForProfile(Metadata().IccProfile);
}

void TTIFFGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    SetMetadata({});
    SetPixelFormat(pf24bit);
    directory_.clear();
    std::memset(colorMap_, 0, sizeof colorMap_);
    baseOffset_ = stream.Position();

    pageCount_ = 1;
    const TTIFFHeader header = ReadHeader(stream);
    ReadMetadata(stream);
    const TLayout layout = ChooseLayout(header);
    if (layout.Indexed && header.Photometric == phPalette) ReadColorMap(stream, header);
    if (const std::string why = CheckTIFFHeader(header); !why.empty()) throw Exception(why);
    SetUpPalette(header, layout);
    Budget().CheckImage(header.Width, header.Height, BitsPerPixel(layout.Format));
    CheckJustified(stream, header, layout);
    // A picture wanted small, in strips (whose rows come in order), is
    // reduced band by band as it decodes.
    const int side = ReduceTo();
    const int width = static_cast<int>(header.Width), height = static_cast<int>(header.Height);
    std::optional<TBandReducer> reducer;
    if (side > 0 && !header.Tiled && std::max(width, height) > side) {
        const TPixelSize size = FitWithin(width, height, side);
        reducer.emplace(width, height, size.Width, size.Height);
    }
    try {
        band_ = reducer ? TBand{&*reducer, 0, std::min(height, kReducedBandRows)} : TBand{};
        SetSize(width, reducer ? band_.Rows : height);
        if (header.Compression == tcJpeg) DecodeJpegBlocks(stream, header);
        else DecodeBlocks(stream, header, layout);
        if (reducer) {
            // The rows no strip reached are left as they start, as in a
            // picture held whole.
            while (band_.Top < height) FlushBand(height);
            band_ = {};
            const TBitmap reduced = reducer->Finish();
            SetTransparent(false);
            SetPixelFormat(pf24bit);
            SetSize(0, 0);
            SetSize(reduced.Width(), reduced.Height());
            for (int y = 0; y < reduced.Height(); ++y)
                std::memcpy(ScanLine(y).data(), reduced.ScanLine(y).data(), reduced.Stride());
        }
    } catch (const std::bad_alloc&) {
        band_ = {};
        SetSize(0, 0);
        throw EOutOfMemory(FormatMessage(msg::tiff::OutOfMemory, {std::to_string(header.Width), std::to_string(header.Height)}));
    } catch (...) {
        band_ = {};
        throw;
    }
    Changed();
}

std::span<uint8_t> TTIFFGraphic::RowToWrite(uint32_t y) {
    if (!band_.Reducer) return ScanLine(static_cast<int>(y));
    // Rows come top first: the bands above the row are complete.
    while (static_cast<int64_t>(y) >= int64_t{band_.Top} + band_.Rows) FlushBand(INT32_MAX);
    // A row above the band (a file whose strips go back up) has gone into
    // the reduced picture already: it is written where nothing keeps it.
    if (static_cast<int64_t>(y) < band_.Top) {
        scratch_.assign(Stride(), 0);
        return scratch_;
    }
    return ScanLine(static_cast<int>(y) - band_.Top);
}

void TTIFFGraphic::FlushBand(int height) {
    const int rows = std::min(band_.Rows, std::max(0, height - band_.Top));
    band_.Reducer->AddBand(*this, rows);
    band_.Top += band_.Rows;
    // The next band starts as a fresh picture does.
    const int w = Width(), h = Height();
    SetSize(w, 0);
    SetSize(w, h);
}
