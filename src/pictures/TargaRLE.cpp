#include "pictures/TargaRLE.h"

#include <algorithm>
#include <cstring>

int TargaPixelSize(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8: return 1;
        case 15:
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

int64_t DecodeTargaRLE(const uint8_t* source, uint8_t* dest, int64_t rowLength, int bitsPerPixel,
                       int64_t sourceSize) {
    const int64_t ps = TargaPixelSize(bitsPerPixel);
    if (ps == 0) return 0;
    int64_t in = 0;
    int64_t out = 0;
    while (out < rowLength && in < sourceSize) {
        const uint8_t header = source[in++];
        const int64_t pixels = (header & 0x7F) + 1;
        if (header & 0x80) {
            if (sourceSize - in < ps) {
                in = sourceSize;
                break;
            }
            const uint8_t* value = source + in;
            in += ps;
            for (int64_t i = 0; i < pixels && out + ps <= rowLength; ++i, out += ps)
                std::memcpy(dest + out, value, static_cast<size_t>(ps));
        } else {
            const int64_t available = std::min(pixels, (sourceSize - in) / ps);
            const int64_t kept = std::min(available, (rowLength - out) / ps);
            std::memcpy(dest + out, source + in, static_cast<size_t>(kept * ps));
            out += kept * ps;
            if (available < pixels) {
                in = sourceSize;
                break;
            }
            in += pixels * ps;
        }
        // A row length that is not a whole number of pixels ends here.
        if (rowLength - out < ps) break;
    }
    return in;
}
