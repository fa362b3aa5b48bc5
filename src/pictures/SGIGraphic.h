#pragma once
#include "platform/graphics/Bitmap.h"

// SGI images (sgi, rgb, rgba, bw): raw or run-length, one or two bytes per
// sample, grey (channel 0) or colour with an optional alpha channel.
class TSGIGraphic : public TGraphicKind<TSGIGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TSGIGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
