#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/graphics/MetadataFields.h"

class TStream;

// The largest metadata block kept: real profiles are a few kilobytes, the
// largest printer profiles a few megabytes.
constexpr uint64_t kMaxMetadataBlock = uint64_t{16} << 20;

// n bytes at `at`, after the budget allowed them; empty when the stream does
// not hold them or they are more than any metadata block.
std::vector<uint8_t> ReadMetadataBlock(TStream& s, int64_t at, uint64_t n, const TDecodeBudget& budget);

// What a JPEG file's markers before its first scan say of it, from `start`:
// the first Exif APP1 segment as it is (its "Exif\0\0" header included; the
// photo steps read the orientation and date from it) and the ICC profile of
// its ICC_PROFILE APP2 chunks put back in their numbered order (a missing or
// repeated chunk drops them all). Marked as read, whatever it found.
TPictureMetadata ReadJpegMetadata(TStream& s, int64_t start, const TDecodeBudget& budget);
