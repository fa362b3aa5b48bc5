#pragma once
#include <array>
#include <cstdint>

// Targa run-length data: packets of (header & 127) + 1 pixels, a repeated
// pixel when bit 7 of the header is set, literal pixels otherwise. The
// packets run through the picture as one stream: a packet may end in a later
// row than the one it starts in, so the decoder keeps what is left of its
// packet from one call to the next.
class TTargaRLE {
public:
    // Depths other than 8, 15, 16, 24 and 32 decode nothing.
    explicit TTargaRLE(int bitsPerPixel);

    // Fills up to destSize bytes of dest with whole pixels, reading at most
    // sourceSize bytes of source. Returns the source bytes consumed; the
    // bytes written are in Written(). A packet cut by the end of the source
    // gives the whole pixels it holds.
    int64_t Decode(const uint8_t* source, int64_t sourceSize, uint8_t* dest, int64_t destSize);
    int64_t Written() const { return written_; }

private:
    int64_t pixelSize_;
    int64_t pending_ = 0;  // pixels left in the current packet
    bool run_ = false;
    std::array<uint8_t, 4> value_{};
    int64_t written_ = 0;
};

// Bytes of one pixel at a Targa depth (0 for a depth the reader cannot take).
int TargaPixelSize(int bitsPerPixel);
