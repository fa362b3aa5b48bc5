#pragma once
#include "pdf/document/PdfImageCreator.h"

// Embeds a JPEG picture's data unchanged, under the DCTDecode filter.
class TPdfJpegImage : public TPdfImageCreator {
public:
    std::unique_ptr<TPdfImage> CreateImage(const TGraphic* picture) override;
};
