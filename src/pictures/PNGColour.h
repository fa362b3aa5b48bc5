#pragma once
#include <memory>

#include "platform/photo/PictureMetadata.h"

class TColorTransform;
class TPNGObject;
struct TPNGImageMemory;

// The colour chunks of a picture read so far, up to its image data.
TPngColourChunks PngColourChunks(const TPNGObject& png);

// A 16-bit grey or colour picture whose chunks give it a profile (cICP,
// iCCP, or cHRM) has its samples converted to sRGB at their own depth and
// only then reduced to the 8 bits of the image memory: the transform that
// does it, known once the chunks before the image data are read; null when
// the picture is not one of those. Pictures with a key colour are left to
// be converted as drawn, so that the key still finds its pixels.
std::shared_ptr<const TColorTransform> DeepSamplesTransform(const TPNGObject& png);

// Rows y0 to y1 of the image memory taken through the transform, from their
// high bytes in the pixel rows and their low bytes in m.lowBytes, which
// holds the rows from lowTop on. Large bands on several threads.
void ConvertDeepRows(TPNGImageMemory& m, size_t width, bool grey, int y0, int y1, int lowTop,
                     const TColorTransform& transform);
