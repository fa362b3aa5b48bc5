#pragma once
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

// The 256 greys from black to white, the palette of 8-bit grey pictures.
std::vector<TPaletteEntry> GreyRamp256();
