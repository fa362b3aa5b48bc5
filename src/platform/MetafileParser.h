#pragma once
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

// The structure of a Windows metafile (placeable or plain WMF, or EMF): its
// header and the chain of its records, every record checked to lie inside
// the file. Playing the records is the player's job; this part has no
// graphics dependency so that it can be fuzzed on its own.

enum class TMetafileKind { mkPlaceableWmf, mkWmf, mkEmf };

struct TMetaRecord {
    uint32_t Type = 0;   // WMF function number or EMF record type
    size_t Offset = 0;   // of the record's first byte in the file
    size_t Size = 0;     // bytes, header included
};

struct TMetafileHeader {
    TMetafileKind Kind = TMetafileKind::mkEmf;
    // WMF: the picture's bounds in logical units (placeable header, or the
    // window the records set) and its units per inch; the object table size.
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Inch = 0;
    uint32_t NumObjects = 0;
    // EMF: bounds in device units, frame in hundredths of a millimetre, the
    // reference device in pixels and millimetres (micrometre precision when
    // the header has it).
    int32_t BoundsL = 0, BoundsT = 0, BoundsR = 0, BoundsB = 0;
    int32_t FrameL = 0, FrameT = 0, FrameR = 0, FrameB = 0;
    int32_t DevCx = 0, DevCy = 0;
    double MmCx = 0, MmCy = 0;
    // Size in pixels at 96 per inch.
    int Width = 0;
    int Height = 0;
};

struct TParsedMetafile {
    TMetafileHeader Header;
    std::vector<TMetaRecord> Records;  // without the header record and the end record
};

// Throws EInvalidGraphic("MetaFichier incorrect") when the bytes are not a
// metafile or a record runs outside them.
TParsedMetafile ParseMetafile(std::span<const uint8_t> bytes);
// Whether the first bytes of a file look like a metafile: a placeable key, an
// EMF header, or a plain WMF header (type 1 or 2, nine words long).
bool LooksLikeMetafile(std::span<const uint8_t> firstBytes);

// Bounds-checked little-endian access to one record. A read outside the
// record throws TBadRecord, which the player catches to skip that record.
struct TBadRecord {};

class TRecordReader {
public:
    explicit TRecordReader(std::span<const uint8_t> rec) : rec_(rec) {}
    size_t Size() const { return rec_.size(); }
    bool Has(size_t off, size_t n) const { return off <= rec_.size() && n <= rec_.size() - off; }
    void Need(size_t off, size_t n) const {
        if (!Has(off, n)) throw TBadRecord{};
    }
    uint8_t U8(size_t off) const {
        Need(off, 1);
        return rec_[off];
    }
    uint16_t U16(size_t off) const {
        Need(off, 2);
        return static_cast<uint16_t>(rec_[off] | (rec_[off + 1] << 8));
    }
    int16_t S16(size_t off) const { return static_cast<int16_t>(U16(off)); }
    uint32_t U32(size_t off) const {
        Need(off, 4);
        return uint32_t{rec_[off]} | (uint32_t{rec_[off + 1]} << 8) | (uint32_t{rec_[off + 2]} << 16) |
               (uint32_t{rec_[off + 3]} << 24);
    }
    int32_t S32(size_t off) const { return static_cast<int32_t>(U32(off)); }
    float F32(size_t off) const {
        uint32_t u = U32(off);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    std::span<const uint8_t> Bytes(size_t off, size_t n) const {
        Need(off, n);
        return rec_.subspan(off, n);
    }
    // Count items of itemSize bytes from off must fit: checks the count read
    // from the record against the record itself.
    void NeedItems(size_t off, uint64_t count, size_t itemSize) const {
        if (off > rec_.size() || count > (rec_.size() - off) / (itemSize ? itemSize : 1)) throw TBadRecord{};
    }

private:
    std::span<const uint8_t> rec_;
};
