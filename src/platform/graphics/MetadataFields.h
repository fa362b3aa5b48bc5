#pragma once
#include <cstdint>
#include <string>
#include <vector>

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
    // When the photo was taken, as EXIF writes it ("YYYY:MM:DD HH:MM:SS",
    // the camera's local time); empty when the file does not say.
    std::string DateTaken;
    // The file's EXIF block as the reader found it (with or without its
    // "Exif\0\0" header), for the photo steps to read with libexif.
    std::vector<uint8_t> Exif;
    // The reader looked for all of the above in its own pass (for one page
    // of a document, that page's own tags), whatever it found: the holder
    // looks for nothing more in the file's headers.
    bool FromReader = false;
};
