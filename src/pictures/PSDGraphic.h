#pragma once
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

// Reads the merged image of a Photoshop file: bitmap, greyscale, indexed,
// duotone, RGB, CMYK and Lab, raw or PackBits. Layers, masks, resources and
// extra channels are skipped.
class TPSDGraphic : public TGraphicKind<TPSDGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPSDGraphic"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream&) const override {}

private:
    void ConvertPlanes(std::vector<uint8_t>& planes, uint64_t planeSize, int mode, int bytesPerSample);

    // 256 reds, 256 greens, 256 blues, from the colour mode data of indexed files.
    uint8_t colorTable_[768] = {};
};
