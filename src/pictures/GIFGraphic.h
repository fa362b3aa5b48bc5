#pragma once
#include "platform/graphics/Bitmap.h"

// The first image of a GIF file as an 8-bit palette picture. Animation,
// transparency, image position and comments are not kept.
class TGIFGraphic : public TGraphicKind<TGIFGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TGIFGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
