#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Graphic.h"

class TCanvas;

// A raster picture. Rows are 4-byte aligned, row 0 is the top row. Width,
// height, pixel format and palette can each be changed without losing the
// others; new pixels are white.
class TBitmap : public TGraphicKind<TBitmap> {
public:
    TBitmap();
    TBitmap(int width, int height, TPixelFormat pf = pf24bit);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;
    ~TBitmap() override;

    const char* ClassName() const override { return "TBitmap"; }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetWidth(int w) { SetSize(w, height_); }
    void SetHeight(int h) { SetSize(width_, h); }
    // Keeps the pixels that stay inside; new pixels are white. Checks the
    // decode budget before allocating.
    void SetSize(int w, int h);

    TPixelFormat PixelFormat() const { return pf_; }
    // Converts the pixels (and the palette) to the new format.
    void SetPixelFormat(TPixelFormat pf);

    // The palette (indexed formats use it; at most 256 entries).
    const std::vector<TPaletteEntry>& PaletteEntries() const { return palette_; }
    void SetPalette(std::vector<TPaletteEntry> entries);
    std::vector<TPaletteEntry> Palette() const override { return palette_; }
    static std::vector<TPaletteEntry> DefaultPalette(TPixelFormat pf);

    std::span<uint8_t> ScanLine(int y);
    std::span<const uint8_t> ScanLine(int y) const;
    size_t Stride() const { return stride_; }
    uint8_t* Bits() { return pixels_.data(); }
    const uint8_t* Bits() const { return pixels_.data(); }
    static size_t StrideFor(int width, TPixelFormat pf);

    // Colour of one pixel (palette resolved) and writing one colour (indexed
    // formats take the nearest palette entry).
    TColor PixelColor(int x, int y) const;
    void SetPixelColor(int x, int y, TColor c);
    // Row y from x0, count pixels, as 0x00RRGGBB words (blue in the low byte).
    void ReadRowBGRX(int y, int x0, int count, uint32_t* out) const;

    TColor TransparentColor() const { return transparentColor_; }
    void SetTransparentColor(TColor c) { transparentColor_ = c; }

    TCanvas& Canvas();

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // The Windows bitmap reader (bmp, rle, dib).
    void LoadFromStream(TStream& stream) override;
    // Writes a Windows bitmap file (BITMAPINFOHEADER, no compression).
    void SaveToStream(TStream& stream) const override;
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;

    // Index of the palette entry nearest to c.
    uint8_t NearestIndex(TColor c) const;

private:
    void ConvertTo(TPixelFormat pf);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat pf_ = pfDevice;
    size_t stride_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<TPaletteEntry> palette_;
    TColor transparentColor_ = clWhite;
    std::unique_ptr<TCanvas> canvas_;
};
