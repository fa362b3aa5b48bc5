#pragma once
#include "platform/graphics/Bitmap.h"

// The resolutions of a Photo-CD image pack (only the Base one is read).
enum TPCDResolution { pcrBase16, pcrBase4, pcrBase, pcr4Base, pcr16Base };

// The Base image (768 x 512) of a Kodak Photo-CD image pack, converted from
// PhotoYCC to 24-bit colour and turned by the pack's orientation code.
class TPCDGraphic : public TGraphicKind<TPCDGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPCDGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes Photo-CD files.
    void SaveToStream(TStream&) const override {}

    TPCDResolution Resolution() const { return resolution_; }

private:
    TPCDResolution resolution_ = pcrBase;
};
