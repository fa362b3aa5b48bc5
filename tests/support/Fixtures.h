#pragma once
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

// Pictures for the tests of the window, written by our own code rather than
// by an outside tool, so the tests need nothing installed to make them.
namespace testing_support {

// A one-colour 24-bit Windows bitmap, through TBitmap's own writer.
void WriteSolidBmp(const std::string& path, int width, int height, TColor colour);
// A one-colour, uncompressed 8-bit RGB TIFF.
void WriteSolidTiff(const std::string& path, int width, int height, TColor colour);
// A looping GIF animation of one-colour frames, delayCs hundredths of a
// second each.
void WriteAnimatedGif(const std::string& path, int width, int height, const std::vector<TColor>& frames, int delayCs);

}  // namespace testing_support
