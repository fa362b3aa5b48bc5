#include "pictures/TIFFLZW.h"

#include <algorithm>
#include <cstring>

#include "platform/Exception.h"

namespace {
constexpr const char* kInvalidOpcode = "TIF LZW: invalid opcode.";
}

TTIFFLZW::TTIFFLZW() {
    for (uint32_t i = 0; i < kTableSize; ++i) {
        prefix_[i] = kNoCode;
        suffix_[i] = static_cast<uint8_t>(i < 256 ? i : 0);
        length_[i] = 1;
    }
    std::memset(stack_, 0, sizeof stack_);
}

void TTIFFLZW::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    if (packedSize <= 0 || unpackedSize <= 0) return;
    const uint8_t* src = source;
    const uint8_t* const srcEnd = src + packedSize;
    uint8_t* out = dest;
    uint8_t* const outEnd = dest + unpackedSize;

    uint32_t width = 9;
    uint32_t mask = 511;
    uint32_t next = 258;
    uint32_t prev = kNoCode;
    uint8_t first = 0;
    uint32_t acc = 0;
    uint32_t bits = 0;

    while (src < srcEnd) {
        acc |= uint32_t{*src++} << (24 - bits);
        bits += 8;
        while (bits >= width) {
            const uint32_t code = acc >> (32 - width);
            acc <<= width;
            bits -= width;
            if (code == kEndCode || out >= outEnd) return;
            if (code == kClearCode) {
                width = 9;
                mask = 511;
                next = 258;
                prev = kNoCode;
                continue;
            }
            if (code > next) throw Exception(kInvalidOpcode);
            if (prev == kNoCode) {
                // Right after a clear only single bytes are defined; a higher
                // code would read what an earlier strip left in the table.
                if (code >= kClearCode) throw Exception(kInvalidOpcode);
                *out++ = static_cast<uint8_t>(code);
                first = static_cast<uint8_t>(code);
                prev = code;
                continue;
            }

            // The string of a code not yet in the table is the previous
            // string followed by its own first byte.
            const bool unknown = code == next;
            uint32_t c = unknown ? prev : code;
            const uint32_t len = uint32_t{length_[c]} + (unknown ? 1u : 0u);
            const auto room = static_cast<uint64_t>(outEnd - out);
            uint8_t* p;
            uint8_t* base;
            if (len <= room) {
                base = out;
            } else {
                base = stack_;
            }
            p = base + len - 1;
            if (unknown) *p-- = first;
            while (c >= 258) {
                *p-- = suffix_[c];
                c = prefix_[c];
            }
            *p = static_cast<uint8_t>(c);
            const auto root = static_cast<uint8_t>(c);
            if (base == stack_) {
                std::memcpy(out, stack_, static_cast<size_t>(room));
                out = outEnd;
            } else {
                out += len;
            }

            if (next < kTableSize) {
                prefix_[next] = prev;
                suffix_[next] = root;
                length_[next] = static_cast<uint16_t>(length_[prev] + 1);
                ++next;
                if (next == mask && width < 12) {
                    ++width;
                    mask = (1u << width) - 1;
                }
            }
            first = root;
            prev = code;
        }
    }
}
