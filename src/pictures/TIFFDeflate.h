#pragma once
#include <cstdint>

#include "pictures/Decoder.h"

// Deflate as TIFF stores it (compression 8, and 32946 of older writers): one
// zlib stream per strip or tile, inflated through zlib. Decoding stops at the
// end of the stream, at the end of the packed bytes (a strip cut short keeps
// what arrived, the rest of the destination is left as it was) or when the
// unpacked size has been produced; bytes after the stream's end are ignored.
// Data zlib finds damaged raises "TIFF : données Deflate endommagées.".
class TTIFFDeflate : public TDecoder {
public:
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
    // The bytes the last Decode wrote.
    uint64_t Produced() const { return produced_; }

    // The most bytes packedSize bytes of a zlib stream can inflate to:
    // deflate's largest expansion is 1032 to 1.
    static uint64_t MaxUnpacked(uint64_t packedSize);

private:
    uint64_t produced_ = 0;
};
