#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

// The 18 bytes that open a Targa file.
struct TTargaHeader {
    int idLength = 0;
    int mapType = 0;
    int imageType = 0;
    int firstIndex = 0;
    int mapLength = 0;
    int mapEntrySize = 0;
    int width = 0;
    int height = 0;
    int depth = 0;
    int descriptor = 0;

    bool Grey() const { return imageType == 3 || imageType == 11; }
    bool Uncompressed() const { return imageType == 1 || imageType == 2 || imageType == 3; }
    bool RunLength() const { return imageType == 9 || imageType == 10 || imageType == 11; }
    // Grey at 16 bits: a grey byte, then an attribute byte kept as a 32-bit
    // picture keeps its fourth byte.
    bool GreyWithAttribute() const { return Grey() && depth == 16; }
};

TTargaHeader ReadTargaHeader(std::span<const uint8_t, 18> bytes);
// Why a header cannot be read with dataBytes bytes after the header, its
// identifier and colour map (nullptr when it can).
THeaderVerdict CheckTargaHeader(const TTargaHeader& h, uint64_t dataBytes);

// Truevision Targa files: colour-mapped, true-colour and grey pictures,
// uncompressed or run-length encoded, at 8, 15, 16, 24 and 32 bits per pixel.
class TTargaGraphic : public TGraphicKind<TTargaGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TTargaGraphic"; }
    void LoadFromStream(TStream& stream) override;

    // The file's image identifier (empty when it has none).
    const std::string& ImageIdentifier() const { return imageIdentifier_; }

private:
    void DecodePixels(TStream& stream, const TTargaHeader& h);

    std::string imageIdentifier_;
};
