#pragma once
#include <cstdint>
#include <vector>
#include "pdf/document/PdfImageCreator.h"

// Embeds a JPEG picture's data unchanged, under the DCTDecode filter.
class TPdfJpegImage : public TPdfImageCreator {
public:
    std::unique_ptr<TPdfImage> CreateImage(const TGraphic* picture) override;
    // The same image of a width x height frame, its data handed over.
    static std::unique_ptr<TPdfImage> CreateImage(std::vector<uint8_t> data, int width, int height);
};
