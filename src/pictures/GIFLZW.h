#pragma once
#include <array>

#include "pictures/Decoder.h"

// The LZW of GIF pictures: codes packed least significant bit first, code
// width starting one above the initial code size and growing without early
// change up to 12 bits.
class TGIFLZW : public TDecoder {
public:
    // The initial code size of the picture (the byte before its data). Sizes
    // outside 1..11 cannot be decoded: Decode refuses them.
    void SetInitialCodeSize(int size) { initialCodeSize_ = size; }
    int InitialCodeSize() const { return initialCodeSize_; }

    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;
    // Bytes the last Decode wrote.
    int64_t BytesWritten() const { return written_; }

private:
    static constexpr uint32_t kNoCode = 4096;

    int initialCodeSize_ = 8;
    std::array<uint32_t, 4096> prefix_{};
    std::array<uint8_t, 4096> suffix_{};
    std::array<uint8_t, 4096> stack_{};
    int64_t written_ = 0;
};
