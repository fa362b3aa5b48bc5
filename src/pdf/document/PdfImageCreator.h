#pragma once
#include <memory>
#include <string_view>

class TGraphic;
class TBitmap;
class TPdfImage;
class TPdfArray;

// Maker of image XObjects; one instance serves one call.
class TPdfImageCreator {
public:
    virtual ~TPdfImageCreator() = default;
    // A new image owned by the caller; the base makes none.
    virtual std::unique_ptr<TPdfImage> CreateImage(const TGraphic* picture);
    // [/Indexed /DeviceRGB 255 <lookup>] from an 8-bit picture's palette.
    std::unique_ptr<TPdfArray> CreateIndexedColorSpace(const TBitmap& picture);
};

// The image of picture made by the maker registered under makerName
// ("Pdf-Jpeg", "Pdf-Bitmap"; any letter case).
std::unique_ptr<TPdfImage> CreatePdfImage(const TGraphic* picture, std::string_view makerName);
