#include "pictures/GIFLZW.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace {
constexpr const char* kInvalidOpcode = "GIF LZW: invalid opcode.";
constexpr const char* kInvalidCodeSize = "GIF LZW: invalid code size.";
}  // namespace

void TGIFLZW::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    written_ = 0;
    // A clear code of 4096 or more would index past the tables.
    if (initialCodeSize_ < 1 || initialCodeSize_ > 11) throw Exception(kInvalidCodeSize);
    const uint32_t clearCode = uint32_t{1} << initialCodeSize_;
    const uint32_t endCode = clearCode + 1;
    const uint32_t firstWidth = static_cast<uint32_t>(initialCodeSize_) + 1;

    for (uint32_t i = 0; i < clearCode; ++i) {
        prefix_[i] = kNoCode;
        suffix_[i] = static_cast<uint8_t>(i);
    }
    uint32_t nextFree = clearCode + 2;
    uint32_t width = firstWidth;
    uint32_t mask = (uint32_t{1} << width) - 1;
    uint32_t previous = kNoCode;
    uint8_t firstByte = 0;

    uint32_t accumulator = 0;
    uint32_t bitCount = 0;
    int64_t out = 0;
    const uint8_t* s = source;
    const uint8_t* const end = s + std::max<int64_t>(packedSize, 0);

    while (s < end) {
        accumulator |= uint32_t{*s++} << bitCount;
        bitCount += 8;
        while (bitCount >= width) {
            uint32_t code = accumulator & mask;
            if (code == endCode || out >= unpackedSize) {
                written_ = out;
                return;
            }
            accumulator >>= width;
            bitCount -= width;

            if (code == clearCode) {
                width = firstWidth;
                mask = (uint32_t{1} << width) - 1;
                nextFree = clearCode + 2;
                previous = kNoCode;
                continue;
            }
            if (code > nextFree) throw Exception(kInvalidOpcode);
            if (previous == kNoCode) {
                // The first code after a clear must be a plain byte value.
                if (code >= clearCode) throw Exception(kInvalidOpcode);
                dest[out++] = suffix_[code];
                firstByte = suffix_[code];
                previous = code;
                continue;
            }

            size_t sp = 0;
            uint32_t walk = code;
            if (code == nextFree) {
                stack_[sp++] = firstByte;
                walk = previous;
            }
            while (walk > clearCode) {
                // A chain longer than the table can only come from a damaged
                // stream (the reused last slot pointing at itself).
                if (sp >= stack_.size() - 1) throw Exception(kInvalidOpcode);
                stack_[sp++] = suffix_[walk];
                walk = prefix_[walk];
            }
            if (walk == clearCode) throw Exception(kInvalidOpcode);
            firstByte = suffix_[walk];
            stack_[sp++] = firstByte;

            prefix_[nextFree] = previous;
            suffix_[nextFree] = firstByte;
            // GIF widens after the code 2^w - 1 is added, with no early change,
            // and reuses the last slot (4095) until a clear code.
            if (nextFree == mask && width < 12) {
                ++width;
                mask = (uint32_t{1} << width) - 1;
            }
            if (nextFree < 4095) ++nextFree;
            previous = code;

            const int64_t count = std::min<int64_t>(static_cast<int64_t>(sp), unpackedSize - out);
            for (int64_t i = 0; i < count; ++i) dest[out + i] = stack_[sp - 1 - static_cast<size_t>(i)];
            out += count;
        }
    }
    written_ = out;
}
