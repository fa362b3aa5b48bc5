#pragma once
#include <cstdint>

#include "pictures/Decoder.h"

// Unpacks PackBits runs from packedSize bytes at source into at most
// unpackedSize bytes at dest; returns how many bytes it wrote.
int64_t UnpackBits(const uint8_t* source, int64_t packedSize, uint8_t* dest, int64_t unpackedSize);

// PackBits runs (TIFF compression 32773, Photoshop image data). Decodes until
// the packed bytes are used up; the caller's source cursor is not moved.
class TPackbitsRLE : public TDecoder {
public:
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
};
