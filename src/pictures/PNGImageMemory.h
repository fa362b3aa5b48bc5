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
    bool hasPalette = false;  // gray and palette pictures are shown through a palette
    // Colour types 4 and 6: width x height, top row first. Empty once the
    // alpha was blended over white (see onWhite).
    std::vector<uint8_t> alpha;
    // Depth 16: the low bytes, in the layout of the pixel rows, of the rows
    // being taken through the picture's profile; empty once they have served
    // (an 8-bit picture is all that is shown).
    std::vector<uint8_t> lowBytes;
    // The alpha was blended over white as the rows were decoded, for a
    // picture only wanted drawn on white: the pixels are opaque.
    bool onWhite = false;
    // The rows were taken from the colour chunks' profile to sRGB.
    bool profileApplied = false;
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
        onWhite = false;
        profileApplied = false;
        bandRows = 0;
        reduced = TBitmap();
    }
};
