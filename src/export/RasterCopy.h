#pragma once
#include <string>

#include "platform/Bitmap.h"

// The picture drawn at (0, 0) at its own size onto a new white 24-bit raster
// picture: what the export compresses.
TBitmap MakeRasterCopy(const TGraphic& g);
// Writes a 24-bit bitmap as binary PPM (P6).
void WritePpm(const TBitmap& bmp, const std::string& path);
