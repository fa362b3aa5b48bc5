/*
 * Unpacks run-length packets into one destination buffer per call, picking up mid-packet where the
 * previous call stopped. One object must serve the whole picture, with source advanced by each
 * returned count, because pending_, run_ and value_ describe the packet still open.
 */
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

TTargaRLE::TTargaRLE(int bitsPerPixel) : pixelSize_(TargaPixelSize(bitsPerPixel)) {}

int64_t TTargaRLE::Decode(const uint8_t* source, int64_t sourceSize, uint8_t* dest, int64_t destSize) {
    written_ = 0;
    const int64_t ps = pixelSize_;
    // ps is a divisor below, so zero must leave here.
    if (ps == 0) return 0;
    int64_t in = 0;
    int64_t out = 0;
    while (destSize - out >= ps) {
        if (pending_ == 0) {
            if (in >= sourceSize) break;
            const uint8_t header = source[in++];
            // 0x85 opens a run of 6 pixels, 0x05 six literal ones.
            pending_ = (header & 0x7F) + 1;
            run_ = (header & 0x80) != 0;
            if (run_) {
                if (sourceSize - in < ps) {
                    // The run's value is cut off: nothing more to show.
                    pending_ = 0;
                    in = sourceSize;
                    break;
                }
                // Kept in a member because a later call's source starts past these bytes.
                std::memcpy(value_.data(), source + in, static_cast<size_t>(ps));
                in += ps;
            }
        }
        const int64_t room = (destSize - out) / ps;
        if (run_) {
            // With 100 pixels pending and room for 60, 40 stay for the next call.
            const int64_t n = std::min(pending_, room);
            for (int64_t i = 0; i < n; ++i, out += ps) std::memcpy(dest + out, value_.data(), static_cast<size_t>(ps));
            pending_ -= n;
        } else {
            const int64_t available = (sourceSize - in) / ps;
            const int64_t n = std::min({pending_, room, available});
            std::memcpy(dest + out, source + in, static_cast<size_t>(n * ps));
            out += n * ps;
            in += n * ps;
            pending_ -= n;
            // Only a short source gets here; a full destination has n equal to room and keeps
            // pending_.
            if (n < room && pending_ > 0) {
                // The literal pixels stop with the source.
                pending_ = 0;
                in = sourceSize;
                break;
            }
        }
    }
    written_ = out;
    return in;
}
