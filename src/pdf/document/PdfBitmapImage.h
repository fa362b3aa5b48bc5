#pragma once
#include "pdf/document/PdfImageCreator.h"

// Uncompressed samples of a raster picture: 8-bit indexed or 24-bit RGB.
class TPdfBitmapImage : public TPdfImageCreator {
public:
    std::unique_ptr<TPdfImage> CreateImage(const TGraphic* picture) override;
};
