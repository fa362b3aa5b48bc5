#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "platform/graphics/Graphic.h"

class TCanvas;

// Pixel memory: large blocks start on a 2 MB boundary and ask the system
// for huge pages, so that first writing a 24-megapixel picture takes a few
// dozen page faults instead of some eighteen thousand.
void* AllocatePixelMemory(size_t bytes);
void FreePixelMemory(void* p, size_t bytes) noexcept;

// The allocator of pixel rows. Value-initialisation leaves bytes as they are:
// pixel memory is then written once, with the colour it is meant to have or
// by a decoder, instead of being zeroed first.
template <typename T>
struct TPixelAllocator {
    using value_type = T;
    TPixelAllocator() noexcept = default;
    template <typename U>
    TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(AllocatePixelMemory(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { FreePixelMemory(p, n * sizeof(T)); }
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
    }
    template <typename U>
    friend bool operator==(const TPixelAllocator&, const TPixelAllocator<U>&) noexcept {
        return true;
    }
};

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
    // Sets the size for a caller that writes every pixel of every row next
    // (a decoder's output): the old pixels are dropped and the new ones are
    // left unset, except the padding at the end of each row, which is white
    // as after SetSize. Checks the decode budget before allocating.
    void SetSizeForOverwrite(int w, int h);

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
    // A 24-bit uncompressed file is left in the file (TFileRows), its rows
    // read a band at a time as they are asked for; others are read whole,
    // and so are the pictures of the kinds derived from TBitmap.
    std::unique_ptr<TGraphic> LoadRowsFromFile(const std::string& path) override;
    // Writes a Windows bitmap file (BITMAPINFOHEADER, no compression).
    void SaveToStream(TStream& stream) const override;
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;

    // Index of the palette entry nearest to c.
    uint8_t NearestIndex(TColor c) const;

private:
    // White in every format over n bytes from p (at a multiple of 4 bytes from
    // the start of the pixels).
    void FillWhite(uint8_t* p, size_t n) const;
    void ConvertTo(TPixelFormat pf);

    int width_ = 0;
    int height_ = 0;
    TPixelFormat pf_ = pfDevice;
    size_t stride_ = 0;
    std::vector<uint8_t, TPixelAllocator<uint8_t>> pixels_;
    std::vector<TPaletteEntry> palette_;
    TColor transparentColor_ = clWhite;
    std::unique_ptr<TCanvas> canvas_;
};
