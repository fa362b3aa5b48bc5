#pragma once
#include "pictures/Decoder.h"

// The run-length scheme of Dr. Halo CUT pictures: one scan line per call.
// Unlike the other schemes it moves the caller's cursor, to just after the
// line's terminating 0, so that the next call starts on the next line.
class TCUTRLE : public TDecoder {
public:
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
};
