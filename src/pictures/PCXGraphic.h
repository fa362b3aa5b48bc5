#pragma once
#include "platform/Bitmap.h"

// ZSoft PCX files and Word 5.x screen captures (the same layout with another
// first byte): monochrome, 16 colours in 4 bit planes, 256 colours or grey,
// and true colour in 3 planes; raw or run-length encoded.
class TPCXGraphic : public TGraphicKind<TPCXGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPCXGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes PCX files.
    void SaveToStream(TStream&) const override {}
};
