/*
 * Loads an icon file, keeps its best image as a 32-bit bitmap with opacity, and draws that image
 * stretched and blended. LoadFromStream measures each directory entry with Probe, picks one, and
 * decodes it through ReadPngEntry or ReadDibEntry. PNG entries need a decoder set by
 * SetIconPngDecoder beforehand; without one, a file whose best entry is a PNG fails to load. The
 * file's bytes are kept beside the decoded image, and saving writes those bytes, not the image.
 */
#include "platform/kinds/Icon.h"

#include <algorithm>
#include <cstring>

#include "platform/core/ByteReader.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/CheckedMath.h"
#include "platform/graphics/DibReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

TIconPngDecoder& PngDecoder() {
    // Built on first use, so a decoder can be set even while other files' static objects are still
    // being constructed.
    static TIconPngDecoder decoder;
    return decoder;
}

[[noreturn]] void Fail() { throw EInvalidGraphic(msg::icon::Invalid); }

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};


struct Entry {
    uint32_t offset = 0;
    uint32_t size = 0;
    bool png = false;
    int64_t width = 0, height = 0;
    int bits = 0;
};

// Size and depth of an entry from its own header (the directory's fields are
// often zero or wrong); false when it has no header we know.
bool Probe(std::span<const uint8_t> d, Entry& e) {
    // The fields read here end with the colour type at byte 25, hence the 26 bytes.
    if (d.size() >= 26 && std::memcmp(d.data(), kPngSignature, 8) == 0) {
        // Samples per pixel by PNG colour type: type 6 has 4, so 8 bits a sample give a depth of
        // 32. Types 1 and 5 do not exist and give 0.
        static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        const TByteReader png(d, TByteOrder::boBigEndian);
        e.png = true;
        e.width = png.U32(16);
        e.height = png.U32(20);
        e.bits = d[24] * (d[25] < 7 ? channels[d[25]] : 0);
        return e.width > 0 && e.height > 0;
    }
    if (d.size() < 16) return false;
    const TByteReader dib(d);
    const uint32_t hs = dib.U32(0);
    if (hs == 12) {
        e.width = dib.U16(4);
        // The stored height counts the colour rows and the mask rows together, so 64 means a
        // picture 32 rows high.
        e.height = dib.U16(6) / 2;
        e.bits = dib.U16(10);
    } else if (hs >= 16 && hs <= 124) {
        e.width = dib.S32(4);
        e.height = dib.S32(8) / 2;
        e.bits = dib.U16(14);
    } else {
        return false;
    }
    return e.width > 0 && e.height > 0;
}

// Mask rows hold one bit per pixel and are padded to whole 32-bit words: a width of 48 takes 2
// words, 8 bytes.
size_t MaskRowBytes(int width) { return static_cast<size_t>(((static_cast<uint64_t>(width) + 31) / 32) * 4); }

// The image of a DIB entry with its mask, as 32 bits with opacity.
TBitmap ReadDibEntry(std::span<const uint8_t> d, const TDecodeBudget& budget, int& bits) {
    TSpanStream s(d);
    const int64_t end = static_cast<int64_t>(d.size());
    dib::TDibInfo info = dib::ReadInfo(s, end, true, msg::icon::Invalid);
    bits = info.bitCount;
    TBitmap xorImage;
    xorImage.SetBudget(budget);
    dib::ReadPixels(s, end, info, xorImage, msg::icon::Invalid);
    const int w = info.width, h = info.height;

    TBitmap out;
    out.SetBudget(budget);
    out.SetPixelFormat(pf32bit);
    out.SetSize(w, h);
    // A 32-bit image whose fourth bytes are not all zero carries its own
    // opacity, and the mask is not used; otherwise the mask decides.
    bool alpha = false;
    if (info.bitCount == 32 && xorImage.PixelFormat() == pf32bit)
        for (int y = 0; y < h && !alpha; ++y) {
            const uint8_t* row = xorImage.ScanLine(y).data();
            for (int x = 0; x < w; ++x)
                if (row[4 * x + 3]) {
                    alpha = true;
                    break;
                }
        }
    const size_t maskRow = MaskRowBytes(w);
    // The mask follows the colour rows, so it starts where ReadPixels left the stream. When the
    // data is too short for the whole mask, none of it is used and the picture is opaque.
    const int64_t maskAt = s.Position();
    const bool haveMask = !alpha && static_cast<int64_t>(maskRow) * h <= end - maskAt;
    std::vector<uint32_t> px(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        xorImage.ReadRowBGRX(y, 0, w, px.data());
        uint8_t* o = out.ScanLine(y).data();
        const uint8_t* x32 = alpha ? xorImage.ScanLine(y).data() : nullptr;
        const uint8_t* m = nullptr;
        if (haveMask) {
            // In a bottom-up image the first mask row in the file belongs to the lowest picture
            // row: with 32 rows, row 0 reads file row 31.
            const int fileRow = info.topDown ? y : h - 1 - y;
            m = d.data() + maskAt + static_cast<int64_t>(maskRow) * fileRow;
        }
        for (int x = 0; x < w; ++x) {
            o[4 * x] = static_cast<uint8_t>(px[x]);
            o[4 * x + 1] = static_cast<uint8_t>(px[x] >> 8);
            o[4 * x + 2] = static_cast<uint8_t>(px[x] >> 16);
            // A set mask bit makes the pixel transparent, the leftmost pixel being the highest
            // bit. Pixel 10 is bit 5 of byte 1.
            uint8_t a = 255;
            if (alpha) a = x32[4 * x + 3];
            else if (m && ((m[x >> 3] >> (7 - (x & 7))) & 1)) a = 0;
            o[4 * x + 3] = a;
        }
    }
    return out;
}

TBitmap ReadPngEntry(std::span<const uint8_t> d, const TDecodeBudget& budget) {
    if (!PngDecoder()) Fail();
    TSpanStream s(d);
    std::unique_ptr<TBitmap> b = PngDecoder()(s, budget);
    if (!b || b->Empty()) Fail();
    // Only a 32-bit result has a fourth byte to take opacity from; other formats become fully
    // opaque.
    const bool alpha = b->PixelFormat() == pf32bit;
    TBitmap out;
    out.SetBudget(budget);
    out.SetPixelFormat(pf32bit);
    out.SetSize(b->Width(), b->Height());
    std::vector<uint32_t> px(static_cast<size_t>(b->Width()));
    for (int y = 0; y < b->Height(); ++y) {
        b->ReadRowBGRX(y, 0, b->Width(), px.data());
        uint8_t* o = out.ScanLine(y).data();
        const uint8_t* src = b->ScanLine(y).data();
        for (int x = 0; x < b->Width(); ++x) {
            std::memcpy(o + 4 * x, &px[x], 3);  // little-endian: blue, green, red
            o[4 * x + 3] = alpha ? src[4 * x + 3] : 255;
        }
    }
    return out;
}

}  // namespace

void SetIconPngDecoder(TIconPngDecoder decoder) { PngDecoder() = std::move(decoder); }

TIcon::TIcon(const TIcon& other) : TGraphicKind<TIcon>(other) { *this = other; }

TIcon& TIcon::operator=(const TIcon& other) {
    if (this == &other) return *this;
    // The handler is set aside while the base part is assigned and then put back, so the target
    // keeps its own and does not take over the source's.
    auto onChange = std::move(OnChange);
    TGraphic::operator=(other);
    OnChange = std::move(onChange);
    image_ = other.image_;
    data_ = other.data_;
    bitCount_ = other.bitCount_;
    imageCount_ = other.imageCount_;
    return *this;
}

void TIcon::LoadFromStream(TStream& stream) {
    const int64_t n = stream.Remaining();
    // The smallest file has a 6-byte header and one 16-byte directory entry.
    if (n < 6 + 16) Fail();
    // The size is checked before the buffer is allocated, so an oversized file is refused without
    // taking the memory.
    Budget().CheckBytes(static_cast<uint64_t>(n));
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    const uint8_t* h = bytes.data();
    const TByteReader file(bytes);
    const unsigned type = file.U16(2);
    const unsigned count = file.U16(4);
    if (file.U16(0) != 0 || (type != 1 && type != 2) || count == 0) Fail();
    if (6 + 16 * static_cast<int64_t>(count) > n) Fail();

    const Entry* best = nullptr;
    std::vector<Entry> entries;
    entries.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = 6 + size_t{16} * i;
        Entry en;
        en.size = file.U32(e + 8);
        en.offset = file.U32(e + 12);
        // The size is compared with what is left after the offset, which is already known to be
        // within the file. An entry that fails here or in Probe is skipped, and the others can
        // still be used.
        if (en.offset < 6 || en.offset > n || en.size > n - en.offset) continue;
        if (!Probe({h + en.offset, en.size}, en)) continue;
        entries.push_back(en);
    }
    // The largest area wins, then the greater depth; on a full tie the earlier entry stays. The
    // pointers into entries hold because the vector no longer grows.
    for (const Entry& e : entries) {
        if (!best || e.width * e.height > best->width * best->height ||
            (e.width * e.height == best->width * best->height && e.bits > best->bits))
            best = &e;
    }
    if (!best) Fail();

    std::span<const uint8_t> d(h + best->offset, best->size);
    TBitmap image;
    int bits = best->bits;
    try {
        image = best->png ? ReadPngEntry(d, Budget()) : ReadDibEntry(d, Budget(), bits);
    } catch (const EPictureTooLarge&) {
        // This handler stands first so that the size error reaches the caller as it is, not turned
        // into the general invalid-icon message.
        throw;
    } catch (const EInvalidGraphic&) {
        Fail();
    } catch (const EReadError&) {
        Fail();
    } catch (const Exception&) {
        // A PNG entry's own reader errors: the icon is what the user opened.
        if (best->png) Fail();
        throw;
    }
    // The members change only after decoding has succeeded, so a load that fails before this
    // leaves the previous icon in place.
    image_ = std::move(image);
    image_.SetBudget(Budget());
    data_ = std::move(bytes);
    bitCount_ = bits;
    // This is the directory's count, including entries that were skipped above.
    imageCount_ = static_cast<int>(count);
    Changed();
}

void TIcon::SaveToStream(TStream& stream) const {
    if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TIcon::Draw(TCanvas& canvas, const TRect& rectIn) const {
    if (Empty()) return;
    TRect dst = rectIn;
    if (dst.Right < dst.Left) std::swap(dst.Left, dst.Right);
    if (dst.Bottom < dst.Top) std::swap(dst.Top, dst.Bottom);
    TRect cr = IntersectRect(IntersectRect(dst, canvas.ClipRect()),
                             {0, 0, canvas.Bitmap().Width(), canvas.Bitmap().Height()});
    // Past this point the target has a width and height above zero, so the divisions below cannot
    // be by zero.
    if (cr.IsEmpty()) return;
    const int64_t dw = dst.Width(), dh = dst.Height(), sw = Width(), sh = Height();
    // The surface starts with what the canvas already shows, which transparent pixels leave alone
    // and partly opaque ones blend with.
    TBitmap surface = canvas.CopyToSurface(cr);
    std::vector<int> col(static_cast<size_t>(cr.Width()));
    // Each target column takes one source column: with 32 pixels stretched to 64, column 5 reads 5
    // * 32 / 64 = 2. Clipped columns lie inside dst, so the result stays below the source width.
    // Offsets count from dst and not from the clip, so a partial redraw picks the same pixels as a
    // full one.
    for (int x = cr.Left; x < cr.Right; ++x) col[static_cast<size_t>(x - cr.Left)] = static_cast<int>((int64_t{x} - dst.Left) * sw / dw);
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        const uint8_t* s = image_.ScanLine(static_cast<int>((int64_t{y} - dst.Top) * sh / dh)).data();
        uint8_t* o = surface.ScanLine(y - cr.Top).data();
        for (int i = 0; i < cr.Width(); ++i) {
            const uint8_t* p = s + 4 * col[static_cast<size_t>(i)];
            const unsigned a = p[3];
            if (a == 0) continue;
            // The colours are not premultiplied, and adding 127 rounds to the nearest value: 200
            // at opacity 128 over 100 gives (25600 + 12700 + 127) / 255 = 150.
            for (int c = 0; c < 3; ++c)
                o[4 * i + c] = a == 255 ? p[c] : static_cast<uint8_t>((p[c] * a + o[4 * i + c] * (255 - a) + 127) / 255);
        }
    }
    canvas.CopyFromSurface(cr, surface);
}
