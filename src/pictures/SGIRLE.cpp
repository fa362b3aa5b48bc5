/*
 * Expands one row of SGI run-length data to one byte per sample. Two loops, chosen by
 * bytesPerSample_, follow the same packet scheme on bytes or on words, and stop at a zero count or
 * when the packed data runs out. Samples the data does not reach keep what dest held before, so
 * the caller clears the row first.
 */
#include "pictures/SGIRLE.h"

#include <algorithm>
#include <cstring>

void TSGIRLE::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    const uint8_t* src = source;
    const uint8_t* const end = src + std::max<int64_t>(packedSize, 0);
    int64_t written = 0;
    const int64_t limit = std::max<int64_t>(unpackedSize, 0);
    if (bytesPerSample_ == 1) {
        while (src < end) {
            const uint8_t h = *src++;
            const int64_t count = h & 0x7F;
            if (count == 0) break;
            const int64_t room = limit - written;
            // The high bit marks literals: 0x83 copies the next 3 bytes, while 0x03 repeats the
            // next byte 3 times.
            if (h & 0x80) {
                const int64_t avail = end - src;
                const int64_t n = std::min({count, avail, room});
                if (n > 0) std::memcpy(dest + written, src, static_cast<size_t>(n));
                written += std::max<int64_t>(n, 0);
                src += std::min(count, avail);
            } else {
                if (src >= end) break;
                const uint8_t v = *src++;
                const int64_t n = std::min(count, room);
                if (n > 0) std::memset(dest + written, v, static_cast<size_t>(n));
                written += std::max<int64_t>(n, 0);
            }
        }
        return;
    }
    // Two bytes per sample: headers and values are big-endian words; only
    // the high byte of a value is kept.
    while (end - src >= 2) {
        // The count and the literal flag sit in the low byte of the header word.
        const uint8_t lo = src[1];
        src += 2;
        const int64_t count = lo & 0x7F;
        if (count == 0) break;
        const int64_t room = limit - written;
        if (lo & 0x80) {
            // Counted in whole words: 5 bytes left give 2 samples, and the odd byte then ends the
            // outer loop.
            const int64_t avail = (end - src) / 2;
            const int64_t n = std::min({count, avail, room});
            for (int64_t i = 0; i < n; ++i) dest[written + i] = src[2 * i];
            written += std::max<int64_t>(n, 0);
            src += 2 * std::min(count, avail);
        } else {
            // A repeat needs a full word for its value; a single byte left over ends the row.
            if (end - src < 2) break;
            const uint8_t v = src[0];
            src += 2;
            const int64_t n = std::min(count, room);
            if (n > 0) std::memset(dest + written, v, static_cast<size_t>(n));
            written += std::max<int64_t>(n, 0);
        }
    }
}
