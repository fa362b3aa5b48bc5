#pragma once
#include <cstdint>

// Decodes one scan line of Targa run-length data: packets of (header & 127) + 1
// pixels, a repeated pixel when bit 7 of the header is set, literal pixels
// otherwise. Pixels past the row's end are dropped. Reads at most sourceSize
// bytes and writes at most rowLength bytes; a packet cut by the end of the
// source gives the whole pixels it holds. Returns the source bytes consumed,
// whole packets counted. Depths other than 8, 15, 16, 24 and 32 write nothing
// and return 0.
int64_t DecodeTargaRLE(const uint8_t* source, uint8_t* dest, int64_t rowLength, int bitsPerPixel,
                       int64_t sourceSize);

// Bytes of one pixel at a Targa depth (0 for a depth the reader cannot take).
int TargaPixelSize(int bitsPerPixel);
