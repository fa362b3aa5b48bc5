#pragma once
#include "platform/graphics/Bitmap.h"

// The primary picture of a HEIF file (HEVC-coded: .heic, .heif), decoded by
// libheif with the container's rotation and mirror applied. Samples of 10 or 12 bits are reduced to 8; the alpha plane
// is blended over white.
class THEIFGraphic : public TGraphicKind<THEIFGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "THEIFGraphic"; }
    void LoadFromStream(TStream& stream) override;
};

// The decoding both kinds share; `format` names the kind in messages.
void LoadHeifPicture(TBitmap& dest, TStream& stream, const char* format);
