#pragma once
#include "pictures/Decoder.h"

// The run-length scheme of Wavefront RLA images: one channel of one scan
// line per call. A negative header copies bytes, a positive one repeats.
class TRLADecoder : public TDecoder {
public:
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
};
