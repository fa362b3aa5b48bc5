#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/DecodeBudget.h"

class TStream;

// How a file says its picture is meant to be shown: the EXIF orientation
// (1 upright, 2..8 mirrored and/or turned) and the colour profile its
// samples are in (empty: sRGB).
struct TPictureMetadata {
    int Orientation = 1;
    std::vector<uint8_t> IccProfile;
    // The reader took its samples through the file's profile itself (CMYK
    // ones, converted where the inks are): nothing is left to apply, and
    // IccProfile stays empty.
    bool ProfileApplied = false;
};

// The orientation an EXIF block gives (with or without its "Exif\0\0"
// header); 1 when it gives none or a value outside 1..8.
int ExifOrientation(std::span<const uint8_t> exif);

// Looks through the headers of a JPEG, PNG, TIFF or Photoshop file for its
// orientation and colour profile, from the stream's position; other files,
// and metadata too damaged to read, give the defaults. Never throws for the
// file's content, and reads only the blocks it needs.
TPictureMetadata ReadPictureMetadata(TStream& stream, const TDecodeBudget& budget);
