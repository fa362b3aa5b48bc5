#pragma once
#include <cstdint>
#include <string>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// The 6-byte header of a CUT file: the picture's size and a reserved word.
struct TCUTHeader {
    int width = 0, height = 0;
};

constexpr int64_t kCUTHeaderSize = 6;

TCUTHeader ReadCUTHeader(const TByteReader& header);
// Whether the header can be read on with dataBytes of run-length rows
// after it: a run gives at most 127 pixels for 2 bytes, so data that could
// not fill the picture even so is a false size.
THeaderVerdict CheckCUTHeader(const TCUTHeader& h, uint64_t dataBytes);

// Dr. Halo CUT pictures: 8 bits per pixel, run-length rows, colours from the
// .pal file of the same name beside the picture (grey without one).
class TCUTGraphic : public TGraphicKind<TCUTGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TCUTGraphic"; }
    // Records the palette file name, then reads the file like any reader.
    void LoadFromFile(const std::string& path) override;
    void LoadFromStream(TStream& stream) override;

    const std::string& PaletteFileName() const { return paletteFileName_; }
    void SetPaletteFileName(std::string name) { paletteFileName_ = std::move(name); }

    // The picture's file name with its extension replaced by ".pal".
    static std::string PaletteFileNameFor(const std::string& path);

private:
    void DecodeRows(TStream& stream, int64_t dataBytes);

    std::string paletteFileName_;
};
