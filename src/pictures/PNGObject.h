#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "pictures/PNGList.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Graphic.h"

class TChunkIHDR;

enum TPNGTransparencyKind { tkOpaque, tkColorKey, tkAlpha };

// A Portable Network Graphics picture: its chunks, with the pixels decoded
// into the header chunk's image memory. Drawn opaque, with a key colour left
// out, or blended with its alpha over what the canvas shows.
class TPNGObject : public TGraphicKind<TPNGObject> {
public:
    TPNGObject();
    TPNGObject(const TPNGObject& other);
    TPNGObject& operator=(const TPNGObject& other);
    ~TPNGObject() override;

    const char* ClassName() const override { return "TPNGObject"; }

    int Width() const override;
    int Height() const override;
    bool Empty() const override { return chunks_.empty(); }

    void LoadFromStream(TStream& stream) override;
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void Assign(const TGraphic& source) override;
    bool AssignTo(TGraphic& dest) const override;
    bool Transparent() const override { return TransparencyKind() != tkOpaque; }
    // The image memory of an opaque true-colour picture, which is what it draws.
    const TBitmap* PixelsInPlace() const override;
    // A file cut inside its image data is read up to where it ends: the
    // rows that had all their data (0 for an interlaced picture not read to
    // its last pass); the rest stays black.
    bool Truncated() const override { return rowsDecoded_ >= 0; }
    int RowsDecoded() const override { return rowsDecoded_ >= 0 ? rowsDecoded_ : Height(); }
    void NoteCutShort(int wholeRows) { rowsDecoded_ = wholeRows; }
    std::vector<TPaletteEntry> Palette() const override;

    TPNGTransparencyKind TransparencyKind() const;
    TColor KeyColor() const;

    // Frees every chunk and resets the gamma tables to the identity.
    void Clear();

    const TPNGList& Chunks() const { return chunks_; }
    TPNGList& Chunks() { return chunks_; }
    // The header chunk when the list begins with one, else null.
    const TChunkIHDR* Header() const;
    TChunkIHDR* Header();
    const std::array<uint8_t, 256>& GammaTable() const { return gamma_; }
    std::array<uint8_t, 256>& GammaTable() { return gamma_; }
    std::array<uint8_t, 256>& InverseGamma() { return inverseGamma_; }
    // The data of the chromaticities chunk (cHRM) when it had the 32 bytes
    // of one, else empty.
    const std::vector<uint8_t>& Chromaticities() const { return chromaticities_; }
    uint8_t InterlaceMethod() const { return interlace_; }
    void SetInterlaceMethod(uint8_t m) { interlace_ = m; }

    // Writer settings, kept and copied only.
    int CompressionLevel = 7;
    int MaxIdatSize = 65535;

private:
    void ReportMetadata();
    void TakeReduced();
    const TChunkIHDR& HeaderOrThrow() const;
    void CopyFromPng(const TPNGObject& source);
    void AssignFromBitmap(const TBitmap& source);
    void ConvertToBitmap(TBitmap& dest) const;
    void DrawBlended(TCanvas& canvas, const TRect& rect) const;

    TPNGList chunks_;
    std::array<uint8_t, 256> gamma_{};
    std::array<uint8_t, 256> inverseGamma_{};
    int rowsDecoded_ = -1;  // -1: read to its end
    uint8_t interlace_ = 0;
    std::vector<uint8_t> chromaticities_;
};

// Decodes a PNG stream (an icon entry, for instance) into a 32-bit bitmap
// whose fourth byte is the alpha (255 opaque): the alpha plane, the palette
// alphas, or 0 on the pixels of the key colour.
std::unique_ptr<TBitmap> DecodePngToBitmap(TStream& stream, const TDecodeBudget& budget);
