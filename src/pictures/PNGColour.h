#pragma once
#include "platform/photo/PictureMetadata.h"

class TPNGObject;

// The colour chunks of a picture read so far, up to its image data.
TPngColourChunks PngColourChunks(const TPNGObject& png);

// A 16-bit grey or colour picture whose chunks give it a profile (cICP,
// iCCP, or cHRM): its samples converted to sRGB at their own depth and only
// then reduced to the 8 bits of the image memory. True when it converted
// them; the picture then says so in its metadata, so that nothing converts
// it again. Pictures with a key colour are left to be converted as drawn,
// so that the key still finds its pixels.
bool ConvertDeepSamples(TPNGObject& png);
