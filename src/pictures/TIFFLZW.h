#pragma once
#include <cstdint>

#include "pictures/Decoder.h"

// LZW as TIFF stores it: codes most significant bit first, 9 to 12 bits wide,
// widened one code early. Decoding stops at the end of the packed bytes, at
// the end-of-information code or when the unpacked size has been produced;
// the caller's source cursor is not moved.
class TTIFFLZW : public TDecoder {
public:
    TTIFFLZW();
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;

private:
    static constexpr uint32_t kTableSize = 4096;
    static constexpr uint32_t kNoCode = 4096;
    static constexpr uint16_t kClearCode = 256;
    static constexpr uint16_t kEndCode = 257;

    uint32_t prefix_[kTableSize];
    uint8_t suffix_[kTableSize];
    // Length of each code's string, so a string that fits is written straight
    // into the destination, back to front, without going through the stack.
    uint16_t length_[kTableSize];
    uint8_t stack_[kTableSize];
};
