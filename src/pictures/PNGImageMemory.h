#pragma once
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"

// What the image data decodes into: rows in the platform's bitmap layout
// (palette indices packed from the top bit, or blue, green, red bytes), the
// colour table as the bitmap's palette, plus the planes a bitmap cannot hold.
struct TPNGImageMemory {
    TBitmap pixels;
    int bitsPerPixel = 0;
    bool hasPalette = false;        // gray and palette pictures are shown through a palette
    std::vector<uint8_t> alpha;     // colour types 4 and 6: width x height, top row first
    std::vector<uint8_t> lowBytes;  // depth 16: the low bytes, in the layout of the pixel rows
    // A picture reduced while decoding (TGraphic::ReduceTo): the rows above
    // hold one band of this many rows at a time, each band going into
    // `reduced` as it is complete; 0 when the picture is held whole.
    int bandRows = 0;
    TBitmap reduced;

    void Clear() {
        pixels = TBitmap();
        bitsPerPixel = 0;
        hasPalette = false;
        alpha.clear();
        lowBytes.clear();
        bandRows = 0;
        reduced = TBitmap();
    }
};
