/*
 * Expands one run-length line, bounded by both the packed bytes left and the room in dest; pixels
 * the data does not reach keep their old values.
 */
#include "pictures/CUTRLE.h"

#include <algorithm>
#include <cstring>

void TCUTRLE::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    const uint8_t* src = source;
    const uint8_t* const end = src + std::max<int64_t>(packedSize, 0);
    const int64_t limit = std::max<int64_t>(unpackedSize, 0);
    int64_t written = 0;
    // The line's byte count is not needed: the runs end with a 0 header.
    src += std::min<int64_t>(2, end - src);
    while (src < end) {
        const uint8_t h = *src++;
        if (h == 0) break;
        const int64_t count = h & 0x7F;
        const int64_t room = limit - written;
        // High bit set: repeat the next byte. 0x85 0x07 writes five 7s; 0x05 copies the five bytes
        // that follow.
        if (h & 0x80) {
            if (src >= end) break;
            const uint8_t v = *src++;
            const int64_t n = std::min(count, room);
            if (n > 0) std::memset(dest + written, v, static_cast<size_t>(n));
            written += std::max<int64_t>(n, 0);
        } else {
            const int64_t avail = end - src;
            const int64_t n = std::min({count, avail, room});
            if (n > 0) std::memcpy(dest + written, src, static_cast<size_t>(n));
            written += std::max<int64_t>(n, 0);
            // Skips the whole literal run even where dest was full, so the cursor stays on a
            // header.
            src += std::min(count, avail);
        }
    }
    source = src;
}
