#pragma once
#include <string>

#include "platform/Bitmap.h"

// Truevision Targa files: colour-mapped, true-colour and grey pictures,
// uncompressed or run-length encoded, at 8, 15, 16, 24 and 32 bits per pixel.
class TTargaGraphic : public TGraphicKind<TTargaGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TTargaGraphic"; }
    void LoadFromStream(TStream& stream) override;

    // The file's image identifier (empty when it has none).
    const std::string& ImageIdentifier() const { return imageIdentifier_; }

private:
    std::string imageIdentifier_;
};
