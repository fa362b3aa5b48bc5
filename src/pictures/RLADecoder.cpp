/*
 * Expands one packed channel row in a single pass, writing at most unpackedSize bytes and leaving
 * the caller's source pointer where it was.
 */
#include "pictures/RLADecoder.h"

#include <algorithm>
#include <cstring>

void TRLADecoder::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    const uint8_t* src = source;
    const uint8_t* const end = src + std::max<int64_t>(packedSize, 0);
    const int64_t limit = std::max<int64_t>(unpackedSize, 0);
    int64_t written = 0;
    while (src < end) {
        const int n = static_cast<int8_t>(*src++);
        const int64_t room = limit - written;
        if (n < 0) {
            const int64_t count = -n;
            const int64_t avail = end - src;
            const int64_t k = std::min({count, avail, room});
            if (k > 0) std::memcpy(dest + written, src, static_cast<size_t>(k));
            written += std::max<int64_t>(k, 0);
            // Skips the literals dest had no room for too, so that the next byte read is a header.
            src += std::min(count, avail);
        } else {
            if (src >= end) break;
            const uint8_t v = *src++;
            // A header of 4 writes its byte 5 times, or fewer when less room is left.
            const int64_t k = std::min<int64_t>(n + 1, room);
            if (k > 0) std::memset(dest + written, v, static_cast<size_t>(k));
            written += std::max<int64_t>(k, 0);
        }
    }
}
