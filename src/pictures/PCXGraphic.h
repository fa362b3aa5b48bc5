#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "platform/Bitmap.h"

// The 128-byte header of a PCX file, as stored.
struct TPcxHeader {
    uint8_t Manufacturer = 0;  // 10, or 205 for a Word screen capture
    uint8_t Version = 0;
    bool Encoded = false;
    int BitsPerPlane = 0;
    int Width = 0;  // from the window's corners; may be 0 or less in a damaged file
    int Height = 0;
    int Planes = 0;
    int BytesPerLine = 0;
    bool GreyInfo = false;
    std::array<uint8_t, 48> EgaPalette{};
};

TPcxHeader ReadPcxHeader(std::span<const uint8_t, 128> bytes);
// The pixel format a header describes; throws the reader's message for a
// header no PCX writer makes.
TPixelFormat CheckPcxHeader(const TPcxHeader& h);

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
