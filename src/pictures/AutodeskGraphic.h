#pragma once
#include "platform/graphics/Bitmap.h"

// Autodesk Animator pictures and cels of the original format (pic, cel):
// 8 bits per pixel with a 6-bit palette, uncompressed.
class TAutodeskGraphic : public TGraphicKind<TAutodeskGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TAutodeskGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
