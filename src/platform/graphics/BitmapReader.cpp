// The Windows bitmap reader (bmp, rle, dib) and writer.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/graphics/Bitmap.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/graphics/DibReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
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

TDibInfo ReadInfo(TStream& s, int64_t end, bool icon, const char* error) {
    TDibInfo info;
    const int64_t start = s.Position();
    if (end - start < 12) Fail(error);
    uint8_t h[124] = {};
    const TByteReader hr(h);
    s.ReadBuffer(h, 4);
    info.headerSize = hr.U32(0);
    const uint32_t hs = info.headerSize;
    // 12: core (OS/2 1.x); 16..64: OS/2 2.x; 40, 52, 56: v3 and its mask
    // variants; 108: v4; 124: v5.
    const bool known = hs == 12 || hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124 || (hs >= 16 && hs <= 64);
    if (!known || hs % 4 != 0 || static_cast<int64_t>(hs) > end - start) Fail(error);
    s.ReadBuffer(h + 4, hs - 4);
    int64_t rawHeight;
    uint16_t planes;
    if (hs == 12) {
        info.width = hr.U16(4);
        rawHeight = hr.U16(6);
        planes = hr.U16(8);
        info.bitCount = hr.U16(10);
    } else {
        info.width = hr.S32(4);
        rawHeight = hr.S32(8);
        planes = hr.U16(12);
        info.bitCount = hr.U16(14);
        if (hs >= 20) info.compression = hr.U32(16);
        if (hs >= 24) info.sizeImage = hr.U32(20);
    }
    if (planes != 1 || info.width <= 0 || rawHeight == 0) Fail(error);
    info.topDown = rawHeight < 0;
    if (info.topDown) rawHeight = -rawHeight;
    if (icon) rawHeight /= 2;
    if (info.width > TDecodeBudget::kMaxSide || rawHeight > TDecodeBudget::kMaxSide || rawHeight == 0) Fail(error);
    info.height = static_cast<int>(rawHeight);

    const bool os2v2 = hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124 && hs != 12;
    const uint32_t comp = info.compression;
    switch (info.bitCount) {
        case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
        default: Fail(error);
    }
    // OS/2 2.x uses 3 and 4 for its own Huffman and RLE24 codings.
    if (os2v2 && comp != kRgb && comp != kRle8 && comp != kRle4) Fail(error);
    if (comp == kRle8 && info.bitCount != 8) Fail(error);
    if (comp == kRle4 && info.bitCount != 4) Fail(error);
    if ((comp == kBitFields || comp == kAlphaBitFields) && info.bitCount != 16 && info.bitCount != 32) Fail(error);
    if ((comp == kRle8 || comp == kRle4) && info.topDown) Fail(error);  // RLE rows are always bottom-up
    if (comp > kAlphaBitFields) Fail(error);
    if ((comp == kJpeg || comp == kPng) && icon) Fail(error);

    if (comp == kBitFields || comp == kAlphaBitFields) {
        const int n = comp == kAlphaBitFields ? 4 : 3;
        if (hs >= 52) {
            for (int i = 0; i < n && 40 + 4 * i + 4 <= static_cast<int>(hs); ++i) info.masks[i] = hr.U32(40 + 4 * static_cast<size_t>(i));
            if (hs >= 56) info.masks[3] = hr.U32(52);
        } else {
            if (end - s.Position() < 4 * n) Fail(error);
            uint8_t m[16];
            s.ReadBuffer(m, 4 * n);
            for (int i = 0; i < n; ++i) info.masks[i] = TByteReader(m).U32(4 * static_cast<size_t>(i));
        }
    } else if (info.bitCount == 16) {
        info.masks[0] = 0x7C00, info.masks[1] = 0x03E0, info.masks[2] = 0x001F;
    } else if (info.bitCount == 32) {
        info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF;
    }

    // The palette: the header's count, or the full count of the depth.
    const int64_t entry = hs == 12 ? 3 : 4;
    int64_t count = 0;
    uint32_t clrUsed = hs >= 36 ? hr.U32(32) : 0;
    if (info.bitCount <= 8) count = clrUsed ? clrUsed : (int64_t{1} << info.bitCount);
    else count = clrUsed;
    if (count > (end - s.Position()) / entry) {
        // A colour table longer than the file: damaged, unless the rows
        // can still be read after the part that is there (direct colours).
        if (info.bitCount <= 8 && !clrUsed) count = (end - s.Position()) / entry;
        else Fail(error);
    }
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
    s.Seek(count * entry, TSeekOrigin::soCurrent);
    info.endOfHeader = s.Position();
    return info;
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

void TBitmap::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t end = stream.Size();
    const char* error = msg::InvalidBitmap;
    uint8_t fh[14];
    if (end - start < 14 + 12) throw EInvalidGraphic(error);
    stream.ReadBuffer(fh, 2);
    int64_t bitsAt = 0;
    if (fh[0] == 'B' && fh[1] == 'M') {
        stream.ReadBuffer(fh + 2, 12);
        bitsAt = TByteReader(fh).U32(10);
    } else {
        // A packed DIB without its file header (as some .dib files are).
        stream.Seek(start, TSeekOrigin::soBeginning);
    }
    dib::TDibInfo info = dib::ReadInfo(stream, end, false, error);
    // The offset to the rows is honoured when it points past the info header
    // and into the file; otherwise the rows follow the colour table.
    if (bitsAt >= 14 + static_cast<int64_t>(info.headerSize) && bitsAt < end - start)
        stream.Seek(start + bitsAt, TSeekOrigin::soBeginning);
    TBitmap b;
    b.SetBudget(Budget());
    dib::ReadPixels(stream, end, info, b, error);
    auto onChange = std::move(OnChange);
    *this = std::move(b);
    OnChange = std::move(onChange);
    SetTransparent(false);
    Changed();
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
