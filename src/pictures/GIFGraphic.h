#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/GIFHeader.h"

// Whether TGIFGraphic reads on with dataBytes after the signature: "GIF"
// without regard to case (the version is ignored), then room for the screen
// descriptor and the global table.
THeaderVerdict CheckGIFHeader(const TGIFHeader& h, uint64_t dataBytes);

// Whether the image can be read on with dataBytes after its descriptor:
// room for its local table and the LZW code size. Its data may fall short:
// the rows it does not reach stay white.
THeaderVerdict CheckGIFImageHeader(const TGIFImageHeader& h, uint64_t dataBytes);

// The first image of a GIF file as an 8-bit palette picture. Animation,
// transparency, image position and comments are not kept.
class TGIFGraphic : public TGraphicKind<TGIFGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TGIFGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    void DecodeImage(TStream& stream, const TGIFImageHeader& image);
    void CopyRows(const std::vector<uint8_t>& indices, int64_t decoded, bool interlaced);
};
