/*
 * Draws in software onto a TBitmap: fills, frames, lines, single pixels, scaled bitmap copies and
 * copies of an area to and from a separate surface. Writes are kept inside ClipRect(), then go
 * straight into the scan lines for the 24-bit, 32-bit and device formats and through SetPixelColor
 * for the others. Between rows, pixels travel as packed 32-bit values with blue in the low byte,
 * the form ReadRowBGRX fills in. Whole graphics are not drawn here: Draw and StretchDraw pass this
 * canvas to the graphic, which draws itself on it.
 */
#include "platform/graphics/Canvas.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

namespace {
// Does no bounds check, so x must already be clipped to the row. In the four-byte formats the
// fourth byte of the pixel keeps its old value.
inline void PutBGRX(uint8_t* row, TPixelFormat pf, int x, uint32_t p) {
    if (pf == pf24bit) {
        uint8_t* d = row + x * 3;
        d[0] = static_cast<uint8_t>(p);
        d[1] = static_cast<uint8_t>(p >> 8);
        d[2] = static_cast<uint8_t>(p >> 16);
    } else {
        uint8_t* d = row + x * 4;
        d[0] = static_cast<uint8_t>(p);
        d[1] = static_cast<uint8_t>(p >> 8);
        d[2] = static_cast<uint8_t>(p >> 16);
    }
}

inline TColor ToColor(uint32_t p) {
    return RGBColor(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

// Red 0x12, green 0x34 and blue 0x56 give 0x00123456. The top byte is 0, and StretchBitmap
// compares all 32 bits with its key colour.
inline uint32_t ToBGRX(TColor c) { return uint32_t{BlueOf(c)} | (uint32_t{GreenOf(c)} << 8) | (uint32_t{RedOf(c)} << 16); }

bool IsDirect(TPixelFormat pf) { return pf == pf24bit || pf == pf32bit || pf == pfDevice; }
}  // namespace

// Only the address is kept, so the bitmap must outlive the canvas.
TCanvas::TCanvas(TBitmap& target) : target_(&target) {}

// The result stays within the bitmap even when the clip set reaches beyond it; the direct row
// writes below rely on that.
TRect TCanvas::ClipRect() const {
    TRect whole{0, 0, target_->Width(), target_->Height()};
    return hasClip_ ? IntersectRect(whole, clip_) : whole;
}

void TCanvas::FillRect(const TRect& r, TColor c) {
    TRect cr = IntersectRect(r, ClipRect());
    if (cr.IsEmpty()) return;
    TBitmap& b = *target_;
    if (IsDirect(b.PixelFormat())) {
        uint32_t p = ToBGRX(c);
        for (int y = cr.Top; y < cr.Bottom; ++y) {
            uint8_t* row = b.ScanLine(y).data();
            for (int x = cr.Left; x < cr.Right; ++x) PutBGRX(row, b.PixelFormat(), x, p);
        }
        return;
    }
    for (int y = cr.Top; y < cr.Bottom; ++y)
        for (int x = cr.Left; x < cr.Right; ++x) b.SetPixelColor(x, y, c);
}

// The four strips lie inside r, as Right and Bottom are exclusive: {0, 0, 10, 5} paints rows 0 and
// 4 and columns 0 and 9.
void TCanvas::FrameRect(const TRect& r, TColor c) {
    if (r.IsEmpty()) return;
    FillRect({r.Left, r.Top, r.Right, r.Top + 1}, c);
    FillRect({r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
    FillRect({r.Left, r.Top, r.Left + 1, r.Bottom}, c);
    FillRect({r.Right - 1, r.Top, r.Right, r.Bottom}, c);
}

void TCanvas::Rectangle(const TRect& r) {
    FillRect(r, BrushColor);
    // A thick pen grows inwards, one ring per step, over the brush fill. A width of 0 or less
    // still draws one ring, and rings inset until they are empty are dropped by FrameRect.
    for (int i = 0; i < std::max(PenWidth, 1); ++i)
        FrameRect({r.Left + i, r.Top + i, r.Right - i, r.Bottom - i}, PenColor);
}

void TCanvas::LineTo(int x, int y) {
    // Bresenham; the end point itself is not drawn.
    int x0 = penPos_.X, y0 = penPos_.Y;
    // dx is kept positive and dy negative, so err can weigh both axes in one sum. From (0,0) to
    // (3,1), err starts at 2 and the pixels drawn are (0,0), (1,0) and (2,1).
    int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    TRect clip = ClipRect();
    while (x0 != x || y0 != y) {
        // The clip is tested for each pixel instead of shortening the line, so the visible part
        // has the same pixels as the unclipped line would.
        if (x0 >= clip.Left && x0 < clip.Right && y0 >= clip.Top && y0 < clip.Bottom)
            target_->SetPixelColor(x0, y0, PenColor);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // The next LineTo starts here and draws this point, so joined lines paint their shared corner
    // once.
    penPos_ = {x, y};
}

// Reading ignores the clip, unlike SetPixel.
TColor TCanvas::Pixel(int x, int y) const { return target_->PixelColor(x, y); }

void TCanvas::SetPixel(int x, int y, TColor c) {
    TRect clip = ClipRect();
    if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom) target_->SetPixelColor(x, y, c);
}

void TCanvas::Draw(int x, int y, const TGraphic& g) {
    if (g.Empty()) return;
    g.Draw(*this, {x, y, x + g.Width(), y + g.Height()});
}

void TCanvas::StretchDraw(const TRect& r, const TGraphic& g) {
    if (g.Empty()) return;
    g.Draw(*this, r);
}

void TCanvas::StretchBitmap(const TRect& dst, const TBitmap& src, TStretchMode mode, const TColor* keyColor) {
    StretchBitmap(dst, src, {0, 0, src.Width(), src.Height()}, mode, keyColor);
}

// Scales srcRect onto dstIn by one of three ways: a plain row copy, nearest pixel, or averaging
// when smooth reduction is asked for. Pixels equal to keyColor, if given, leave the target
// untouched.
void TCanvas::StretchBitmap(const TRect& dstIn, const TBitmap& src, const TRect& srcRect, TStretchMode mode,
                            const TColor* keyColor) {
    TRect dst = dstIn;
    // Reversed edges are put in order, so they do not mirror the picture.
    if (dst.Right < dst.Left) std::swap(dst.Left, dst.Right);
    if (dst.Bottom < dst.Top) std::swap(dst.Top, dst.Bottom);
    TRect sr = IntersectRect(srcRect, {0, 0, src.Width(), src.Height()});
    if (dst.IsEmpty() || sr.IsEmpty()) return;
    // cr only selects which pixels are written. The scale is still worked out from the whole of
    // dst, so clipping does not shift or resize the picture.
    TRect cr = IntersectRect(dst, ClipRect());
    if (cr.IsEmpty()) return;

    const int64_t dw = dst.Width(), dh = dst.Height();
    const int64_t sw = sr.Width(), sh = sr.Height();
    TBitmap& out = *target_;
    const TPixelFormat opf = out.PixelFormat();
    const bool direct = IsDirect(opf);
    const uint32_t key = keyColor ? ToBGRX(*keyColor) : 0;
    const int cw = cr.Width();

    // Source column of each destination column (nearest).
    std::vector<int> colOf(static_cast<size_t>(cw));
    // With 4 source columns over 8, offset 5 takes column 5 * 4 / 8 = 2. The values never decrease
    // from left to right, so the first and last entries bound the columns to read.
    for (int x = cr.Left; x < cr.Right; ++x)
        colOf[static_cast<size_t>(x - cr.Left)] = static_cast<int>((int64_t{x} - dst.Left) * sw / dw);

    std::vector<uint32_t> srow(static_cast<size_t>(sw));
    std::vector<uint32_t> line(static_cast<size_t>(cw));

    // Writes the finished pixels in line to target row y; both scaling paths end here.
    auto emit = [&](int y) {
        if (direct) {
            uint8_t* row = out.ScanLine(y).data();
            for (int i = 0; i < cw; ++i) {
                if (keyColor && line[static_cast<size_t>(i)] == key) continue;
                PutBGRX(row, opf, cr.Left + i, line[static_cast<size_t>(i)]);
            }
        } else {
            for (int i = 0; i < cw; ++i) {
                if (keyColor && line[static_cast<size_t>(i)] == key) continue;
                out.SetPixelColor(cr.Left + i, y, ToColor(line[static_cast<size_t>(i)]));
            }
        }
    };

    if (sw == dw && sh == dh && !keyColor && src.PixelFormat() == pf24bit && opf == pf24bit) {
        // The same size, 24-bit to 24-bit: the clipped rows are copied as they are.
        constexpr size_t bpp = 3;
        for (int y = cr.Top; y < cr.Bottom; ++y)
            std::memcpy(out.ScanLine(y).data() + static_cast<size_t>(cr.Left) * bpp,
                        src.ScanLine(sr.Top + (y - dst.Top)).data() + static_cast<size_t>(sr.Left + (cr.Left - dst.Left)) * bpp,
                        static_cast<size_t>(cw) * bpp);
        return;
    }
    // Shrinking along one axis is enough to average. Keyed pictures take the nearest pixel
    // instead, since averaging would blend the key colour into its neighbours and it would no
    // longer match.
    const bool reduce = mode == smSmooth && (sw > dw || sh > dh) && !keyColor;
    if (!reduce) {
        // Only the source columns the clipped destination takes are read
        // (a band of a large picture needs a few of each row's).
        const int firstCol = colOf.front(), cols = colOf.back() - colOf.front() + 1;
        // No source row is -1, so the first pass always reads one.
        int lastSy = -1;
        for (int y = cr.Top; y < cr.Bottom; ++y) {
            int sy = static_cast<int>((int64_t{y} - dst.Top) * sh / dh);
            // When enlarging, neighbouring target rows share a source row, and line is reused: 2
            // rows stretched to 6 are read once each, not three times.
            if (sy != lastSy) {
                src.ReadRowBGRX(sr.Top + sy, sr.Left + firstCol, cols, srow.data());
                for (int i = 0; i < cw; ++i)
                    line[static_cast<size_t>(i)] = srow[static_cast<size_t>(colOf[static_cast<size_t>(i)] - firstCol)];
                lastSy = sy;
            }
            emit(y);
        }
        return;
    }

    // Box reduction: each destination pixel averages the source pixels it covers.
    std::vector<int> x0(static_cast<size_t>(cw)), x1(static_cast<size_t>(cw));
    for (int i = 0; i < cw; ++i) {
        int64_t dx = int64_t{cr.Left} + i - dst.Left;
        int a = static_cast<int>(dx * sw / dw);
        // The start is rounded down and the end up, so boxes may overlap: 5 columns into 2 gives 0
        // to 2 and 2 to 4, with column 2 counted in both.
        int b = static_cast<int>(((dx + 1) * sw + dw - 1) / dw);
        x0[static_cast<size_t>(i)] = a;
        x1[static_cast<size_t>(i)] = std::max(b, a + 1);
    }
    std::vector<uint32_t> acc(static_cast<size_t>(cw) * 3);
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        int64_t dy = int64_t{y} - dst.Top;
        int ya = static_cast<int>(dy * sh / dh);
        int yb = std::max(static_cast<int>(((dy + 1) * sh + dh - 1) / dh), ya + 1);
        // The sums belong to one target row and must restart at zero for the next.
        std::fill(acc.begin(), acc.end(), 0);
        for (int sy = ya; sy < yb; ++sy) {
            src.ReadRowBGRX(sr.Top + sy, sr.Left, static_cast<int>(sw), srow.data());
            for (int i = 0; i < cw; ++i) {
                uint32_t b = 0, g = 0, r = 0;
                for (int sx = x0[static_cast<size_t>(i)]; sx < x1[static_cast<size_t>(i)]; ++sx) {
                    uint32_t p = srow[static_cast<size_t>(sx)];
                    b += p & 0xFF;
                    g += (p >> 8) & 0xFF;
                    r += (p >> 16) & 0xFF;
                }
                acc[static_cast<size_t>(i) * 3] += b;
                acc[static_cast<size_t>(i) * 3 + 1] += g;
                acc[static_cast<size_t>(i) * 3 + 2] += r;
            }
        }
        for (int i = 0; i < cw; ++i) {
            // The number of source pixels in the box. Both sides are at least 1, so the divisions
            // below never divide by zero.
            uint32_t n = static_cast<uint32_t>((x1[static_cast<size_t>(i)] - x0[static_cast<size_t>(i)]) * (yb - ya));
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            uint32_t b = (acc[static_cast<size_t>(i) * 3] + n / 2) / n;
            uint32_t g = (acc[static_cast<size_t>(i) * 3 + 1] + n / 2) / n;
            uint32_t r = (acc[static_cast<size_t>(i) * 3 + 2] + n / 2) / n;
            line[static_cast<size_t>(i)] = b | (g << 8) | (r << 16);
        }
        emit(y);
    }
}

// The surface has the size of r, with r's corner at its (0,0). The clip is not applied, and places
// where r lies outside the target are left as SetSize made them.
TBitmap TCanvas::CopyToSurface(const TRect& r) const {
    TBitmap s;
    s.SetBudget(target_->Budget());
    s.SetPixelFormat(pf32bit);
    s.SetSize(std::max(r.Width(), 0), std::max(r.Height(), 0));
    TRect cr = IntersectRect(r, {0, 0, target_->Width(), target_->Height()});
    if (cr.IsEmpty()) return s;
    std::vector<uint32_t> row(static_cast<size_t>(cr.Width()));
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        target_->ReadRowBGRX(y, cr.Left, cr.Width(), row.data());
        uint8_t* d = s.ScanLine(y - r.Top).data();
        for (int x = cr.Left; x < cr.Right; ++x) PutBGRX(d, pf32bit, x - r.Left, row[static_cast<size_t>(x - cr.Left)]);
    }
    return s;
}

void TCanvas::CopyFromSurface(const TRect& r, const TBitmap& surface) {
    // The surface's (0,0) lands on r's corner, without scaling, so the area is also cut to the
    // surface's size. With r starting at column 10 and the clip at 12, reading starts at surface
    // column 2.
    TRect cr = IntersectRect(IntersectRect(r, ClipRect()), {r.Left, r.Top, r.Left + surface.Width(), r.Top + surface.Height()});
    if (cr.IsEmpty()) return;
    std::vector<uint32_t> row(static_cast<size_t>(cr.Width()));
    TBitmap& out = *target_;
    for (int y = cr.Top; y < cr.Bottom; ++y) {
        surface.ReadRowBGRX(y - r.Top, cr.Left - r.Left, cr.Width(), row.data());
        if (IsDirect(out.PixelFormat())) {
            uint8_t* d = out.ScanLine(y).data();
            for (int x = cr.Left; x < cr.Right; ++x) PutBGRX(d, out.PixelFormat(), x, row[static_cast<size_t>(x - cr.Left)]);
        } else {
            for (int x = cr.Left; x < cr.Right; ++x) out.SetPixelColor(x, y, ToColor(row[static_cast<size_t>(x - cr.Left)]));
        }
    }
}
