#pragma once
#include <cstdint>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// The fields of the 32-byte header of an Animator picture that the reader
// uses; the 768-byte palette follows it.
struct TAutodeskHeader {
    int magic = 0;  // 0x9119 for the original layout
    int width = 0, height = 0;
};

constexpr int64_t kAutodeskHeaderSize = 32;
constexpr int64_t kAutodeskPaletteSize = 768;

TAutodeskHeader ReadAutodeskHeader(const TByteReader& header);
// Whether the header can be read on with dataBytes of pixels after the
// palette: the original layout's magic number, and a byte for every pixel
// (an empty picture passes whatever its data).
THeaderVerdict CheckAutodeskHeader(const TAutodeskHeader& h, uint64_t dataBytes);

// Autodesk Animator pictures and cels of the original format (pic, cel):
// 8 bits per pixel with a 6-bit palette, uncompressed.
class TAutodeskGraphic : public TGraphicKind<TAutodeskGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TAutodeskGraphic"; }
    void LoadFromStream(TStream& stream) override;
};
