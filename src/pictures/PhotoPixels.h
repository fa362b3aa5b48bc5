#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/DecodeBudget.h"

class TBitmap;
class TColorTransform;
class TStream;

// What the readers that hand a whole file to a decoding library share.

// The bytes from the stream's position to its end, after the budget allowed
// a buffer of that size. `format` names the kind in the message of a stream
// that holds nothing.
std::vector<uint8_t> ReadRestOfStream(TStream& stream, const TDecodeBudget& budget, const char* format);

// "FORMAT: detail", the message every error of these readers carries; the
// detail loses the newline and spaces it may end in.
// Every other finding of theirs, written in English in their code or in
// French, is said in French: one of the texts of msg::photo when it
// is one of those, else "Image FORMAT endommagée", followed by the finding
// when it is French (a library's English is not shown).
std::string PhotoError(const char* format, const std::string& detail);
// One of the texts of msg::photo with the format's name in it (and the
// further arguments after it).
std::string PhotoMessage(const char* format, const char* text, std::initializer_list<std::string_view> more = {});

// Rows of 8-bit RGBA (or RGB when !alpha) into the 24-bit bitmap's rows,
// blended over white where they are not opaque. The bitmap must already have
// the size.
void StoreOverWhite(TBitmap& dest, const uint8_t* pixels, size_t stride, bool alpha);
// One run of `count` such pixels into 24-bit (blue, green, red) pixels.
void StoreRunOverWhite(uint8_t* dest, const uint8_t* pixels, int count, bool alpha);

// Rows of RGB (or RGBA) samples of `bits` bits (9 to 16), each in two bytes,
// least significant first, into the 24-bit bitmap's rows: the colours taken
// through the transform at their own depth, then reduced to 8 bits and
// blended over white. Large pictures in bands on several threads.
void StoreDeepOverWhite(TBitmap& dest, const uint8_t* pixels, size_t stride, bool alpha, int bits,
                        const TColorTransform& transform);
