#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Bitmap.h"

// The picture drawn at (0, 0) at its own size onto a new white 24-bit raster
// picture: what the export compresses.
TBitmap MakeRasterCopy(const TGraphic& g);
// The largest side a JPEG frame may have here: libjpeg refuses more.
constexpr int kJpegMaxSide = 65500;
// The copy itself when it fits a JPEG frame, else a copy reduced to
// kJpegMaxSide on its long side, proportions kept, each pixel the average of
// those it covers.
TBitmap FitJpegLimit(TBitmap&& copy);
// The picture's own pixels when they already are its raster copy (an opaque
// 24-bit raster picture of one frame, or an opaque 24-bit PNG); else null.
const TBitmap* OwnRasterCopy(const TGraphic& g);
// The picture's own pixels when they are its raster copy but for their
// format: a WebP picture with alpha, opaque 32-bit pixels already over white
// whose fourth byte means nothing; else null.
const TBitmap* OwnOpaqueRows(const TGraphic& g);
// The bitmap's rows, top first, as blue, green, red, each handed to emit.
void BitmapRows(const TBitmap& bmp, const std::function<void(const uint8_t*)>& emit);
// Writes a bitmap as binary PPM (P6).
void WritePpm(const TBitmap& bmp, const std::string& path);
// The rows of the picture's raster copy (its first frame drawn on white),
// top first, as blue, green, red, each handed to emit: drawn in bands of
// rows of about bandBytes into one reused strip, so that no copy of the
// whole picture is made.
void DrawInBands(const TGraphic& g, uint64_t bandBytes, const std::function<void(const uint8_t*)>& emit);
// Writes the picture's raster copy as binary PPM, row by row from its own
// pixels or from its decoder when it can, else from a copy drawn on white.
// A drawn copy larger than bandBytes is drawn and written in bands of rows.
void WriteRasterPpm(const TGraphic& g, const std::string& path, uint64_t bandBytes = uint64_t{64} << 20);
