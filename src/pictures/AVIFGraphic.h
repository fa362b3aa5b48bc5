#pragma once
#include "platform/graphics/Bitmap.h"

// An AVIF file's primary picture (or a sequence's first frame), decoded by
// libavif with the AV1 decoder it is built with (dav1d on Debian) straight
// into the bitmap's rows, libavif's YUV to RGB conversion included. Samples
// of 10 or 12 bits are reduced to 8; an alpha plane is blended over white;
// the container's crop is applied and its rotation and mirror left to the
// picture holder, with the colour profile or the nclx colours.
class TAVIFGraphic : public TGraphicKind<TAVIFGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TAVIFGraphic"; }
    void LoadFromStream(TStream& stream) override;
};

// The EXIF orientation (1..8) that shows a picture as the container's
// rotation (anticlockwise quarter turns, or -1 for none) and then its mirror
// (0: top and bottom exchanged, 1: left and right, -1: none) show it.
int OrientationOfRotationAndMirror(int quarterTurns, int mirrorMode);
