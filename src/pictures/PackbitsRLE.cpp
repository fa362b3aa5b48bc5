/*
 * Expands PackBits data in one bounded loop: Decode hands its arguments to UnpackBits, which reads
 * literal and repeat packets until the input or the output is used up.
 */
#include "pictures/PackbitsRLE.h"

#include <algorithm>
#include <cstring>

void TPackbitsRLE::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    UnpackBits(source, packedSize, dest, unpackedSize);
}

int64_t UnpackBits(const uint8_t* source, int64_t packedSize, uint8_t* dest, int64_t unpackedSize) {
    if (packedSize <= 0 || unpackedSize <= 0) return 0;
    const uint8_t* src = source;
    const uint8_t* const srcEnd = src + packedSize;
    uint8_t* out = dest;
    uint8_t* const outEnd = dest + unpackedSize;
    // Once the destination is full the remaining packets could only be
    // dropped, so decoding ends there.
    while (src < srcEnd && out < outEnd) {
        const auto n = static_cast<int8_t>(*src++);
        if (n >= 0) {
            // A header of 2 announces 3 literal bytes; a packet cut short by the end of the input
            // yields the bytes that are there.
            const int64_t available = std::min<int64_t>(int64_t{n} + 1, srcEnd - src);
            const int64_t count = std::min<int64_t>(available, outEnd - out);
            std::memcpy(out, src, static_cast<size_t>(count));
            out += count;
            src += available;
        } else if (n != -128) {
            if (src >= srcEnd) break;
            // A header of -3 gives 1 - (-3) = 4 copies of the next byte; -128 matches neither
            // branch and writes nothing.
            const int64_t count = std::min<int64_t>(1 - int64_t{n}, outEnd - out);
            std::memset(out, *src++, static_cast<size_t>(count));
            out += count;
        }
    }
    return out - dest;
}
