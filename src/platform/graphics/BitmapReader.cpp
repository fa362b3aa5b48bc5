// The Windows bitmap reader (bmp, rle, dib) and writer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>
#include <memory>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/BMPHeader.h"
#include "platform/graphics/FileRows.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/graphics/DibReader.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace dib {
namespace {

constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6;

[[noreturn]] void Fail(const char* error) { throw EInvalidGraphic(error); }

// One colour channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint64_t max = 0;
    uint8_t Get(uint32_t px) const {
        if (!max) return 0;
        uint64_t v = (px & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

Channel MakeChannel(uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (!mask) return c;
    c.shift = std::countr_zero(mask);
    c.max = mask >> c.shift;
    return c;
}

size_t RowBytes(int width, int bits) { return static_cast<size_t>(((static_cast<uint64_t>(width) * bits + 31) / 32) * 4); }

}  // namespace

namespace {

// The info header's fields from off in bytes; those past the bytes stay 0.
void ReadInfoFields(const TByteReader& r, size_t off, TBMPHeader& h) {
    auto u16 = [&](size_t at) -> uint32_t { return r.Has(off + at, 2) ? r.U16(off + at) : 0; };
    auto u32 = [&](size_t at) -> uint32_t { return r.Has(off + at, 4) ? r.U32(off + at) : 0; };
    h.headerSize = u32(0);
    const uint32_t hs = h.headerSize;
    if (hs == 12) {
        h.width = u16(4);
        h.height = u16(6);
        h.planes = static_cast<uint16_t>(u16(8));
        h.bitCount = static_cast<uint16_t>(u16(10));
    } else {
        h.width = static_cast<int32_t>(u32(4));
        h.height = static_cast<int32_t>(u32(8));
        h.planes = static_cast<uint16_t>(u16(12));
        h.bitCount = static_cast<uint16_t>(u16(14));
        if (hs >= 20) h.compression = u32(16);
        if (hs >= 24) h.sizeImage = u32(20);
        if (hs >= 36) h.colorsUsed = u32(32);
    }
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
        const int n = h.compression == kAlphaBitFields ? 4 : 3;
        if (hs >= 52) {
            for (int i = 0; i < n && 40 + 4 * i + 4 <= static_cast<int>(hs); ++i) h.masks[i] = u32(40 + 4 * static_cast<size_t>(i));
            if (hs >= 56) h.masks[3] = u32(52);
        } else {
            h.masksPresent = r.Has(off + hs, 4 * static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) h.masks[i] = u32(hs + 4 * static_cast<size_t>(i));
        }
    } else if (h.bitCount == 16) {
        h.masks[0] = 0x7C00, h.masks[1] = 0x03E0, h.masks[2] = 0x001F;
    } else if (h.bitCount == 32) {
        h.masks[0] = 0x00FF0000, h.masks[1] = 0x0000FF00, h.masks[2] = 0x000000FF;
    }
}

int64_t PaletteEntryBytes(const TBMPHeader& h) { return h.headerSize == 12 ? 3 : 4; }

// Entries of the colour table the file holds for a header that passed,
// infoBytes from the info header's start to the end: the header's count, or
// the full count of the depth, cut to what the file holds.
int64_t PaletteCount(const TBMPHeader& h, uint64_t infoBytes) {
    const int64_t avail = static_cast<int64_t>(infoBytes - h.headerSize - h.MaskBytesAfter());
    int64_t count = h.bitCount <= 8 ? (h.colorsUsed ? h.colorsUsed : int64_t{1} << h.bitCount) : h.colorsUsed;
    return std::min(count, avail / PaletteEntryBytes(h));
}

// Whether an info header (of an icon, whose height counts its mask's rows,
// when icon) can be read on, infoBytes from its start to the end.
bool InfoFine(const TBMPHeader& h, uint64_t infoBytes, bool icon) {
    if (infoBytes < 12) return false;
    const uint32_t hs = h.headerSize;
    const bool known = hs == 12 || hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124 || (hs >= 16 && hs <= 64);
    if (!known || hs % 4 != 0 || hs > infoBytes) return false;
    if (h.planes != 1 || h.width <= 0 || h.height == 0) return false;
    int64_t rows = h.height < 0 ? -h.height : h.height;
    if (icon) rows /= 2;
    if (h.width > TDecodeBudget::kMaxSide || rows > TDecodeBudget::kMaxSide || rows == 0) return false;
    switch (h.bitCount) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        default: return false;
    }
    const bool os2v2 = hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124 && hs != 12;
    const uint32_t comp = h.compression;
    // OS/2 2.x uses 3 and 4 for its own Huffman and RLE24 codings.
    if (os2v2 && comp != kRgb && comp != kRle8 && comp != kRle4) return false;
    if (comp == kRle8 && h.bitCount != 8) return false;
    if (comp == kRle4 && h.bitCount != 4) return false;
    if ((comp == kBitFields || comp == kAlphaBitFields) && h.bitCount != 16 && h.bitCount != 32) return false;
    if ((comp == kRle8 || comp == kRle4) && h.TopDown()) return false;  // RLE rows are always bottom-up
    if (comp > kAlphaBitFields) return false;
    if ((comp == kJpeg || comp == kPng) && icon) return false;
    if (!h.masksPresent || h.MaskBytesAfter() > infoBytes - hs) return false;
    // A colour table longer than the file: damaged, unless the rows can
    // still be read after the part that is there (direct colours).
    const int64_t avail = static_cast<int64_t>(infoBytes - hs - h.MaskBytesAfter());
    const int64_t count = h.bitCount <= 8 ? (h.colorsUsed ? h.colorsUsed : int64_t{1} << h.bitCount) : h.colorsUsed;
    if (count > avail / PaletteEntryBytes(h) && !(h.bitCount <= 8 && !h.colorsUsed)) return false;
    return true;
}

// The reader's view of an info header that passed, its colour table read
// from the stream, positioned at the info header's start.
TDibInfo InfoFrom(const TBMPHeader& h, TStream& s, int64_t end, bool icon) {
    const int64_t start = s.Position();
    TDibInfo info;
    info.headerSize = h.headerSize;
    info.width = static_cast<int>(h.width);
    int64_t rows = h.height < 0 ? -h.height : h.height;
    if (icon) rows /= 2;
    info.height = static_cast<int>(rows);
    info.topDown = h.TopDown();
    info.bitCount = h.bitCount;
    info.compression = h.compression;
    info.sizeImage = h.sizeImage;
    std::copy(std::begin(h.masks), std::end(h.masks), info.masks);
    s.Seek(start + h.headerSize + static_cast<int64_t>(h.MaskBytesAfter()), TSeekOrigin::Beginning);
    const int64_t entry = PaletteEntryBytes(h);
    int64_t count = PaletteCount(h, static_cast<uint64_t>(end - start));
    if (info.bitCount <= 8) {
        const int64_t keep = std::min<int64_t>(count, int64_t{1} << info.bitCount);
        std::vector<uint8_t> pal(static_cast<size_t>(keep * entry));
        s.ReadBuffer(pal.data(), static_cast<int64_t>(pal.size()));
        for (int64_t i = 0; i < keep; ++i) {
            const uint8_t* p = pal.data() + i * entry;
            info.palette.push_back({p[2], p[1], p[0]});
        }
        count -= keep;
    }
    s.Seek(count * entry, TSeekOrigin::Current);
    info.endOfHeader = s.Position();
    return info;
}

}  // namespace

TDibInfo ReadInfo(TStream& s, int64_t end, bool icon, const char* error) {
    const int64_t start = s.Position();
    if (end - start < 12) Fail(error);
    uint8_t bytes[kBMPHeaderBytes] = {};
    const auto n = static_cast<size_t>(std::min<int64_t>(end - start, 124 + 16));
    s.ReadBuffer(bytes, static_cast<int64_t>(n));
    TBMPHeader h;
    ReadInfoFields(TByteReader(std::span<const uint8_t>(bytes, n)), 0, h);
    if (!InfoFine(h, static_cast<uint64_t>(end - start), icon)) Fail(error);
    s.Seek(start, TSeekOrigin::Beginning);
    return InfoFrom(h, s, end, icon);
}

namespace {

void ReadRle(TStream& s, int64_t end, const TDibInfo& info, TBitmap& out, const char* error) {
    const bool four = info.compression == kRle4;
    int64_t avail = end - s.Position();
    if (avail <= 0) Fail(error);
    int64_t n = info.sizeImage && info.sizeImage <= avail ? info.sizeImage : avail;
    std::vector<uint8_t> data(static_cast<size_t>(n));
    s.ReadBuffer(data.data(), n);

    const int w = info.width, h = info.height;
    // Deltas and end-of-bitmap let a valid file leave rows out, so no size of
    // data can justify every picture its header claims. The memory allowed is
    // what the data could fill with runs of 255 pixels for 2 bytes; a larger
    // picture is refused, unless it is small.
    if (!DataCanFill(static_cast<uint64_t>(n), static_cast<uint64_t>(w) * static_cast<uint64_t>(h), 128)) Fail(error);
    // Indices, one byte each, bottom row first; pixels the data skips keep index 0.
    out.SetPixelFormat(four ? pf4bit : pf8bit);
    if (!info.palette.empty()) out.SetPalette(info.palette);
    out.SetSize(w, h);
    for (int y = 0; y < h; ++y) std::memset(out.ScanLine(y).data(), 0, out.Stride());
    auto put = [&](int x, int y, unsigned idx) {
        if (x < 0 || x >= w || y < 0 || y >= h) return;
        uint8_t* row = out.ScanLine(h - 1 - y).data();
        if (four) {
            uint8_t& d = row[x >> 1];
            d = (x & 1) ? static_cast<uint8_t>((d & 0xF0) | (idx & 0x0F)) : static_cast<uint8_t>((d & 0x0F) | (idx << 4));
        } else {
            row[x] = static_cast<uint8_t>(idx);
        }
    };
    size_t i = 0;
    int x = 0, y = 0;
    bool ended = false;
    while (i + 1 < data.size() && y < h) {
        const unsigned count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            for (unsigned k = 0; k < count && x < w; ++k, ++x)
                put(x, y, four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            // Pixels of a run past the row's end are dropped.
            continue;
        }
        if (value == 0) {  // end of line
            x = 0, ++y;
        } else if (value == 1) {  // end of bitmap
            ended = true;
            break;
        } else if (value == 2) {  // delta
            if (i + 1 >= data.size()) break;
            x += data[i], y += data[i + 1];
            i += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (value + 1) / 2 : value;
            if (i + bytes > data.size()) Fail(error);
            for (unsigned k = 0; k < value; ++k, ++x) {
                unsigned idx = four ? ((k & 1) ? (data[i + k / 2] & 0x0F) : (data[i + k / 2] >> 4)) : data[i + k];
                if (x < w) put(x, y, idx);
            }
            i += (bytes + 1) & ~size_t{1};
        }
    }
    // Data that stops before the end of the picture without saying so is a cut file.
    if (!ended && y < h) Fail(error);
}

std::function<std::unique_ptr<TGraphic>()>& JpegKind() {
    static std::function<std::unique_ptr<TGraphic>()> make;
    return make;
}

void ReadJpegBits(TStream& s, int64_t end, const TDibInfo& info, TBitmap& out, const char* error) {
    if (!JpegKind()) Fail(error);
    int64_t avail = end - s.Position();
    int64_t n = info.sizeImage && info.sizeImage <= avail ? info.sizeImage : avail;
    if (n <= 0) Fail(error);
    std::vector<uint8_t> data(static_cast<size_t>(n));
    s.ReadBuffer(data.data(), n);
    std::unique_ptr<TGraphic> j = JpegKind()();
    j->SetBudget(out.Budget());
    TSpanStream js(data);
    j->LoadFromStream(js);
    if (j->Width() != info.width || j->Height() != info.height) Fail(error);
    out.Assign(*j);
}

}  // namespace

void SetJpegKind(std::function<std::unique_ptr<TGraphic>()> make) { JpegKind() = std::move(make); }

void ReadPixels(TStream& s, int64_t end, const TDibInfo& info, TBitmap& out, const char* error) {
    const int w = info.width, h = info.height;
    const int bits = info.bitCount;
    out.Budget().CheckImage(w, h, std::max(bits, 8));
    if (info.compression == kRle4 || info.compression == kRle8) return ReadRle(s, end, info, out, error);
    if (info.compression == kJpeg) return ReadJpegBits(s, end, info, out, error);
    if (info.compression == kPng) Fail(error);

    const size_t rowBytes = RowBytes(w, bits);
    // Uncompressed rows are all in the file: a size it cannot hold is refused
    // before anything is allocated.
    auto total = CheckedProduct({static_cast<int64_t>(rowBytes), h});
    if (!total || static_cast<int64_t>(*total) > end - s.Position()) Fail(error);

    const uint32_t* m = info.masks;
    TPixelFormat pf;
    bool direct = true;  // file rows are the bitmap's rows byte for byte
    switch (bits) {
        case 1: pf = pf1bit; break;
        case 2: pf = pf8bit, direct = false; break;
        case 4: pf = pf4bit; break;
        case 8: pf = pf8bit; break;
        case 16:
            if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) pf = pf15bit;
            else if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) pf = pf16bit;
            else pf = pf24bit, direct = false;
            break;
        case 24: pf = pf24bit; break;
        default:
            if (m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF) pf = pf32bit;
            else pf = pf24bit, direct = false;
            break;
    }
    out.SetPixelFormat(pf);
    if (bits <= 8) {
        std::vector<TPaletteEntry> pal = info.palette;
        if (pal.empty()) pal = TBitmap::DefaultPalette(bits == 1 ? pf1bit : bits == 4 ? pf4bit : pf8bit);
        out.SetPalette(std::move(pal));
    }
    // Direct rows are read over the whole stride (the file pads its rows to
    // four bytes as the bitmap does): nothing needs clearing first.
    if (direct && RowBytes(w, bits) == TBitmap::StrideFor(w, pf))
        out.SetSizeForOverwrite(w, h);
    else
        out.SetSize(w, h);
    const Channel r = MakeChannel(m[0]), g = MakeChannel(m[1]), b = MakeChannel(m[2]);
    std::vector<uint8_t> raw(direct ? 0 : rowBytes);
    for (int fy = 0; fy < h; ++fy) {
        if (fy % 64 == 0) out.Budget().CheckStop();
        uint8_t* dst = out.ScanLine(info.topDown ? fy : h - 1 - fy).data();
        if (direct) {
            s.ReadBuffer(dst, static_cast<int64_t>(rowBytes));
            continue;
        }
        s.ReadBuffer(raw.data(), static_cast<int64_t>(rowBytes));
        const TByteReader row(raw);
        if (bits == 2) {
            for (int x = 0; x < w; ++x) dst[x] = static_cast<uint8_t>((raw[x >> 2] >> (6 - 2 * (x & 3))) & 3);
        } else if (bits == 16) {
            for (int x = 0; x < w; ++x) {
                uint32_t px = row.U16(2 * static_cast<size_t>(x));
                dst[3 * x] = b.Get(px), dst[3 * x + 1] = g.Get(px), dst[3 * x + 2] = r.Get(px);
            }
        } else {
            for (int x = 0; x < w; ++x) {
                uint32_t px = row.U32(4 * static_cast<size_t>(x));
                dst[3 * x] = b.Get(px), dst[3 * x + 1] = g.Get(px), dst[3 * x + 2] = r.Get(px);
            }
        }
    }
}

}  // namespace dib

uint64_t TBMPHeader::MaskBytesAfter() const {
    if (headerSize >= 52 || (compression != dib::kBitFields && compression != dib::kAlphaBitFields)) return 0;
    return compression == dib::kAlphaBitFields ? 16 : 12;
}

TBMPHeader ReadBMPHeader(const TByteReader& bytes) {
    TBMPHeader h;
    h.fileHeader = bytes.Has(0, 2) && bytes.U8(0) == 'B' && bytes.U8(1) == 'M';
    if (h.fileHeader && bytes.Has(10, 4)) h.bitsOffset = bytes.U32(10);
    dib::ReadInfoFields(bytes, static_cast<size_t>(h.InfoStart()), h);
    return h;
}

THeaderVerdict CheckBMPHeader(const TBMPHeader& h, uint64_t dataBytes) {
    const auto refused = [] { return THeaderVerdict::Invalid(msg::bitmap::Invalid); };
    if (dataBytes < 14 + 12) return refused();
    if (!dib::InfoFine(h, dataBytes - h.InfoStart(), false)) return refused();
    if (h.compression == dib::kPng) return refused();
    if (h.compression == dib::kRgb || h.compression == dib::kBitFields || h.compression == dib::kAlphaBitFields) {
        // Uncompressed rows are all in the file: a size it cannot hold is
        // refused before anything is allocated.
        const uint64_t rows = static_cast<uint64_t>(h.height < 0 ? -h.height : h.height);
        const uint64_t bytes = dib::RowBytes(static_cast<int>(h.width), h.bitCount) * rows;
        if (bytes > dataBytes - BMPRowsStart(h, dataBytes)) return refused();
    }
    return {};
}

uint64_t BMPRowsStart(const TBMPHeader& h, uint64_t dataBytes) {
    if (h.fileHeader && h.bitsOffset >= 14 + uint64_t{h.headerSize} && h.bitsOffset < dataBytes) return h.bitsOffset;
    const uint64_t info = dataBytes - h.InfoStart();
    return h.InfoStart() + h.headerSize + h.MaskBytesAfter() +
           static_cast<uint64_t>(dib::PaletteCount(h, info) * dib::PaletteEntryBytes(h));
}

namespace {
// What the header of a file already open says, checked: the file is read
// from its start.
TBMPHeader ReadCheckedHeader(TStream& stream, int64_t start, int64_t end, const TDecodeBudget& budget) {
    const uint64_t dataBytes = static_cast<uint64_t>(std::max<int64_t>(end - start, 0));
    uint8_t bytes[kBMPHeaderBytes] = {};
    const auto n = static_cast<size_t>(std::min<uint64_t>(dataBytes, kBMPHeaderBytes));
    stream.ReadBuffer(bytes, static_cast<int64_t>(n));
    const TBMPHeader h = ReadBMPHeader(TByteReader(std::span<const uint8_t>(bytes, n)));
    const THeaderVerdict verdict = CheckBMPHeader(h, dataBytes);
    // A picture beyond the budget is refused as too large before its data
    // is looked at.
    if (verdict.Refused() && dataBytes >= 14 + 12 && dib::InfoFine(h, dataBytes - h.InfoStart(), false))
        budget.CheckImage(h.width, h.height < 0 ? -h.height : h.height, std::max<int>(h.bitCount, 8));
    if (verdict.Refused()) throw EInvalidGraphic(verdict.Message());
    return h;
}

// Rows read from the file a band at a time.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;
}  // namespace

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    const char* error = msg::bitmap::Invalid;
    const TBMPHeader h = ReadCheckedHeader(stream, start, end, Budget());
    stream.Seek(start + static_cast<int64_t>(h.InfoStart()), TSeekOrigin::Beginning);
    dib::TDibInfo info = dib::InfoFrom(h, stream, end, false);
    stream.Seek(start + static_cast<int64_t>(BMPRowsStart(h, static_cast<uint64_t>(end - start))), TSeekOrigin::Beginning);
    TBitmap b;
    b.SetBudget(Budget());
    dib::ReadPixels(stream, end, info, b, error);
    auto onChange = std::move(OnChange);
    *this = std::move(b);
    OnChange = std::move(onChange);
    SetTransparent(false);
    Changed();
}

std::unique_ptr<TGraphic> TBitmap::LoadRowsFromFile(const std::string& path) {
    // The kinds made over a bitmap read their own formats.
    if (typeid(*this) != typeid(TBitmap)) return TGraphic::LoadRowsFromFile(path);
    auto file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    const int64_t end = file->Size();
    const TBMPHeader h = ReadCheckedHeader(*file, 0, end, Budget());
    if (h.bitCount != 24 || h.compression != dib::kRgb) {
        // Other rows need converting or decoding: the picture is read whole.
        file->Seek(0, TSeekOrigin::Beginning);
        LoadFromOpenFile(*file);
        return nullptr;
    }
    // 24-bit rows are the compressor's rows as they are: read from the
    // file, a band at a time, bottom-up files from their end.
    const int w = static_cast<int>(h.width), rows = static_cast<int>(h.height < 0 ? -h.height : h.height);
    Budget().CheckImage(w, rows, 24);
    const auto rowBytes = static_cast<int64_t>(dib::RowBytes(w, 24));
    const auto at = static_cast<int64_t>(BMPRowsStart(h, static_cast<uint64_t>(end)));
    const bool topDown = h.TopDown();
    auto read = [rowBytes, at, rows, topDown](TStream& f, const TDecodeBudget& budget,
                                              const std::function<void(const uint8_t*)>& emit) {
        const int band = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(kBandBytes) / rowBytes, 1, rows));
        std::vector<uint8_t> buffer(static_cast<size_t>(band * rowBytes));
        for (int y0 = 0; y0 < rows; y0 += band) {
            budget.CheckStop();
            const int n = std::min(band, rows - y0);
            const int first = topDown ? y0 : rows - y0 - n;  // the band's first row in the file
            f.Seek(at + first * rowBytes, TSeekOrigin::Beginning);
            f.ReadBuffer(buffer.data(), n * rowBytes);
            for (int r = 0; r < n; ++r) emit(buffer.data() + (topDown ? r : n - 1 - r) * rowBytes);
        }
    };
    auto picture = std::make_unique<TFileRows>(ClassName(), w, rows, std::move(file), std::move(read));
    picture->SetBudget(Budget());
    return picture;
}

void TBitmap::SaveToStream(TStream& stream) const {
    // The formats map to their own file depths; the device format is written as 32 bits.
    int bits = BitsPerPixel(pf_);
    uint32_t compression = 0;
    if (pf_ == pf16bit) compression = 3;
    if (pf_ == pf15bit) bits = 16;
    const bool indexed = pf_ == pf1bit || pf_ == pf4bit || pf_ == pf8bit;
    std::vector<TPaletteEntry> pal = palette_;
    if (indexed && pal.empty()) pal = DefaultPalette(pf_);
    const uint32_t colours = indexed ? static_cast<uint32_t>(pal.size()) : 0;
    const uint32_t masksBytes = compression == 3 ? 12 : 0;
    const uint32_t offBits = 14 + 40 + masksBytes + colours * 4;
    const size_t rowBytes = dib::RowBytes(width_, bits);
    const uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height_);
    auto le16 = [](uint8_t* p, uint32_t v) { p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8); };
    auto le32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    };
    std::vector<uint8_t> head(offBits, 0);
    head[0] = 'B', head[1] = 'M';
    le32(&head[2], static_cast<uint32_t>(std::min<uint64_t>(offBits + imageBytes, UINT32_MAX)));
    le32(&head[10], offBits);
    le32(&head[14], 40);
    le32(&head[18], static_cast<uint32_t>(width_));
    le32(&head[22], static_cast<uint32_t>(height_));
    le16(&head[26], 1);
    le16(&head[28], static_cast<uint32_t>(bits));
    le32(&head[30], compression);
    le32(&head[34], static_cast<uint32_t>(std::min<uint64_t>(imageBytes, UINT32_MAX)));
    le32(&head[38], 3780), le32(&head[42], 3780);  // 96 dpi
    le32(&head[46], colours);
    if (compression == 3) le32(&head[54], 0xF800), le32(&head[58], 0x07E0), le32(&head[62], 0x001F);
    for (uint32_t i = 0; i < colours; ++i) {
        uint8_t* p = &head[54 + masksBytes + i * 4];
        p[0] = pal[i].Blue, p[1] = pal[i].Green, p[2] = pal[i].Red;
    }
    stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    // The bitmap's rows have the file's layout already; files store the bottom row first.
    for (int y = height_ - 1; y >= 0; --y)
        stream.WriteBuffer(pixels_.data() + static_cast<size_t>(y) * stride_, static_cast<int64_t>(rowBytes));
}
