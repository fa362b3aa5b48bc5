#include "pictures/PCXRLE.h"

#include <algorithm>
#include <cstring>

void TPCXRLE::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    const uint8_t* s = source;
    const uint8_t* const end = s + std::max<int64_t>(packedSize, 0);
    int64_t out = 0;
    while (out < unpackedSize && s < end) {
        uint8_t b = *s++;
        if (b >= 0xC0) {
            // A count with no value byte after it is the end of the data.
            if (s == end) break;
            int64_t count = std::min<int64_t>(b & 0x3F, unpackedSize - out);
            std::memset(dest + out, *s++, static_cast<size_t>(count));
            out += count;
        } else {
            dest[out++] = b;
        }
    }
    written_ = out;
}
