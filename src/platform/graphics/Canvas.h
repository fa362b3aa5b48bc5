#pragma once
#include <cstdint>

#include "platform/graphics/GraphicsTypes.h"

class TBitmap;
class TGraphic;

enum TStretchMode {
    smNearest,  // whole source pixels dropped or repeated
    smSmooth,   // reductions average the source pixels they cover
};

// The drawing surface a TGraphic draws on: always over a TBitmap (an export
// copy, a clipboard bitmap, a view's back buffer). Drawing is clipped to the
// bitmap and to ClipRect.
class TCanvas {
public:
    explicit TCanvas(TBitmap& target);

    TBitmap& Bitmap() { return *target_; }
    const TBitmap& Bitmap() const { return *target_; }

    TColor BrushColor = clWhite;
    TColor PenColor = clBlack;
    int PenWidth = 1;
    TStretchMode StretchMode = smNearest;

    TRect ClipRect() const;
    void SetClipRect(const TRect& r) { clip_ = r; hasClip_ = true; }
    void ResetClipRect() { hasClip_ = false; }

    void FillRect(const TRect& r) { FillRect(r, BrushColor); }
    void FillRect(const TRect& r, TColor c);
    void FrameRect(const TRect& r, TColor c);
    // Outline with the pen, inside filled with the brush.
    void Rectangle(const TRect& r);
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    void LineTo(int x, int y);

    TColor Pixel(int x, int y) const;
    void SetPixel(int x, int y, TColor c);

    // Draws the graphic at its own size with its top-left corner at (x, y).
    void Draw(int x, int y, const TGraphic& g);
    // Draws the graphic stretched into r.
    void StretchDraw(const TRect& r, const TGraphic& g);

    // Stretches the whole of src into dst. With keyColor, source pixels of
    // exactly that colour leave the destination as it was.
    void StretchBitmap(const TRect& dst, const TBitmap& src, TStretchMode mode,
                       const TColor* keyColor = nullptr);
    void StretchBitmap(const TRect& dst, const TBitmap& src, const TRect& srcRect, TStretchMode mode,
                       const TColor* keyColor = nullptr);

    // A 32-bit copy of r (blue, green, red, fourth byte), for pictures that
    // blend with what is underneath; parts of r outside the surface read as
    // white. CopyFromSurface writes it back, clipped.
    TBitmap CopyToSurface(const TRect& r) const;
    void CopyFromSurface(const TRect& r, const TBitmap& surface);

private:
    TBitmap* target_;
    TRect clip_{};
    bool hasClip_ = false;
    TPoint penPos_{};
};
