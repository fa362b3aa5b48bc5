#pragma once
#include <cstdint>

// A decompression scheme shared by the readers: turns packed bytes already in
// memory into unpacked bytes. No decoder reads more than packedSize bytes from
// source or writes more than unpackedSize bytes to dest, whatever the data says.
class TDecoder {
public:
    virtual ~TDecoder() = default;
    // source: cursor on the first packed byte (moved only by the decoders whose
    // scheme says so); dest must hold unpackedSize bytes.
    virtual void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) = 0;
};
