#pragma once
#include <cstdint>
#include <cstring>
#include <span>

// Bounds-checked access to a block of file bytes: a header read whole, one
// metafile record, one chunk. Every read names its offset and is checked to
// lie inside the block; a read outside throws TByteRangeError, which the
// caller turns into its own message (or, for a metafile record, skips the
// record). The byte order is chosen once, when the block is wrapped, since a
// TIFF file only says which one it uses in its first two bytes.
enum class TByteOrder { boLittleEndian, boBigEndian };

struct TByteRangeError {};

class TByteReader {
public:
    explicit TByteReader(std::span<const uint8_t> bytes, TByteOrder order = TByteOrder::boLittleEndian)
        : bytes_(bytes), order_(order) {}

    size_t Size() const { return bytes_.size(); }
    TByteOrder Order() const { return order_; }
    bool Has(size_t off, size_t n) const { return off <= bytes_.size() && n <= bytes_.size() - off; }
    void Need(size_t off, size_t n) const {
        if (!Has(off, n)) throw TByteRangeError{};
    }
    // count items of itemSize bytes from off must fit: checks a count read
    // from the block against the block itself.
    void NeedItems(size_t off, uint64_t count, size_t itemSize) const {
        if (off > bytes_.size() || count > (bytes_.size() - off) / (itemSize ? itemSize : 1)) throw TByteRangeError{};
    }

    uint8_t U8(size_t off) const {
        Need(off, 1);
        return bytes_[off];
    }
    uint16_t U16(size_t off) const {
        Need(off, 2);
        const uint16_t a = bytes_[off], b = bytes_[off + 1];
        return static_cast<uint16_t>(order_ == TByteOrder::boLittleEndian ? a | (b << 8) : (a << 8) | b);
    }
    int16_t S16(size_t off) const { return static_cast<int16_t>(U16(off)); }
    uint32_t U32(size_t off) const {
        Need(off, 4);
        const uint32_t b0 = bytes_[off], b1 = bytes_[off + 1], b2 = bytes_[off + 2], b3 = bytes_[off + 3];
        return order_ == TByteOrder::boLittleEndian ? b0 | (b1 << 8) | (b2 << 16) | (b3 << 24)
                                                    : (b0 << 24) | (b1 << 16) | (b2 << 8) | b3;
    }
    int32_t S32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    float F32(size_t off) const {
        const uint32_t u = U32(off);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::span<const uint8_t> Bytes(size_t off, size_t n) const {
        Need(off, n);
        return bytes_.subspan(off, n);
    }
    TByteReader Sub(size_t off, size_t n) const { return TByteReader(Bytes(off, n), order_); }

private:
    std::span<const uint8_t> bytes_;
    TByteOrder order_;
};
