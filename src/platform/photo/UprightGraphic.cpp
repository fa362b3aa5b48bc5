#include "platform/photo/UprightGraphic.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/photo/CmykJpeg.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"

namespace {
// Where output pixel (x, y) of a w x h result comes from in the source
// (sw x sh), for each orientation.
inline void SourceOf(int o, int x, int y, int sw, int sh, int& sx, int& sy) {
    switch (o) {
        case 2: sx = sw - 1 - x, sy = y; break;
        case 3: sx = sw - 1 - x, sy = sh - 1 - y; break;
        case 4: sx = x, sy = sh - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = sh - 1 - x; break;
        case 7: sx = sw - 1 - y, sy = sh - 1 - x; break;
        case 8: sx = sw - 1 - y, sy = x; break;
        default: sx = x, sy = y; break;
    }
}

// The other way: where source pixel (sx, sy) goes in the result.
inline void DestOf(int o, int sx, int sy, int sw, int sh, int& x, int& y) {
    switch (o) {
        case 2: x = sw - 1 - sx, y = sy; break;
        case 3: x = sw - 1 - sx, y = sh - 1 - sy; break;
        case 4: x = sx, y = sh - 1 - sy; break;
        case 5: x = sy, y = sx; break;
        case 6: x = sh - 1 - sy, y = sx; break;
        case 7: x = sh - 1 - sy, y = sw - 1 - sx; break;
        case 8: x = sy, y = sw - 1 - sx; break;
        default: x = sx, y = sy; break;
    }
}
}  // namespace

bool TUprightGraphic::UprightCopy(TBitmap& dest) const {
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(inner_.get());
    if (shown_ || !jpeg || !jpeg->CanDecodeRows() || jpeg->FrameCount() != 1) return false;
    const int sw = jpeg->Width(), sh = jpeg->Height();
    dest.SetBudget(Budget());
    dest.SetPixelFormat(pf24bit);
    dest.SetSizeForOverwrite(Width(), Height());
    if (dest.Width() != (swapped() ? sh : sw) || dest.Height() != (swapped() ? sw : sh)) return false;
    uint8_t* const bits = dest.Bits();
    const size_t stride = dest.Stride();
    jpeg->DecodeRows([&](int sy, const uint8_t* bgr) {
        for (int sx = 0; sx < sw; ++sx, bgr += 3) {
            int x, y;
            DestOf(pending_, sx, sy, sw, sh, x, y);
            std::memcpy(bits + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3, bgr, 3);
        }
    });
    if (transform_) transform_->Apply(dest);
    dest.SetTransparent(false);
    return true;
}

int InverseOrientation(int o) { return o == 6 ? 8 : o == 8 ? 6 : o; }

void OrientBitmap(const TBitmap& src, TBitmap& dest, int o) {
    TBitmap converted;
    if (src.PixelFormat() != pf24bit && src.PixelFormat() != pf32bit) {
        converted = src;
        converted.SetPixelFormat(pf24bit);
    }
    const TBitmap& in = converted.Empty() ? src : converted;
    const int sw = in.Width(), sh = in.Height();
    const int w = o >= 5 ? sh : sw, h = o >= 5 ? sw : sh;
    const int bpp = in.PixelFormat() == pf24bit ? 3 : 4;
    dest.SetBudget(src.Budget());
    // A destination of the size already (the bands of one draw) keeps its memory.
    if (dest.PixelFormat() != in.PixelFormat() || dest.Width() != w || dest.Height() != h) {
        dest.SetPixelFormat(in.PixelFormat());
        dest.SetSizeForOverwrite(w, h);
    }
    if (w == 0 || h == 0) return;
    // In tiles, so that a turn reading the source down its columns keeps
    // those columns' rows at hand.
    constexpr int kTile = 64;
    const uint8_t* base = in.Bits();
    const size_t stride = in.Stride();
    for (int ty = 0; ty < h; ty += kTile)
        for (int tx = 0; tx < w; tx += kTile)
            for (int y = ty; y < std::min(h, ty + kTile); ++y) {
                uint8_t* d = dest.ScanLine(y).data() + static_cast<size_t>(tx) * bpp;
                for (int x = tx; x < std::min(w, tx + kTile); ++x, d += bpp) {
                    int sx, sy;
                    SourceOf(o, x, y, sw, sh, sx, sy);
                    const uint8_t* p = base + static_cast<size_t>(sy) * stride + static_cast<size_t>(sx) * bpp;
                    d[0] = p[0], d[1] = p[1], d[2] = p[2];
                    if (bpp == 4) d[3] = p[3];
                }
            }
}

TUprightGraphic::TUprightGraphic(std::unique_ptr<TGraphic> inner, int orientation,
                                 std::shared_ptr<const TColorTransform> transform)
    : inner_(std::move(inner)), orientation_(orientation >= 1 && orientation <= 8 ? orientation : 1) {
    SetBudget(inner_->Budget());
    SetTransparent(inner_->Transparent());
    pending_ = orientation_;
    colorConverted_ = transform != nullptr;
    auto* raster = dynamic_cast<TBitmap*>(inner_.get());
    if (raster && inner_->FrameCount() == 1 && !raster->Empty()) {
        // Decoded already: converted and turned once, here (a key colour
        // would no longer match once converted: those are converted as drawn).
        if (transform && !raster->Transparent()) transform->Apply(*raster);
        else transform_ = std::move(transform);
        if (pending_ != 1) {
            TBitmap turned;
            OrientBitmap(*raster, turned, pending_);
            turned.SetTransparent(raster->Transparent());
            turned.SetTransparentColor(raster->TransparentColor());
            static_cast<TBitmap&>(*raster) = std::move(turned);
            pending_ = 1;
        }
    } else {
        transform_ = std::move(transform);
    }
}

TUprightGraphic::TUprightGraphic(std::unique_ptr<TGraphic> inner, int orientation, std::unique_ptr<TBitmap> shown)
    : TUprightGraphic(std::move(inner), orientation, std::shared_ptr<const TColorTransform>()) {
    colorConverted_ = true;
    if (pending_ != 1) {
        auto turned = std::make_unique<TBitmap>();
        OrientBitmap(*shown, *turned, pending_);
        shown = std::move(turned);
    }
    shown_ = std::move(shown);
}

const TBitmap* TUprightGraphic::PixelsInPlace() const {
    if (shown_) return shown_->PixelsInPlace();
    return pending_ == 1 && !transform_ ? inner_->PixelsInPlace() : nullptr;
}

std::unique_ptr<TGraphic> TUprightGraphic::Clone() const {
    auto copy = std::make_unique<TUprightGraphic>(inner_->Clone(), 1, std::shared_ptr<const TColorTransform>());
    copy->orientation_ = orientation_;
    copy->pending_ = pending_;
    copy->transform_ = transform_;
    copy->shown_ = shown_;
    copy->colorConverted_ = colorConverted_;
    copy->SetBudget(Budget());
    return copy;
}

void TUprightGraphic::LoadFromStream(TStream& stream) {
    // A new picture read through the wrapper starts upright and unconverted.
    inner_->LoadFromStream(stream);
    orientation_ = pending_ = 1;
    transform_.reset();
    shown_.reset();
    colorConverted_ = false;
    cacheFrame_ = -1;
    Changed();
}

void TUprightGraphic::SetCurrentFrame(int index) {
    inner_->SetCurrentFrame(index);
    cacheFrame_ = -1;
    Changed();
}

void TUprightGraphic::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty() || rect.IsEmpty()) return;
    const int w = rect.Width(), h = rect.Height();
    if (shown_) {
        canvas.StretchBitmap(rect, *shown_, canvas.StretchMode);
        return;
    }
    if (pending_ == 1 && !transform_) {
        inner_->Draw(canvas, rect);
        return;
    }
    const bool opaque = !inner_->Transparent();
    if (opaque && cacheFrame_ == inner_->CurrentFrame() && cache_.Width() == w && cache_.Height() == h) {
        canvas.StretchBitmap(rect, cache_, smNearest);
        return;
    }
    // At the picture's own size only the part the canvas shows is made, in
    // bands of rows, each from the part of the picture it comes from: a
    // band of a raster copy, or a whole export, converts and turns a band's
    // worth of pixels at a time.
    if (rect.Left <= rect.Right && rect.Top <= rect.Bottom && w == Width() && h == Height()) {
        const TRect shows = IntersectRect(rect, canvas.ClipRect());
        if (shows.IsEmpty()) return;
        constexpr uint64_t kBandBytes = uint64_t{16} << 20;
        const int rows = static_cast<int>(std::clamp<uint64_t>(kBandBytes / (uint64_t{4} * static_cast<uint64_t>(shows.Width())), 1, 1 << 20));
        TBitmap unturned, upright;  // reused from band to band
        for (int top = shows.Top; top < shows.Bottom; top += rows) {
            const TRect part{shows.Left - rect.Left, top - rect.Top, shows.Right - rect.Left,
                             std::min(top + rows, shows.Bottom) - rect.Top};
            const TRect target{rect.Left + part.Left, rect.Top + part.Top, rect.Left + part.Right, rect.Top + part.Bottom};
            MakePart(canvas, target, part, w, h, unturned, upright);
            if (opaque) canvas.StretchBitmap(target, upright, smNearest);
            else canvas.CopyFromSurface(target, upright);
        }
        cache_ = TBitmap();
        cacheFrame_ = -1;
        return;
    }
    TBitmap unturned, upright;
    MakePart(canvas, rect, {0, 0, w, h}, w, h, unturned, upright);
    if (!opaque) {
        canvas.CopyFromSurface(rect, upright);
        return;
    }
    canvas.StretchBitmap(rect, upright, smNearest);
    // A draw smaller than the picture (the view's) is kept for the next
    // paint; a full-size one (an export, a copy) is not held twice.
    if (static_cast<int64_t>(w) * h < static_cast<int64_t>(Width()) * Height()) {
        cache_ = std::move(upright);
        cacheFrame_ = inner_->CurrentFrame();
    } else {
        cache_ = TBitmap();
        cacheFrame_ = -1;
    }
}

void TUprightGraphic::MakePart(const TCanvas& canvas, const TRect& target, const TRect& part, int w, int h,
                               TBitmap& unturned, TBitmap& upright) const {
    const bool opaque = !inner_->Transparent();
    const int iw = swapped() ? h : w, ih = swapped() ? w : h;
    // The part's corners come from opposite corners of the source's part.
    int ax, ay, bx, by;
    SourceOf(pending_, part.Left, part.Top, iw, ih, ax, ay);
    SourceOf(pending_, part.Right - 1, part.Bottom - 1, iw, ih, bx, by);
    const TRect from{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
    const bool whole = from.Left == 0 && from.Top == 0 && from.Right == iw && from.Bottom == ih;
    const TRect placed{-from.Left, -from.Top, iw - from.Left, ih - from.Top};  // the picture in the part's buffer
    unturned.SetBudget(Budget());
    auto* jpeg = dynamic_cast<const TJPEGImage*>(inner_.get());
    if (opaque && whole && jpeg && iw == jpeg->Width() && ih == jpeg->Height()) {
        // A full-size copy (the export's, the clipboard's): decoded
        // straight into the buffer, without a decode kept beside it.
        unturned.SetPixelFormat(pf24bit);
        unturned.SetSizeForOverwrite(iw, ih);
        jpeg->DrawOnce(unturned.Canvas(), 0, 0);
    } else if (opaque) {
        if (unturned.PixelFormat() == pf24bit && unturned.Width() == from.Width() && unturned.Height() == from.Height()) {
            // White is all bits set in a 24-bit row, padding included.
            std::memset(unturned.Bits(), 0xFF, unturned.Stride() * static_cast<size_t>(unturned.Height()));
        } else {
            unturned.SetPixelFormat(pf24bit);
            unturned.SetSize(from.Width(), from.Height());
        }
        inner_->Draw(unturned.Canvas(), placed);
    } else {
        // What the canvas shows there, turned the other way, for the picture to blend over.
        OrientBitmap(canvas.CopyToSurface(target), unturned, InverseOrientation(pending_));
        if (transform_) DrawConverted(unturned, placed);
        else inner_->Draw(unturned.Canvas(), placed);
    }
    if (transform_ && opaque) transform_->Apply(unturned);
    if (pending_ == 1) std::swap(unturned, upright);
    else OrientBitmap(unturned, upright, pending_);
}

void TUprightGraphic::DrawConverted(TBitmap& under, const TRect& placed) const {
    // The picture drawn over black gives its colours times their alpha, over
    // white one minus the alpha as well: the colours alone are converted,
    // then blended over what is under them.
    const int w = under.Width(), h = under.Height();
    TBitmap overBlack(w, h, pf32bit), overWhite(w, h, pf32bit);
    overBlack.SetBudget(Budget());
    overBlack.Canvas().FillRect({0, 0, w, h}, clBlack);
    inner_->Draw(overBlack.Canvas(), placed);
    inner_->Draw(overWhite.Canvas(), placed);
    for (int y = 0; y < h; ++y) {
        uint8_t* b = overBlack.ScanLine(y).data();
        const uint8_t* wh = overWhite.ScanLine(y).data();
        for (int x = 0; x < w; ++x, b += 4, wh += 4) {
            const int a = 255 - std::clamp(wh[1] - b[1], 0, 255);
            for (int c = 0; c < 3; ++c) b[c] = a ? static_cast<uint8_t>(std::min(255, (b[c] * 255 + a / 2) / a)) : 0;
            b[3] = static_cast<uint8_t>(a);
        }
    }
    transform_->Apply(overBlack);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = overBlack.ScanLine(y).data();
        uint8_t* d = under.ScanLine(y).data();
        const int bpp = under.PixelFormat() == pf24bit ? 3 : 4;
        for (int x = 0; x < w; ++x, s += 4, d += bpp) {
            const unsigned a = s[3];
            for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
        }
    }
}

std::unique_ptr<TGraphic> MakeUpright(std::unique_ptr<TGraphic> g, const TPictureMetadata& metadata) {
    if (!g) return g;
    const int o = metadata.Orientation >= 1 && metadata.Orientation <= 8 ? metadata.Orientation : 1;
    if (auto* jpeg = dynamic_cast<const TJPEGImage*>(g.get());
        jpeg && jpeg->Components() == 4 && jpeg->HasData() && !metadata.IccProfile.empty()) {
        if (auto shown = DecodeCmykJpeg(jpeg->Data(), metadata.IccProfile, g->Budget()))
            return std::make_unique<TUprightGraphic>(std::move(g), o, std::move(shown));
    }
    std::shared_ptr<const TColorTransform> t;
    if (!metadata.IccProfile.empty() && !metadata.ProfileApplied) t = TColorTransform::ForProfile(metadata.IccProfile);
    // A picture its reader converted is still wrapped, for what it says of itself.
    if (o == 1 && !t && !metadata.ProfileApplied) return g;
    return std::make_unique<TUprightGraphic>(std::move(g), o, std::move(t));
}
