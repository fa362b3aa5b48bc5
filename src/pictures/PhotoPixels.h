#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DecodeBudget.h"

class TBitmap;
class TStream;

// What the readers that hand a whole file to a decoding library share.

// The bytes from the stream's position to its end, after the budget allowed
// a buffer of that size. `format` names the kind in the message of a stream
// that holds nothing.
std::vector<uint8_t> ReadRestOfStream(TStream& stream, const TDecodeBudget& budget, const char* format);

// One of the texts of PhotoMessages.h with the format's name in it, the
// message every error of these readers carries (further arguments follow
// the name).
std::string PhotoError(const char* format, const char* text, std::initializer_list<std::string_view> more = {});
// A damaged file, with what the reader found wrong in it (in French):
// "Image HEIF endommagée : boîte d'en-tête endommagée".
std::string PhotoError(const char* format, const std::string& detail);

// Rows of 8-bit RGBA (or RGB when !alpha) into the 24-bit bitmap's rows,
// blended over white where they are not opaque. The bitmap must already have
// the size.
void StoreOverWhite(TBitmap& dest, const uint8_t* pixels, size_t stride, bool alpha);
// One run of `count` such pixels into 24-bit (blue, green, red) pixels.
void StoreRunOverWhite(uint8_t* dest, const uint8_t* pixels, int count, bool alpha);
