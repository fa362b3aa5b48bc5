#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "platform/core/DecodeBudget.h"
#include "platform/graphics/MetadataFields.h"

class TStream;

// The orientation an EXIF block gives (with or without its "Exif\0\0"
// header); 1 when it gives none or a value outside 1..8.
int ExifOrientation(std::span<const uint8_t> exif);
// The date an EXIF block says the photo was taken (DateTimeOriginal, else
// DateTime) as "YYYY:MM:DD HH:MM:SS"; empty when it gives none or one not
// of that form.
std::string ExifDateTaken(std::span<const uint8_t> exif);

// The orientation (where the reader gave none) and the date taken (where it
// gave none) that the metadata's EXIF block says.
void CompleteFromExif(TPictureMetadata& metadata);

// Looks through the headers of a JPEG, PNG or TIFF file for its orientation,
// colour profile and date taken, from the stream's position, for what has no
// reader's pass of its own to take them from (a file list sorted by date; a
// reader that does not report them yet); other files,
// and metadata too damaged to read, give the defaults. Never throws for the
// file's content, and reads only the blocks it needs.
TPictureMetadata ReadPictureMetadata(TStream& stream, const TDecodeBudget& budget);
