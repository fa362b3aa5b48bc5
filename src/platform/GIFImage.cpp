/*
 * Decodes an animated picture into palette indices and plays it back as 32-bit colour.
 * LoadFromStream copies the rest of the stream into memory, walks its blocks and stores frames
 * with their own colours, disposal and delay; nothing is painted at that point. Compose later
 * builds the screen for a requested frame, going forward from the last one built or starting again
 * from the first. screen_, beforeLast_ and composedIndex_ form a cache of one moment of the
 * animation and must change together. DrawScreen reads that cache as it stands, so its callers run
 * Compose first.
 */
#include "platform/GIFImage.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/CheckedMath.h"
#include "platform/Stream.h"

namespace {

// LoadFromStream catches this type around a single image, so failing there after the first frame
// shortens the animation instead of refusing the file.
[[noreturn]] void Fail(const char* m) { throw EGIFError(m); }

// Reads the whole file into memory once: GIF is a chain of small blocks and
// every length in it is then checked against what really is there.
class TByteReader {
public:
    explicit TByteReader(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    bool AtEnd() const { return pos_ >= data_.size(); }
    size_t Remaining() const { return data_.size() - pos_; }
    uint8_t U8() {
        if (pos_ >= data_.size()) Fail(gifmsg::Truncated);
        return data_[pos_++];
    }
    uint16_t U16() {
        // The low byte is read in its own statement because the operands of | have no fixed order
        // of evaluation. Bytes 34 12 (hex) give 0x1234.
        uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    // Returns a pointer into the reader's own buffer, valid as long as the reader lives. Comparing
    // n with Remaining() avoids a sum that could overflow, and keeps pos_ from passing the end,
    // which Remaining() relies on for its subtraction.
    const uint8_t* Take(size_t n) {
        if (n > Remaining()) Fail(gifmsg::Truncated);
        const uint8_t* p = data_.data() + pos_;
        pos_ += n;
        return p;
    }
    // A chain of sub-blocks ends with a length byte of 0. A file that stops before it fails as
    // truncated in U8 or Take.
    void SkipSubBlocks() {
        for (;;) {
            uint8_t n = U8();
            if (n == 0) return;
            Take(n);
        }
    }
    // Concatenates the data sub-blocks; their total is bounded by the file.
    void ReadSubBlocks(std::vector<uint8_t>& out) {
        out.clear();
        for (;;) {
            uint8_t n = U8();
            if (n == 0) return;
            const uint8_t* p = Take(n);
            out.insert(out.end(), p, p + n);
        }
    }

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

// sizeBits is the three-bit field from the file, so 0 to 7 stand for 2 to 256 colours; 2 gives 8
// colours in 24 bytes. Take checks the length before the table is allocated.
std::vector<TPaletteEntry> ReadColorTable(TByteReader& r, int sizeBits) {
    size_t n = size_t{1} << (sizeBits + 1);
    const uint8_t* p = r.Take(n * 3);
    std::vector<TPaletteEntry> t(n);
    for (size_t i = 0; i < n; ++i) t[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
    return t;
}

// GIF's LZW: codes least significant bit first, the width grows after code
// 2^w - 1 has been added, and the table stays full (no new entries) until a
// clear code. Returns the number of pixels the data produced; running out of
// data early is not an error (viewers show what arrived), a code that names
// no entry is.
size_t DecodeLZW(const std::vector<uint8_t>& in, int minCodeSize, uint8_t* out, size_t outSize) {
    constexpr int kMaxCodes = 4096;
    std::array<uint16_t, kMaxCodes> prefix{};
    std::array<uint8_t, kMaxCodes> suffix{};
    std::array<uint8_t, kMaxCodes + 1> stack{};

    // The codes below clear are the pixel values themselves, and new entries start after the two
    // control codes. With minCodeSize 2, clear is 4, eoi is 5, the first entry is 6 and codes
    // start 3 bits wide.
    const int clear = 1 << minCodeSize;
    const int eoi = clear + 1;
    int next = clear + 2;
    int width = minCodeSize + 1;
    int prev = -1;
    uint8_t first = 0;
    for (int i = 0; i < clear; ++i) suffix[static_cast<size_t>(i)] = static_cast<uint8_t>(i);

    uint32_t bits = 0;
    int nbits = 0;
    size_t inPos = 0;
    size_t o = 0;
    while (o < outSize) {
        // Fewer than 12 bits are waiting whenever a byte is added, so the 32-bit buffer has room.
        while (nbits < width && inPos < in.size()) {
            bits |= uint32_t{in[inPos++]} << nbits;
            nbits += 8;
        }
        if (nbits < width) break;
        int code = static_cast<int>(bits & ((1u << width) - 1));
        bits >>= width;
        nbits -= width;

        // Old entries need no erasing: with next set back, a code beyond it is refused before its
        // stale entry could be read.
        if (code == clear) {
            width = minCodeSize + 1;
            next = clear + 2;
            prev = -1;
            continue;
        }
        if (code == eoi) break;
        // The first code after a clear must be a plain pixel value, and it adds no entry because
        // there is no previous string to extend.
        if (prev < 0) {
            if (code >= clear) Fail(gifmsg::BadCode);
            first = static_cast<uint8_t>(code);
            out[o++] = first;
            prev = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxCodes)) Fail(gifmsg::BadCode);
        const int incoming = code;
        size_t sp = 0;
        // A code equal to next names the entry this very step is about to add: the previous string
        // followed by its own first pixel. With minCodeSize 2, the codes 1, 6 give 1 and then 1 1,
        // and entry 6 becomes 1 1.
        if (code == next) {
            stack[sp++] = first;
            code = prev;
        }
        // The chain yields pixels from last to first, hence the stack. Entries hold the previous
        // string's code as prefix, never clear or eoi, so the walk ends at a plain value.
        while (code >= clear) {
            // Chains are shorter than the table: each entry points to an older one.
            if (sp >= static_cast<size_t>(kMaxCodes)) Fail(gifmsg::BadCode);
            stack[sp++] = suffix[static_cast<size_t>(code)];
            code = prefix[static_cast<size_t>(code)];
        }
        first = static_cast<uint8_t>(code);
        stack[sp++] = first;
        while (sp > 0 && o < outSize) out[o++] = stack[--sp];
        if (next < kMaxCodes) {
            prefix[static_cast<size_t>(next)] = static_cast<uint16_t>(prev);
            suffix[static_cast<size_t>(next)] = first;
            ++next;
            // With minCodeSize 2, entries 6 and 7 fill the 3-bit range, next becomes 8 and the
            // following code is read with 4 bits. The width stops at 12, the most a 4096-entry
            // table needs.
            if (next == (1 << width) && width < 12) ++width;
        }
        // The loop above has walked code down to its root, so the code as read is what must be
        // remembered.
        prev = incoming;
    }
    return o;
}

// Stores blue, green, red in that order; in a 32-bit row the fourth byte keeps its value.
inline void PutPixel(uint8_t* row, TPixelFormat pf, int x, uint32_t argb) {
    uint8_t* d = row + static_cast<size_t>(x) * (pf == pf24bit ? 3 : 4);
    d[0] = static_cast<uint8_t>(argb);
    d[1] = static_cast<uint8_t>(argb >> 8);
    d[2] = static_cast<uint8_t>(argb >> 16);
}

}  // namespace

// The old picture is dropped before anything is read, so a failed load does not bring it back. The
// size is set only after the last check and stays 0 by 0 if an error is thrown earlier.
void TGIFImage::LoadFromStream(TStream& stream) {
    width_ = height_ = 0;
    global_.clear();
    frames_.clear();
    current_ = 0;
    screen_.clear();
    beforeLast_.clear();
    composedIndex_ = -1;

    int64_t avail = stream.Remaining();
    // The signature takes 6 bytes and the screen description 7, so 13 is the least that can be
    // parsed.
    if (avail < 13) Fail(avail >= 3 ? gifmsg::Truncated : gifmsg::BadSignature);
    // Checked before the buffer is allocated, so that the limit applies to the memory about to be
    // taken.
    Budget().CheckBytes(static_cast<uint64_t>(avail));
    std::vector<uint8_t> bytes(static_cast<size_t>(avail));
    stream.ReadBuffer(bytes.data(), avail);
    if (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0)
        Fail(gifmsg::BadSignature);
    TByteReader r(std::move(bytes));
    r.Take(6);

    int sw = r.U16();
    int sh = r.U16();
    uint8_t packed = r.U8();
    r.U8();  // background colour: the area no frame paints is left transparent
    r.U8();  // aspect ratio
    if (packed & 0x80) global_ = ReadColorTable(r, packed & 7);

    // These three values come from a control extension and wait here for the next image; -1 means
    // no transparent index.
    int transparent = -1;
    TDisposal disposal = dmNone;
    int delay = 0;
    uint64_t totalBytes = 0;
    std::vector<uint8_t> data;

    bool done = false;
    while (!done) {
        if (r.AtEnd()) break;  // a missing trailer after the last frame is common
        uint8_t block = r.U8();
        switch (block) {
            case 0x3B:
                done = true;
                break;
            case 0x21: {
                uint8_t label = r.U8();
                if (label == 0xF9) {
                    uint8_t n = r.U8();
                    if (n >= 4) {
                        const uint8_t* p = r.Take(n);
                        // Bits 2 to 4 hold the disposal and bit 0 says whether p[3] counts: 0x09
                        // gives disposal 2 with a transparent index. The delay is in hundredths of
                        // a second, low byte first.
                        disposal = static_cast<TDisposal>((p[0] >> 2) & 7);
                        if (disposal > dmPrevious) disposal = dmNone;
                        delay = p[1] | (p[2] << 8);
                        transparent = (p[0] & 1) ? p[3] : -1;
                    } else {
                        r.Take(n);
                    }
                    r.SkipSubBlocks();
                } else {
                    r.SkipSubBlocks();
                }
                break;
            }
            case 0x2C: {
                TFrame f;
                try {
                    f.Left = r.U16();
                    f.Top = r.U16();
                    f.Width = r.U16();
                    f.Height = r.U16();
                    uint8_t ip = r.U8();
                    if (f.Width == 0 || f.Height == 0) Fail(gifmsg::BadImageSize);
                    if (ip & 0x80)
                        f.Colors = ReadColorTable(r, ip & 7);
                    else
                        f.Colors = global_;
                    if (f.Colors.empty()) {
                        // No table at all: a grey ramp rather than nothing.
                        f.Colors.resize(256);
                        for (int i = 0; i < 256; ++i)
                            f.Colors[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i),
                                                                static_cast<uint8_t>(i)};
                    }
                    int minCode = r.U8();
                    // At 11 the codes start 12 bits wide and the first free entry is 2050, still
                    // inside the decoder's 4096-entry table; 12 would need 13-bit codes.
                    if (minCode < 2 || minCode > 11) Fail(gifmsg::BadCodeSize);
                    r.ReadSubBlocks(data);

                    Budget().CheckImage(f.Width, f.Height, 8);
                    uint64_t px = static_cast<uint64_t>(f.Width) * static_cast<uint64_t>(f.Height);
                    // The sum runs over the frames, so many small images are held to the budget
                    // together and not just one by one.
                    totalBytes += px;
                    Budget().CheckBytes(totalBytes);
                    std::vector<uint8_t> raw(static_cast<size_t>(px));
                    f.Decoded = DecodeLZW(data, minCode, raw.data(), raw.size());
                    if (ip & 0x40) {
                        // Interlaced rows come in four passes; rows not reached
                        // stay undecoded.
                        f.Indices.assign(raw.size(), 0);
                        std::vector<uint8_t> have(static_cast<size_t>(f.Height), 0);
                        static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
                        size_t src = 0;
                        const size_t w = static_cast<size_t>(f.Width);
                        for (int pass = 0; pass < 4; ++pass)
                            for (int y = start[pass]; y < f.Height; y += step[pass]) {
                                // A row counts as decoded only when it is complete. For a height
                                // of 10 the passes visit rows 0 and 8, then 4, then 2 and 6, then
                                // 1, 3, 5, 7 and 9.
                                if (src + w <= f.Decoded) have[static_cast<size_t>(y)] = 1;
                                std::memcpy(&f.Indices[static_cast<size_t>(y) * w], &raw[src], w);
                                src += w;
                            }
                        // Rows never decoded are marked with the transparent
                        // index when there is one; otherwise the whole frame counts.
                        f.Decoded = raw.size();
                        if (transparent >= 0)
                            for (int y = 0; y < f.Height; ++y)
                                if (!have[static_cast<size_t>(y)])
                                    std::memset(&f.Indices[static_cast<size_t>(y) * w], transparent, w);
                    } else {
                        f.Indices = std::move(raw);
                    }
                } catch (const EGIFError&) {
                    // A damaged later frame ends the animation; a damaged first
                    // frame means there is no picture.
                    if (frames_.empty()) throw;
                    done = true;
                    break;
                }
                f.TransparentIndex = transparent;
                f.Disposal = disposal;
                f.DelayCs = delay;
                // A control extension applies to one image; without this reset, a following image
                // that has none would inherit its values.
                transparent = -1;
                disposal = dmNone;
                delay = 0;
                frames_.push_back(std::move(f));
                break;
            }
            default:
                // Garbage between blocks: keep what has been read.
                if (frames_.empty()) Fail(gifmsg::NoImage);
                done = true;
                break;
        }
    }
    if (frames_.empty()) Fail(gifmsg::NoImage);
    if (sw == 0 || sh == 0) {
        // Some writers leave the screen size out; the first frame gives it.
        sw = frames_[0].Left + frames_[0].Width;
        sh = frames_[0].Top + frames_[0].Height;
    }
    // Checked at 32 bits a pixel because Compose keeps the screen as one uint32_t per pixel,
    // whatever the frames' own depth.
    Budget().CheckImage(sw, sh, 32);
    width_ = sw;
    height_ = sh;
    Changed();
}

// Lays a frame over the screen, clipped to it, and leaves pixels with the transparent index as
// they were. Painted pixels get alpha 0xFF, which DrawScreen uses to tell them from untouched
// ones.
void TGIFImage::Paint(const TFrame& f, std::vector<uint32_t>& screen, int sw, int sh) {
    const int x0 = f.Left, y0 = f.Top;
    const int x1 = std::min(sw, f.Left + f.Width), y1 = std::min(sh, f.Top + f.Height);
    const size_t ncol = f.Colors.size();
    // Has 256 entries even for a table of 4 colours, so a byte index cannot run past it.
    std::array<uint32_t, 256> lut{};
    for (size_t i = 0; i < 256; ++i) {
        if (i < ncol)
            lut[i] = 0xFF000000u | (uint32_t{f.Colors[i].Red} << 16) | (uint32_t{f.Colors[i].Green} << 8) |
                     f.Colors[i].Blue;
        else
            lut[i] = 0xFF000000u;  // an index past the table shows black
    }
    for (int y = y0; y < y1; ++y) {
        const size_t rowStart = static_cast<size_t>(y - f.Top) * static_cast<size_t>(f.Width);
        // Decoded cuts off a frame whose data ended early. With width 10 and 25 pixels decoded,
        // two rows are painted in full, the third gets 5 pixels and the fourth stops the loop.
        if (rowStart >= f.Decoded) break;
        const uint8_t* src = &f.Indices[rowStart];
        uint32_t* dst = &screen[static_cast<size_t>(y) * static_cast<size_t>(sw)];
        const int lim = static_cast<int>(std::min<size_t>(static_cast<size_t>(f.Width), f.Decoded - rowStart));
        for (int x = x0; x < x1 && x - f.Left < lim; ++x) {
            uint8_t idx = src[x - f.Left];
            if (idx == f.TransparentIndex) continue;
            dst[x] = lut[idx];
        }
    }
}

// Sets the frame's rectangle to 0, fully transparent, instead of a background colour, and covers
// all of it, including pixels the frame itself skipped.
void TGIFImage::Clear(const TFrame& f, std::vector<uint32_t>& screen, int sw, int sh) {
    const int x1 = std::min(sw, f.Left + f.Width), y1 = std::min(sh, f.Top + f.Height);
    for (int y = f.Top; y < y1; ++y)
        for (int x = f.Left; x < x1; ++x) screen[static_cast<size_t>(y) * static_cast<size_t>(sw) + static_cast<size_t>(x)] = 0;
}

void TGIFImage::Compose(int index) const {
    if (index == composedIndex_) return;
    const size_t n = static_cast<size_t>(width_) * static_cast<size_t>(height_);
    int from = composedIndex_ + 1;
    // Frames build on one another, so going back means starting from an empty screen: after frame
    // 5, asking for 3 replays 0 to 3, while asking for 7 adds only 6 and 7.
    if (composedIndex_ < 0 || index < composedIndex_) {
        screen_.assign(n, 0);
        from = 0;
    }
    for (int i = from; i <= index; ++i) {
        if (i > 0) {
            // The screen holds frame i - 1: undo it as that frame asks.
            const TFrame& p = frames_[static_cast<size_t>(i - 1)];
            if (p.Disposal == dmBackground)
                Clear(p, screen_, width_, height_);
            else if (p.Disposal == dmPrevious && beforeLast_.size() == n)
                screen_ = beforeLast_;
        }
        const TFrame& f = frames_[static_cast<size_t>(i)];
        // The copy has to be taken after the previous frame is undone and before this one is
        // painted; it is what the next step restores.
        if (f.Disposal == dmPrevious) beforeLast_ = screen_;
        Paint(f, screen_, width_, height_);
        composedIndex_ = i;
    }
}

// Returns a copy of the cached screen. An index out of range is clamped to the first or last
// frame, and with no frames the result is empty.
std::vector<uint32_t> TGIFImage::ComposedFrame(int index) const {
    if (frames_.empty()) return {};
    Compose(std::clamp(index, 0, FrameCount() - 1));
    return screen_;
}

void TGIFImage::SetCurrentFrame(int index) {
    if (frames_.empty()) return;
    int i = std::clamp(index, 0, FrameCount() - 1);
    // Choosing the frame already shown raises no change notice, so it causes no needless repaint.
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
    // A reversed rectangle is put in order, so the picture is drawn unmirrored.
    if (rect.Right < rect.Left) std::swap(rect.Left, rect.Right);
    if (rect.Bottom < rect.Top) std::swap(rect.Top, rect.Bottom);
    TRect cr = IntersectRect(rect, canvas.ClipRect());
    if (cr.IsEmpty()) return;
    TBitmap& out = canvas.Bitmap();
    const TPixelFormat pf = out.PixelFormat();
    const bool direct = pf == pf24bit || pf == pf32bit || pf == pfDevice;
    // The clipped rectangle is not empty here, so neither divisor is 0. Widths and products use 64
    // bits because coordinate differences and scaled positions can exceed an int.
    const int64_t dw = int64_t{rect.Right} - rect.Left, dh = int64_t{rect.Bottom} - rect.Top;
    // Source columns are worked out once for all rows. Scaling takes the nearest lower pixel: a
    // picture 100 wide drawn 50 wide reads column 20 for the tenth pixel after the left edge.
    std::vector<int> colOf(static_cast<size_t>(cr.Width()));
    for (int x = cr.Left; x < cr.Right; ++x)
        colOf[static_cast<size_t>(x - cr.Left)] = static_cast<int>((int64_t{x} - rect.Left) * width_ / dw);
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        const int sy = static_cast<int>((int64_t{y} - rect.Top) * height_ / dh);
        const uint32_t* src = &screen_[static_cast<size_t>(sy) * static_cast<size_t>(width_)];
        uint8_t* row = direct ? out.ScanLine(y).data() : nullptr;
        for (int x = cr.Left; x < cr.Right; ++x) {
            uint32_t p = src[colOf[static_cast<size_t>(x - cr.Left)]];
            // Alpha is either 0 or 0xFF, so skipping the zeros is all the blending needed and the
            // canvas shows through.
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
        // The handler is kept aside because the assignment replaces the whole object; it is back
        // in place before Changed() runs.
        auto keep = OnChange;
        *this = *g;
        OnChange = std::move(keep);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

// Returns false for a destination that is not a bitmap. The picture is built in a local copy and
// moved over at the end, so dest keeps its content if a step before that throws.
bool TGIFImage::AssignTo(TGraphic& dest) const {
    auto* bmp = dynamic_cast<TBitmap*>(&dest);
    if (!bmp) return false;
    // The first frame, on white, whatever frame is on show.
    TBitmap copy;
    copy.SetBudget(dest.Budget());
    copy.SetPixelFormat(pf24bit);
    copy.SetSize(width_, height_);
    if (!Empty() && !frames_.empty()) {
        // This moves the shared cache to frame 0 but leaves current_ alone, so the next Draw
        // composes the shown frame again.
        Compose(0);
        DrawScreen(copy.Canvas(), {0, 0, width_, height_});
    }
    *bmp = std::move(copy);
    bmp->SetTransparent(false);
    return true;
}
