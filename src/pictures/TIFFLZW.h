#pragma once
#include <cstdint>

#include "pictures/Decoder.h"

// LZW as TIFF stores it: codes most significant bit first, 9 to 12 bits wide,
// widened one code early. Decoding stops at the end of the packed bytes, at
// the end-of-information code or when the unpacked size has been produced;
// the caller's source cursor is not moved.
//
// Files written before TIFF 6.0 used another LZW under the same compression
// number: codes least significant bit first, widened only once the width is
// used up. Their strips begin with a clear code, which in that order reads as
// the bytes 00 and then an odd one; such a strip is decoded that way.
class TTIFFLZW : public TDecoder {
public:
    TTIFFLZW();
    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;

    // The most bytes packedSize bytes of codes can unpack to: the k-th code
    // after a clear stands for k bytes at most, and no string is longer than
    // the table.
    static uint64_t MaxUnpacked(uint64_t packedSize);

private:
    template <bool OldStyle>
    void DecodeCodes(const uint8_t* src, const uint8_t* srcEnd, uint8_t* dest, uint8_t* outEnd);

    static constexpr uint32_t kTableSize = 4096;
    static constexpr uint16_t kClearCode = 256;
    static constexpr uint16_t kEndCode = 257;
    static constexpr uint32_t kFirstFreeCode = 258;  // the first code a string is given
    static constexpr uint32_t kFirstWidth = 9;        // bits of a code after a clear

    // The string of a code is always a run of what this call has already
    // written: the previous string and the first byte of the one after it,
    // which follows it in the destination. So an entry is where that run
    // starts in the destination (high bits) and its length (low 16 bits), and
    // a code is unpacked by copying the run, not by walking a prefix chain.
    uint64_t entries_[kTableSize] = {};
};
