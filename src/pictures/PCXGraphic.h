#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

// The fields of the 128-byte header of a PCX file.
struct TPCXHeader {
    int manufacturer = 0;  // 10, or 205 for a screen capture
    int version = 0;
    bool encoded = false;
    int bits = 0;
    int width = 0;
    int height = 0;
    TPaletteEntry palette16[16] = {};
    int planes = 0;
    int bytesPerLine = 0;
    bool greyInfo = false;
};

TPCXHeader ReadPCXHeader(std::span<const uint8_t, 128> bytes);
// Whether the header can be read on with dataBytes of pixel data: a maker
// and pixel layout of the format, and data that can fill the header's rows
// at the run-length encoding's largest expansion (64 : 1).
THeaderVerdict CheckPCXHeader(const TPCXHeader& h, uint64_t dataBytes);
bool PCXDataCanFill(const TPCXHeader& h, uint64_t dataBytes);

// ZSoft PCX files and Word 5.x screen captures (the same layout with another
// first byte): monochrome, 16 colours in 4 bit planes, 256 colours or grey,
// and true colour in 3 planes; raw or run-length encoded.
class TPCXGraphic : public TGraphicKind<TPCXGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPCXGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes PCX files.
    void SaveToStream(TStream&) const override {}

private:
    std::vector<TPaletteEntry> ReadPalette(TStream& stream, const TPCXHeader& h, bool roomForTrailingPalette);
    void DecodeRows(TStream& stream, const TPCXHeader& h, int64_t dataSize);
};
