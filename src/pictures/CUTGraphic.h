#pragma once
#include <string>

#include "platform/graphics/Bitmap.h"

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
    std::string paletteFileName_;
};
