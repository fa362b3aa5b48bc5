#pragma once
#include "platform/graphics/Bitmap.h"

// A JPEG XL picture (bare codestream or container), decoded by libjxl with
// its orientation applied and its colours in sRGB. Of an animation, the
// first frame; the alpha channel is blended over white.
class TJXLGraphic : public TGraphicKind<TJXLGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TJXLGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
