#pragma once
#include "pictures/Decoder.h"

// The run-length scheme of PCX files: a byte with its two top bits set holds a
// count (its six low bits) for the byte that follows; any other byte stands
// for itself. Decoding runs until the output is full or the packed bytes end.
class TPCXRLE : public TDecoder {
public:
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
    // Bytes the last Decode wrote (less than the unpacked size when the
    // packed data ran out first).
    int64_t BytesWritten() const { return written_; }

private:
    int64_t written_ = 0;
};
