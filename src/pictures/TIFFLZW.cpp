#include "pictures/TIFFLZW.h"

#include <bit>
#include <cstring>

#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"

namespace {

// Copies exactly n bytes (n >= 1) from s to d, where s + n <= d: the loads of
// each step come before its stores and never read what the copy writes, and
// nothing past d + n is touched, so a truncated strip keeps what the caller
// had put after the decoded part. Strings are mostly short, so the sizes up
// to 16 bytes take two overlapping moves instead of a call.
inline void CopyString(uint8_t* d, const uint8_t* s, size_t n) {
    if (n <= 16) {
        if (n >= 8) {
            uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else {
            const uint8_t a = s[0], b = s[n >> 1], c = s[n - 1];
            d[0] = a;
            d[n >> 1] = b;
            d[n - 1] = c;
        }
    } else {
        std::memcpy(d, s, n);
    }
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

inline uint64_t LoadLittleEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
}  // namespace

// Every entry a strip uses is written by that strip before it is read.
TTIFFLZW::TTIFFLZW() = default;

uint64_t TTIFFLZW::MaxUnpacked(uint64_t packedSize) {
    constexpr uint64_t kLongest = 5120;
    const uint64_t codes = packedSize * 8 / 9 + 1;
    if (codes <= kLongest) return codes * (codes + 1) / 2;
    return kLongest * (kLongest + 1) / 2 + (codes - kLongest) * kLongest;
}

void TTIFFLZW::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    if (packedSize <= 0 || unpackedSize <= 0) return;
    const uint8_t* src = source;
    if (packedSize >= 2 && src[0] == 0 && (src[1] & 1))
        DecodeCodes<true>(src, src + packedSize, dest, dest + unpackedSize);
    else
        DecodeCodes<false>(src, src + packedSize, dest, dest + unpackedSize);
}

template <bool OldStyle>
void TTIFFLZW::DecodeCodes(const uint8_t* src, const uint8_t* const srcEnd, uint8_t* const dest,
                           uint8_t* const outEnd) {
    uint8_t* out = dest;
    // The width grows when the next free code reaches the mask (one code
    // early), or for old-style codes when it passes it.
    constexpr uint32_t kLate = OldStyle ? 1 : 0;

    uint32_t width = kFirstWidth;
    uint32_t mask = (1u << kFirstWidth) - 1;
    uint32_t next = kFirstFreeCode;
    // The previous code's string, where it was written; none right after a
    // clear (and at the start: every strip stands alone).
    const uint8_t* prevStart = nullptr;
    uint32_t prevLength = 0;
    // Bits not yet used, from the most significant one down (old style: from
    // the least significant one up). A whole-word refill may also leave a few
    // bits of the next byte beyond them; the next refill ORs the same bits in
    // again.
    uint64_t acc = 0;
    uint32_t bits = 0;

    // At the top of the loop out < outEnd always holds.
    for (;;) {
        if (bits < width) {
            if (srcEnd - src >= 8) {
                if constexpr (OldStyle) acc |= LoadLittleEndian64(src) << bits;
                else acc |= LoadBigEndian64(src) >> bits;
                src += (63 - bits) >> 3;
                bits |= 56;
            } else {
                while (bits <= 56 && src < srcEnd) {
                    if constexpr (OldStyle) acc |= uint64_t{*src++} << bits;
                    else acc |= uint64_t{*src++} << (56 - bits);
                    bits += 8;
                }
                if (bits < width) return;
            }
        }
        uint32_t code;
        if constexpr (OldStyle) {
            code = static_cast<uint32_t>(acc & mask);
            acc >>= width;
        } else {
            code = static_cast<uint32_t>(acc >> (64 - width));
            acc <<= width;
        }
        bits -= width;

        if (code < kClearCode) {
            if (prevStart && next < kTableSize) {
                entries_[next] = (static_cast<uint64_t>(prevStart - dest) << 16) | (prevLength + 1);
                ++next;
                if (next == mask + kLate && width < 12) {
                    ++width;
                    mask = (1u << width) - 1;
                }
            }
            prevStart = out;
            prevLength = 1;
            *out++ = static_cast<uint8_t>(code);
            if (out == outEnd) return;
            continue;
        }
        if (code == kClearCode) {
            width = kFirstWidth;
            mask = (1u << kFirstWidth) - 1;
            next = kFirstFreeCode;
            prevStart = nullptr;
            continue;
        }
        if (code == kEndCode) return;
        // Right after a clear only single bytes are defined; a higher code
        // would read what an earlier strip left in the table.
        if (code > next || !prevStart) throw Exception(msg::tiff::InvalidLzwCode);

        const auto room = static_cast<size_t>(outEnd - out);
        size_t length;
        if (code == next) {
            // Not yet in the table: the previous string followed by its own
            // first byte. That string ends where this one starts.
            length = prevLength + 1;
            if (length > room) {
                CopyString(out, prevStart, room);
                return;
            }
            CopyString(out, prevStart, length - 1);
            out[length - 1] = prevStart[0];
        } else {
            const uint64_t e = entries_[code];
            length = static_cast<size_t>(e & 0xFFFF);
            if (length > room) {
                CopyString(out, dest + (e >> 16), room);
                return;
            }
            CopyString(out, dest + (e >> 16), length);
        }
        if (next < kTableSize) {
            entries_[next] = (static_cast<uint64_t>(prevStart - dest) << 16) | (prevLength + 1);
            ++next;
            if (next == mask + kLate && width < 12) {
                ++width;
                mask = (1u << width) - 1;
            }
        }
        prevStart = out;
        prevLength = static_cast<uint32_t>(length);
        out += length;
        if (out == outEnd) return;
    }
}
