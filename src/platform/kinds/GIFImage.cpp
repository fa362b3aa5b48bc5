#include "platform/kinds/GIFImage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/graphics/Bitmap.h"
#include "platform/core/ByteReader.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/CheckedMath.h"
#include "platform/kinds/GIFHeader.h"
#include "platform/kinds/GIFLZW.h"
#include "platform/core/Stream.h"

namespace {

// Block introducers, and the label of the graphic control extension.
constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kTrailer = 0x3B;
constexpr uint8_t kGraphicControl = 0xF9;
// The LZW code sizes a frame may start with.
constexpr int kLeastCodeSize = 2;
constexpr int kMostCodeSize = 11;

[[noreturn]] void Fail(const char* m) { throw EGIFError(m); }

// The file, read into memory once: GIF is a chain of small blocks, read in
// order, and every length in it is checked against what really is there.
class TBlockReader {
public:
    explicit TBlockReader(std::vector<uint8_t> bytes) : data_(std::move(bytes)), r_(data_) {}
    bool AtEnd() const { return pos_ >= data_.size(); }
    uint64_t Remaining() const { return data_.size() - pos_; }
    uint8_t U8() { return *Take(1); }
    uint16_t U16() {
        const uint8_t* p = Take(2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    const uint8_t* Take(size_t n) {
        try {
            const uint8_t* p = r_.Bytes(pos_, n).data();
            pos_ += n;
            return p;
        } catch (const TByteRangeError&) {
            Fail(msg::gif::Truncated);
        }
    }
    void SkipSubBlocks() {
        for (;;) {
            uint8_t n = U8();
            if (n == 0) return;
            Take(n);
        }
    }
    // Concatenates the data sub-blocks; their total is bounded by the file.
    // False when the file ends inside them: out holds what arrived.
    bool ReadSubBlocks(std::vector<uint8_t>& out) {
        out.clear();
        for (;;) {
            if (AtEnd()) return false;
            uint8_t n = U8();
            if (n == 0) return true;
            const size_t here = std::min<size_t>(n, data_.size() - pos_);
            const uint8_t* p = Take(here);
            out.insert(out.end(), p, p + here);
            if (here < n) return false;
        }
    }

private:
    std::vector<uint8_t> data_;
    TByteReader r_;
    size_t pos_ = 0;
};

std::vector<TPaletteEntry> ReadColorTable(TBlockReader& r, int sizeBits) {
    size_t n = size_t{1} << (sizeBits + 1);
    const uint8_t* p = r.Take(n * 3);
    std::vector<TPaletteEntry> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    return t;
}

// The rows of a frame in the order its data holds them: four passes when
// interlaced.
template <typename F>
void ForEachStoredRow(int height, bool interlaced, F&& f) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            if (!f(y)) return;
        return;
    }
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            if (!f(y)) return;
}

inline void PutPixel(uint8_t* row, TPixelFormat pf, int x, uint32_t argb) {
    uint8_t* d = row + static_cast<size_t>(x) * (pf == pf24bit ? 3 : 4);
    d[0] = static_cast<uint8_t>(argb);
    d[1] = static_cast<uint8_t>(argb >> 8);
    d[2] = static_cast<uint8_t>(argb >> 16);
}

}  // namespace

namespace {
// Decodes the first frame without keeping it: a code naming no entry before
// any pixel arrived, or anywhere in it, is a damaged picture. Returns the
// pixels its data gave.
uint64_t CheckFirstFrame(const TGIFImage::TFrame& f) {
    TGifLzwDecoder lzw(f.Data.data(), f.Data.size(), f.MinCodeSize);
    std::array<uint8_t, 4096> scratch{};
    const uint64_t all = static_cast<uint64_t>(f.Width) * static_cast<uint64_t>(f.Height);
    uint64_t left = all;
    while (left > 0 && lzw.Status() == TGifLzwStatus::lzOk) {
        const size_t got = lzw.Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, scratch.size())));
        if (got == 0) break;
        left -= got;
    }
    if (lzw.Status() == TGifLzwStatus::lzBadCode) Fail(msg::gif::BadCode);
    return all - left;
}

// An extension block: a graphic control extension sets the transparency,
// disposal and delay of the image after it; others are skipped.
void ReadExtension(TBlockReader& r, TGIFImage::TFrame& control) {
    const uint8_t label = r.U8();
    if (label == kGraphicControl) {
        const uint8_t n = r.U8();
        if (n >= 4) {
            const uint8_t* p = r.Take(n);
            auto disposal = static_cast<TGIFImage::TDisposal>((p[0] >> 2) & 7);
            control.Disposal = disposal > TGIFImage::dmPrevious ? TGIFImage::dmNone : disposal;
            control.DelayCs = p[1] | (p[2] << 8);
            control.TransparentIndex = (p[0] & 1) ? p[3] : -1;
        } else {
            r.Take(n);
        }
    }
    r.SkipSubBlocks();
}

// An image descriptor, its local table and its compressed data; false when
// the file ends inside the data, which holds what arrived.
bool ReadImage(TBlockReader& r, TGIFImage::TFrame& f, const TDecodeBudget& budget) {
    const TGIFImageHeader h = ReadGIFImageHeader(TByteReader({r.Take(kGIFImageHeaderSize), kGIFImageHeaderSize}));
    if (const THeaderVerdict v = TGIFImage::CheckImageHeader(h, r.Remaining()); v.Refused()) Fail(v.Message().c_str());
    f.Left = h.left;
    f.Top = h.top;
    f.Width = h.width;
    f.Height = h.height;
    // A frame without a table of its own uses the global one.
    if (h.localTable) f.Colors = ReadColorTable(r, h.localSizeCode);
    f.MinCodeSize = r.U8();
    if (f.MinCodeSize < kLeastCodeSize || f.MinCodeSize > kMostCodeSize) Fail(msg::gif::BadCodeSize);
    f.Interlaced = h.interlaced;
    const bool whole = r.ReadSubBlocks(f.Data);
    budget.CheckImage(f.Width, f.Height, 8);
    return whole;
}

// The frames from the first block after the colour table: a damaged later
// frame ends the animation, a damaged first one the load.
// A file cut inside the first frame's data sets cut and the rows that
// arrived (0 when the frame is interlaced); one cut inside a later frame
// ends the animation before it.
std::vector<TGIFImage::TFrame> ReadFrames(TBlockReader& r, const TDecodeBudget& budget, bool& cut, int& rowsDecoded) {
    using TFrame = TGIFImage::TFrame;
    std::vector<TFrame> frames;
    // The graphic control extension applies to the image that follows it.
    TFrame control;
    for (;;) {
        if (r.AtEnd()) return frames;  // a missing trailer after the last frame is common
        switch (r.U8()) {
            case kTrailer: return frames;
            case kExtension: ReadExtension(r, control); break;
            case kImageSeparator: {
                TFrame f = control;
                control = TFrame();
                try {
                    const bool whole = ReadImage(r, f, budget);
                    // The first frame is the picture: data that cannot even
                    // start it is a damaged file. Later frames are decoded
                    // when shown and end where their data goes wrong.
                    if (frames.empty()) {
                        const uint64_t pixels = CheckFirstFrame(f);
                        if (!whole) {
                            // Cut short: shown with the pixels that arrived.
                            if (pixels == 0) Fail(msg::gif::Truncated);
                            cut = true;
                            rowsDecoded = f.Interlaced ? 0 : f.Top + static_cast<int>(pixels / static_cast<uint64_t>(f.Width));
                        }
                    } else if (!whole) {
                        cut = true;
                        Fail(msg::gif::Truncated);  // the animation ends before it
                    }
                } catch (const EGIFError&) {
                    // A damaged later frame ends the animation; a damaged first
                    // frame means there is no picture.
                    if (frames.empty()) throw;
                    return frames;
                }
                frames.push_back(std::move(f));
                break;
            }
            default:
                // Garbage between blocks: keep what has been read.
                if (frames.empty()) Fail(msg::gif::NoImage);
                return frames;
        }
    }
}
}  // namespace

THeaderVerdict TGIFImage::CheckHeader(const TGIFHeader& h, uint64_t fileBytes) {
    if (fileBytes < 3) return THeaderVerdict::Invalid(msg::gif::BadSignature);
    if (fileBytes < uint64_t(kGIFHeaderSize)) return THeaderVerdict::Invalid(msg::gif::Truncated);
    if (std::memcmp(h.signature, "GIF87a", 6) != 0 && std::memcmp(h.signature, "GIF89a", 6) != 0)
        return THeaderVerdict::Invalid(msg::gif::BadSignature);
    return {};
}

THeaderVerdict TGIFImage::CheckImageHeader(const TGIFImageHeader& h, uint64_t dataBytes) {
    if (h.width == 0 || h.height == 0) return THeaderVerdict::Invalid(msg::gif::BadImageSize);
    // The local table, then the LZW code size byte.
    if (dataBytes < uint64_t(h.LocalTableBytes()) + 1) return THeaderVerdict::Invalid(msg::gif::Truncated);
    return {};
}

void TGIFImage::Reset() {
    width_ = height_ = 0;
    global_.clear();
    frames_.clear();
    current_ = 0;
    cut_ = false;
    rowsDecoded_ = -1;
    area_ = {};
    screen_.clear();
    beforeLast_.clear();
    composedIndex_ = -1;
}

void TGIFImage::LoadFromStream(TStream& stream) {
    Reset();
    const int64_t avail = std::max<int64_t>(stream.Remaining(), 0);
    Budget().CheckBytes(static_cast<uint64_t>(avail));
    // The header is checked first: a few bytes that are no GIF cost nothing.
    std::array<uint8_t, kGIFHeaderSize> head{};
    const int64_t start = stream.Position();
    stream.Read(head.data(), std::min<int64_t>(avail, kGIFHeaderSize));
    const TGIFHeader h = ReadGIFHeader(TByteReader(head));
    if (const THeaderVerdict v = CheckHeader(h, static_cast<uint64_t>(avail)); v.Refused()) Fail(v.Message().c_str());
    std::vector<uint8_t> bytes(static_cast<size_t>(avail));
    stream.Seek(start, TSeekOrigin::Beginning);
    stream.ReadBuffer(bytes.data(), avail);
    TBlockReader r(std::move(bytes));
    r.Take(kGIFHeaderSize);  // background colour and aspect ratio not used:
                             // the area no frame paints is left transparent
    if (h.globalTable) global_ = ReadColorTable(r, h.globalSizeCode);
    frames_ = ReadFrames(r, Budget(), cut_, rowsDecoded_);
    if (frames_.empty()) Fail(msg::gif::NoImage);
    SetScreen(h.screenWidth, h.screenHeight);
    Changed();
}

void TGIFImage::SetScreen(int sw, int sh) {
    if (sw == 0 || sh == 0) {
        // Some writers leave the screen size out; the first frame gives it.
        sw = frames_[0].Left + frames_[0].Width;
        sh = frames_[0].Top + frames_[0].Height;
    }
    Budget().CheckImage(sw, sh, 32);
    width_ = sw;
    height_ = sh;
    for (const TFrame& f : frames_) {
        const TRect a = IntersectRect(Reach(f), {0, 0, sw, sh});
        if (a.IsEmpty()) continue;
        if (area_.IsEmpty()) area_ = a;
        else area_ = {std::min(area_.Left, a.Left), std::min(area_.Top, a.Top), std::max(area_.Right, a.Right),
                      std::max(area_.Bottom, a.Bottom)};
    }
}

TRect TGIFImage::Reach(const TFrame& f) {
    const uint64_t w = static_cast<uint64_t>(f.Width);
    const uint64_t most = std::min(w * static_cast<uint64_t>(f.Height), MaxGifLzwOutput(f.Data.size(), f.MinCodeSize));
    uint64_t rows = (most + w - 1) / w;
    // Interlaced rows arrive every eighth row first.
    if (f.Interlaced) rows *= 8;
    const int64_t bottom = int64_t{f.Top} + static_cast<int64_t>(std::min<uint64_t>(rows, static_cast<uint64_t>(f.Height)));
    return {f.Left, f.Top, f.Left + f.Width, static_cast<int32_t>(bottom)};
}

void TGIFImage::Paint(const TFrame& f) const {
    const int x0 = std::max(f.Left, area_.Left);
    const int x1 = std::min(f.Left + f.Width, area_.Right);
    const std::vector<TPaletteEntry>& colors = f.Colors.empty() ? global_ : f.Colors;
    std::array<uint32_t, 256> lut{};
    for (size_t i = 0; i < 256; ++i) {
        if (colors.empty())
            lut[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010101u);  // no table at all: a grey ramp
        else if (i < colors.size())
            lut[i] = 0xFF000000u | (uint32_t{colors[i].Red} << 16) | (uint32_t{colors[i].Green} << 8) | colors[i].Blue;
        else
            lut[i] = 0xFF000000u;  // an index past the table shows black
    }
    // One row at a time; rows and pixels the data does not reach (or that
    // follow a code naming no entry) are left as they are.
    TGifLzwDecoder lzw(f.Data.data(), f.Data.size(), f.MinCodeSize);
    std::vector<uint8_t> row(static_cast<size_t>(f.Width));
    ForEachStoredRow(f.Height, f.Interlaced, [&](int fy) {
        const size_t got = lzw.Read(row.data(), row.size());
        const int y = f.Top + fy;
        if (y >= area_.Top && y < area_.Bottom && x0 < x1) {
            uint32_t* dst = ScreenRow(y) - area_.Left;
            const int lim = std::min(x1, f.Left + static_cast<int>(got));
            for (int x = x0; x < lim; ++x) {
                const uint8_t idx = row[static_cast<size_t>(x - f.Left)];
                if (idx == f.TransparentIndex) continue;
                dst[x] = lut[idx];
            }
        }
        return got == row.size();
    });
}

void TGIFImage::Clear(const TFrame& f) const {
    const TRect r = IntersectRect({f.Left, f.Top, f.Left + f.Width, f.Top + f.Height}, area_);
    for (int y = r.Top; y < r.Bottom; ++y) {
        uint32_t* dst = ScreenRow(y) - area_.Left;
        std::fill(dst + r.Left, dst + r.Right, 0u);
    }
}

void TGIFImage::Compose(int index) const {
    if (index == composedIndex_) return;
    const size_t n = static_cast<size_t>(area_.Width()) * static_cast<size_t>(area_.Height());
    int from = composedIndex_ + 1;
    if (composedIndex_ < 0 || index < composedIndex_) {
        screen_.assign(n, 0);
        beforeLast_.clear();
        from = 0;
    }
    if (n == 0) {
        composedIndex_ = index;
        return;
    }
    for (int i = from; i <= index; ++i) {
        if (i > 0) {
            // The screen holds frame i - 1: undo it as that frame asks.
            const TFrame& p = frames_[static_cast<size_t>(i - 1)];
            if (p.Disposal == dmBackground)
                Clear(p);
            else if (p.Disposal == dmPrevious && beforeLast_.size() == n)
                screen_ = beforeLast_;
        }
        const TFrame& f = frames_[static_cast<size_t>(i)];
        if (f.Disposal == dmPrevious) beforeLast_ = screen_;
        Paint(f);
        composedIndex_ = i;
    }
}

std::vector<uint32_t> TGIFImage::ComposedFrame(int index) const {
    if (frames_.empty()) return {};
    Compose(std::clamp(index, 0, FrameCount() - 1));
    std::vector<uint32_t> out(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
    for (int y = area_.Top; y < area_.Bottom; ++y)
        std::copy_n(ScreenRow(y), area_.Width(), &out[static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(area_.Left)]);
    return out;
}

void TGIFImage::SetCurrentFrame(int index) {
    if (frames_.empty()) return;
    int i = std::clamp(index, 0, FrameCount() - 1);
    if (i == current_) return;
    current_ = i;
    Changed();
}

int TGIFImage::FrameDelayMs(int index) const {
    if (index < 0 || index >= FrameCount()) return 0;
    int cs = frames_[static_cast<size_t>(index)].DelayCs;
    // Viewers slow down the "as fast as possible" delays of 0 and 1.
    return cs <= 1 ? 100 : cs * 10;
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty() || frames_.empty()) return;
    Compose(current_);
    DrawScreen(canvas, rect);
}

void TGIFImage::DrawScreen(TCanvas& canvas, const TRect& rectIn) const {
    TRect rect = rectIn;
    if (rect.Right < rect.Left) std::swap(rect.Left, rect.Right);
    if (rect.Bottom < rect.Top) std::swap(rect.Top, rect.Bottom);
    TRect cr = IntersectRect(rect, canvas.ClipRect());
    if (cr.IsEmpty()) return;
    TBitmap& out = canvas.Bitmap();
    const TPixelFormat pf = out.PixelFormat();
    const bool direct = pf == pf24bit || pf == pf32bit || pf == pfDevice;
    const int64_t dw = int64_t{rect.Right} - rect.Left, dh = int64_t{rect.Bottom} - rect.Top;
    // Screen columns outside the held area are transparent (-1).
    std::vector<int> colOf(static_cast<size_t>(cr.Width()));
    for (int x = cr.Left; x < cr.Right; ++x) {
        const int sx = static_cast<int>((int64_t{x} - rect.Left) * width_ / dw);
        colOf[static_cast<size_t>(x - cr.Left)] = sx >= area_.Left && sx < area_.Right ? sx - area_.Left : -1;
    }
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        const int sy = static_cast<int>((int64_t{y} - rect.Top) * height_ / dh);
        if (sy < area_.Top || sy >= area_.Bottom) continue;
        const uint32_t* src = ScreenRow(sy);
        uint8_t* row = direct ? out.ScanLine(y).data() : nullptr;
        for (int x = cr.Left; x < cr.Right; ++x) {
            const int c = colOf[static_cast<size_t>(x - cr.Left)];
            if (c < 0) continue;
            const uint32_t p = src[c];
            if ((p >> 24) == 0) continue;
            if (direct)
                PutPixel(row, pf, x, p);
            else
                out.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8),
                                                 static_cast<uint8_t>(p)));
        }
    }
}

void TGIFImage::Assign(const TGraphic& source) {
    if (&source == this) return;
    if (const auto* g = dynamic_cast<const TGIFImage*>(&source)) {
        auto keep = OnChange;
        *this = *g;
        OnChange = std::move(keep);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

void TGIFImage::DrawFirstFrame(TCanvas& canvas, const TRect& rect) const {
    // Composed in place: the next Draw composes the frame on show again.
    if (Empty() || frames_.empty()) return;
    Compose(0);
    DrawScreen(canvas, rect);
}
