#pragma once
#include "platform/graphics/Bitmap.h"

// Wavefront RLA images (rla, rpf): run-length channels of RGB with an
// optional matte channel.
class TRLAGraphic : public TGraphicKind<TRLAGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TRLAGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
