#pragma once
#include <cstdint>
#include <span>
#include <string>

// What a PDF reader needs to show JPEG data as it is, read from its markers.
struct TJpegFacts {
    bool Embeddable = false;  // baseline sequential, 8 bits, 1, 3 or 4 components
    std::string Refusal;      // why not, when it is not embeddable
    int Width = 0;
    int Height = 0;
    int Components = 0;
    // An Adobe APP14 marker: with 4 components the data is stored inverted,
    // as Photoshop writes CMYK.
    bool Adobe = false;
};

// Looks at the markers up to the first frame header. Never throws: damaged
// data is simply not embeddable.
TJpegFacts InspectJpeg(std::span<const uint8_t> data);
