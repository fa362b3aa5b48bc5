/*
 * Builds a palette in which entry i has all three components equal to i.
 */
#include "pictures/GreyPalette.h"

#include <cstddef>
#include <cstdint>

std::vector<TPaletteEntry> GreyRamp256() {
    std::vector<TPaletteEntry> pal(256);
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<uint8_t>(i);
        pal[static_cast<size_t>(i)] = {v, v, v};
    }
    return pal;
}
