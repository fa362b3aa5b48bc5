#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"

class TStream;

// The device-independent bitmap layout shared by the Windows bitmap reader and
// the icon reader: an info header (core/OS2, v3, v4, v5), optional colour
// masks, a palette, then the pixel rows. Errors raise EInvalidGraphic with the
// message the caller gives ("Image bitmap incorrecte", "Image icône incorrecte").
namespace dib {

struct TDibInfo {
    uint32_t headerSize = 0;
    int width = 0;
    int height = 0;  // rows of pixels (for an icon: half the header's height)
    bool topDown = false;
    int bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    std::vector<TPaletteEntry> palette;
    int64_t endOfHeader = 0;  // stream position after header, masks and palette
};

// Reads the header, masks and palette from the stream position; end is the
// stream position the bitmap must not read past. An icon's header counts the
// AND mask's rows in its height.
TDibInfo ReadInfo(TStream& s, int64_t end, bool icon, const char* error);

// Reads the pixel rows from the stream position into out (format, palette,
// size, rows top first).
void ReadPixels(TStream& s, int64_t end, const TDibInfo& info, TBitmap& out, const char* error);

// The kind that decodes a bitmap whose rows are a JPEG stream (BI_JPEG). The
// JPEG reader lives above the drawing model, so the start-up installs it;
// without one such bitmaps are refused as damaged.
void SetJpegKind(std::function<std::unique_ptr<TGraphic>()> make);

}  // namespace dib
