/*
 * Reads the box structure of a HEIF file already in memory and holds the sizes it claims against
 * the decode budget. ReadHeifBoxes fills a THeifBoxes whose payloads are views into the caller's
 * bytes, so that buffer must outlive it. CheckHeifDerivation then walks from the primary item
 * through its sources and checks the sizes claimed by properties, by codec headers (through
 * HeifCodedSize) and by grid or overlay descriptions. The parsers report damage by throwing
 * TByteRangeError, which ReadHeifBoxes turns into a refusal and HeifCodedSize absorbs.
 */
#include "pictures/HEIFBoxes.h"

#include <algorithm>
#include <functional>
#include <set>

#include "pictures/PhotoPixels.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"

namespace {
// Deeper derivations than this are refused: real files derive a grid or an
// identity from coded tiles, two or three levels at most.
constexpr int kMaxDerivationDepth = 32;

// Payload is a view of the bytes after the box header, valid as long as the buffer given to Boxes.
struct TBox {
    uint32_t Type = 0;
    std::span<const uint8_t> Payload;
};

// The boxes one after another in bytes; a box whose size runs past the end
// throws TByteRangeError.
std::vector<TBox> Boxes(std::span<const uint8_t> bytes) {
    std::vector<TBox> boxes;
    TByteReader r(bytes, TByteOrder::boBigEndian);
    size_t at = 0;
    // Fewer than 8 bytes left cannot hold a header and are passed over without an error.
    while (at + 8 <= bytes.size()) {
        uint64_t size = r.U32(at);
        const uint32_t type = r.U32(at + 4);
        size_t header = 8;
        // A size of 1 means that the real size follows the type as 64 bits; a size of 0 means that
        // the box runs to the end of the enclosing bytes.
        if (size == 1) {
            size = uint64_t{r.U32(at + 8)} << 32 | r.U32(at + 12);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        // A uuid box carries a 16-byte extended type after its ordinary header, which is kept out
        // of the payload.
        if (type == HeifType("uuid")) header += 16;
        // The size counts the header, so a smaller one would wrap the payload length below and
        // could stop the loop from advancing. Comparing with the bytes left, not with at + size,
        // avoids an overflow on huge 64-bit sizes.
        if (size < header || size > bytes.size() - at) throw TByteRangeError{};
        boxes.push_back({type, r.Bytes(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

// Reads a field whose width the file itself chooses, and moves at past it. Width 0 means the field
// is absent: the value is 0 and nothing is consumed. Widths other than 0, 4 and 8 are refused.
uint64_t Sized(const TByteReader& r, size_t& at, int size) {
    uint64_t v = 0;
    if (size == 4) v = r.U32(at);
    else if (size == 8) v = uint64_t{r.U32(at)} << 32 | r.U32(at + 4);
    else if (size != 0) throw TByteRangeError{};
    at += static_cast<size_t>(size);
    return v;
}

// Item ids take 16 or 32 bits depending on the version of the box; at moves past the id.
uint32_t ItemId(const TByteReader& r, size_t& at, bool wide) {
    const uint32_t id = wide ? r.U32(at) : r.U16(at);
    at += wide ? 4 : 2;
    return id;
}

// The library reads as many entries as the count says, and no more.
void ReadIinf(THeifBoxes& out, std::span<const uint8_t> p) {
    TByteReader r(p, TByteOrder::boBigEndian);
    const bool wide = r.U8(0) != 0;
    const uint32_t count = wide ? r.U32(4) : r.U16(4);
    // Version and flags take 4 bytes, then the count 2 or 4. Having read the count, p holds at
    // least first bytes, so the subtraction below cannot wrap.
    const size_t first = wide ? 8 : 6;
    uint32_t read = 0;
    for (const TBox& infe : Boxes(r.Bytes(first, p.size() - first))) {
        // Boxes of other types use up the count too: with a count of 2, the third box ends the
        // loop whatever the first two were.
        if (read++ == count) break;
        if (infe.Type != HeifType("infe")) continue;
        TByteReader e(infe.Payload, TByteOrder::boBigEndian);
        const int version = e.U8(0);
        size_t at = 4;
        const uint32_t id = ItemId(e, at, version >= 3);
        // The type sits after a 16-bit field that follows the id. Entries before version 2 have no
        // type there and get 0, which IsPicture rejects.
        const uint32_t type = version >= 2 ? e.U32(at + 2) : 0;
        // Which of two entries the library keeps is its own affair.
        if (!out.ItemTypes.emplace(id, type).second) throw TByteRangeError{};
    }
}

// The library reads the references one after another, each as its header,
// source, count and targets, whatever size the header gives.
void ReadIref(THeifBoxes& out, std::span<const uint8_t> p) {
    TByteReader r(p, TByteOrder::boBigEndian);
    const bool wide = r.U8(0) != 0;
    size_t at = 4;
    while (at < p.size()) {
        const uint32_t size = r.U32(at);
        const uint32_t type = r.U32(at + 4);
        // The size serves only to tell a 16-byte header from an 8-byte one; the next reference is
        // found by reading through the targets.
        at += size == 1 ? 16 : 8;
        const uint32_t from = ItemId(r, at, wide);
        const uint16_t count = r.U16(at);
        at += 2;
        // Checked before the map is touched and the ids are read, so a count larger than the
        // remaining bytes adds nothing.
        r.NeedItems(at, count, wide ? 4 : 2);
        // References from the same item and of the same kind add up in one list, in file order and
        // with repeats kept. Even a count of 0 creates the entry.
        auto& to = type == HeifType("dimg") ? out.Derived[from] : type == HeifType("auxl") ? out.Auxiliary[from]
                                                                                           : out.Other[from];
        for (uint16_t i = 0; i < count; ++i) to.push_back(ItemId(r, at, wide));
    }
}

// Fills Properties in the order of the ipco box, which matters because the ipma lists refer to
// them by position, counted from 1 (see THeifBoxes::Property).
void ReadIprp(THeifBoxes& out, std::span<const uint8_t> p) {
    for (const TBox& b : Boxes(p)) {
        if (b.Type == HeifType("ipco")) {
            for (const TBox& prop : Boxes(b.Payload)) {
                THeifBoxes::TProperty property{prop.Type, 0, 0, prop.Payload};
                // The sizes follow 4 bytes of version and flags. Other property types keep 0 x 0
                // and are read later from their payload.
                if (prop.Type == HeifType("ispe")) {
                    TByteReader e(prop.Payload, TByteOrder::boBigEndian);
                    property.Width = e.U32(4);
                    property.Height = e.U32(8);
                }
                out.Properties.push_back(property);
            }
        } else if (b.Type == HeifType("ipma")) {
            TByteReader e(b.Payload, TByteOrder::boBigEndian);
            const int version = e.U8(0);
            const bool wideIndex = (e.U8(3) & 1) != 0;
            const uint32_t entries = e.U32(4);
            // The smallest entry is an id of 2 or 4 bytes and a count byte, hence 3 or 5. This
            // bounds the loop by the real size of the box.
            e.NeedItems(8, entries, version < 1 ? 3 : 5);
            size_t at = 8;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t id = ItemId(e, at, version >= 1);
                const int count = e.U8(at++);
                auto& list = out.Associations[id];
                for (int k = 0; k < count; ++k) {
                    // The top bit of an association marks the property as essential and is
                    // dropped, leaving 15 or 7 bits of index: the byte 0x85 becomes index 5.
                    if (wideIndex) {
                        list.push_back(static_cast<uint16_t>(e.U16(at) & 0x7FFF));
                        at += 2;
                    } else {
                        list.push_back(static_cast<uint16_t>(e.U8(at++) & 0x7F));
                    }
                }
            }
        }
    }
}

void ReadIloc(THeifBoxes& out, std::span<const uint8_t> p) {
    TByteReader r(p, TByteOrder::boBigEndian);
    const int version = r.U8(0);
    // Two field widths share a byte, the first in the high half: 0x48 gives 4-byte offsets and
    // 8-byte lengths.
    const int offsetSize = r.U8(4) >> 4, lengthSize = r.U8(4) & 15;
    const int baseSize = r.U8(5) >> 4, indexSize = version >= 1 ? r.U8(5) & 15 : 0;
    size_t at = 6;
    const uint32_t items = version < 2 ? r.U16(at) : r.U32(at);
    at += version < 2 ? 2 : 4;
    // 6 bytes is the least an item can take: a 2-byte id, the 2-byte data reference and a 2-byte
    // extent count, with an absent base.
    r.NeedItems(at, items, 6);
    for (uint32_t i = 0; i < items; ++i) {
        THeifBoxes::TLocation loc;
        const uint32_t id = ItemId(r, at, version >= 2);
        if (version >= 1) {
            loc.Construction = r.U16(at) & 15;
            at += 2;
        }
        at += 2;  // data reference
        loc.Base = Sized(r, at, baseSize);
        const uint16_t extents = r.U16(at);
        at += 2;
        // With all three widths 0 an extent takes no bytes at all. Charging at least one byte for
        // each keeps the extent count bounded by the bytes left.
        r.NeedItems(at, extents, std::max<size_t>(1, static_cast<size_t>(offsetSize + lengthSize + indexSize)));
        for (uint16_t k = 0; k < extents; ++k) {
            (void)Sized(r, at, indexSize);
            THeifBoxes::TExtent x;
            x.Offset = Sized(r, at, offsetSize);
            x.Length = Sized(r, at, lengthSize);
            loc.Extents.push_back(x);
        }
        // A repeated id replaces the earlier location, unlike in ReadIinf, where it is an error.
        out.Locations[id] = std::move(loc);
    }
}

// The item types the library makes pictures of: coded ones and derived ones.
bool IsPicture(uint32_t type) {
    for (uint32_t t : {HeifType("hvc1"), HeifType("av01"), HeifType("jpeg"), HeifType("grid"), HeifType("iden"),
                       HeifType("iovl")})
        if (type == t) return true;
    return false;
}

// Bits read first to last, most significant first, from a coded stream's
// header; reading past the end throws TByteRangeError.
class TBitReader {
public:
    // Takes its own copy of the bytes, because HevcSpsSize hands over a temporary buffer.
    explicit TBitReader(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // n may be up to 32; beyond that the first bits would be shifted out of the result.
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (pos_ >= bytes_.size() * 8) throw TByteRangeError{};
            // Position 10 is in byte 1 and is shifted down by 5, since bit 0 is the top bit of
            // byte 0.
            v = v << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
            ++pos_;
        }
        return v;
    }
    // Stopping exactly at the end is allowed; the next Bits call then throws.
    void Skip(size_t n) {
        pos_ += n;
        if (pos_ > bytes_.size() * 8) throw TByteRangeError{};
    }
    // Exp-Golomb, as HEVC codes its sizes.
    uint64_t Ue() {
        // As many value bits follow the first 1 as there were zeros before it. For 00101, zeros is
        // 2 and the two bits 01 give 3 + 1 = 4. The limit of 32 zeros keeps the value within what
        // Bits can return.
        int zeros = 0;
        while (Bits(1) == 0)
            if (++zeros > 32) throw TByteRangeError{};
        return (uint64_t{1} << zeros) - 1 + (zeros ? Bits(zeros) : 0);
    }
    // AV1's variable-length code.
    uint64_t Uvlc() {
        int zeros = 0;
        while (Bits(1) == 0)
            if (++zeros >= 32) return UINT32_MAX;
        return (uint64_t{1} << zeros) - 1 + (zeros ? Bits(zeros) : 0);
    }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
};

// 0 x 0 stands for no size found. The fields have 64 bits because an Exp-Golomb value can exceed
// 32 bits.
struct TCodedSize {
    uint64_t Width = 0, Height = 0;
};

// The picture size of an HEVC sequence parameter set (a NAL unit with its
// two-byte header).
TCodedSize HevcSpsSize(std::span<const uint8_t> nal) {
    std::vector<uint8_t> rbsp;
    int zeros = 0;
    for (size_t i = 2; i < nal.size(); ++i) {
        // Undoes the byte stuffing of HEVC: a 3 after two zero bytes is no data, so 00 00 03 01
        // becomes 00 00 01. Left in, it would shift the bits read after it.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    TBitReader b(std::move(rbsp));
    b.Bits(4);
    // The field holds the number of sub-layers minus one, which is just the number that have their
    // own flags below.
    const int subLayers = static_cast<int>(b.Bits(3));
    b.Bits(1);
    b.Skip(96);  // general profile, tier and level
    std::vector<std::pair<bool, bool>> present;
    // The two flags of a sub-layer are profile, then level; the braces guarantee that the calls
    // run in that order.
    for (int i = 0; i < subLayers; ++i) present.push_back({b.Bits(1) != 0, b.Bits(1) != 0});
    // The flags are padded to 8 pairs when there are any: for 2 sub-layers, 4 bits were read and
    // 12 are skipped here, 16 in all.
    if (subLayers > 0) b.Skip(2 * static_cast<size_t>(8 - subLayers));
    for (const auto& [profile, level] : present) b.Skip((profile ? 88 : 0) + (level ? 8 : 0));
    b.Ue();  // parameter set id
    // Chroma format 3 (4:4:4) is followed by one more flag, which would otherwise be taken for
    // part of the width.
    if (b.Ue() == 3) b.Bits(1);
    // These are the coded sizes. A cropping window may follow in the stream but is not read, so
    // the result can be larger than the visible picture.
    const uint64_t width = b.Ue();
    return {width, b.Ue()};
}

// The largest picture the HEVC configuration's parameter sets announce.
TCodedSize HevcConfigSize(std::span<const uint8_t> hvcc) {
    TByteReader r(hvcc, TByteOrder::boBigEndian);
    TCodedSize most;
    // After 22 fixed bytes comes the number of arrays. An array is a type byte, a 16-bit count and
    // that many units, each preceded by its 16-bit length.
    const int arrays = r.U8(22);
    size_t at = 23;
    for (int a = 0; a < arrays; ++a) {
        const int type = r.U8(at) & 0x3F;
        const int count = r.U16(at + 1);
        at += 3;
        for (int n = 0; n < count; ++n) {
            const size_t length = r.U16(at);
            const auto nal = r.Bytes(at + 2, length);
            at += 2 + length;
            // NAL type 33 is the sequence parameter set; the other units are stepped over by their
            // length.
            if (type != 33) continue;
            const TCodedSize size = HevcSpsSize(nal);
            // Width and height are maximised separately, so with several sets the result bounds
            // them all without necessarily being the size of one.
            most.Width = std::max(most.Width, size.Width);
            most.Height = std::max(most.Height, size.Height);
        }
    }
    return most;
}

// The largest frame an AV1 sequence header OBU (its payload) allows.
TCodedSize Av1SequenceSize(std::span<const uint8_t> payload) {
    TBitReader b(std::vector<uint8_t>(payload.begin(), payload.end()));
    b.Bits(3);
    b.Bits(1);
    // The fields up to the frame size are of no interest here but vary in length, so they must be
    // followed bit by bit to reach it.
    if (b.Bits(1)) {  // a reduced header: one still picture
        b.Bits(5);
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (b.Bits(1)) {  // timing info
            b.Skip(64);
            if (b.Bits(1)) b.Uvlc();
            decoderModel = b.Bits(1) != 0;
            if (decoderModel) {
                // Stored minus one; it gives the width of the two delay fields that an operating
                // point may carry below.
                delayBits = static_cast<int>(b.Bits(5)) + 1;
                b.Skip(32 + 10);
            }
        }
        const bool initialDelay = b.Bits(1) != 0;
        const int points = static_cast<int>(b.Bits(5)) + 1;
        for (int i = 0; i < points; ++i) {
            b.Bits(12);
            // The tier bit is present only for levels above 7.
            if (b.Bits(5) > 7) b.Bits(1);
            // Two delays and one flag: with delayBits at 10 this skips 21 bits.
            if (decoderModel && b.Bits(1)) b.Skip(2 * static_cast<size_t>(delayBits) + 1);
            if (initialDelay && b.Bits(1)) b.Bits(4);
        }
    }
    // The header first gives the number of bits of each side, minus one, then the sides, also
    // minus one. A field of 10 means 11 bits, and 1919 in them means a width of 1920.
    const int widthBits = static_cast<int>(b.Bits(4)) + 1;
    const int heightBits = static_cast<int>(b.Bits(4)) + 1;
    const uint64_t width = uint64_t{b.Bits(widthBits)} + 1;
    return {width, uint64_t{b.Bits(heightBits)} + 1};
}

// The largest frame the sequence headers among AV1 OBUs allow.
TCodedSize Av1ObusSize(std::span<const uint8_t> obus) {
    TByteReader r(obus);
    TCodedSize most;
    size_t at = 0;
    while (at < obus.size()) {
        const uint8_t header = r.U8(at++);
        const int type = (header >> 3) & 15;
        if (header & 4) ++at;  // extension
        // An OBU without a size field runs to the end. The min keeps the subtraction from wrapping
        // when the extension byte skipped above was past the end.
        size_t size = obus.size() - std::min(at, obus.size());
        if (header & 2) {
            uint64_t v = 0;
            // The size comes in groups of 7 bits, lowest first, with the top bit set while more
            // follow: 0x80 0x01 is 128. At most 8 bytes are read.
            for (int i = 0; i < 8; ++i) {
                const uint8_t byte = r.U8(at++);
                v |= uint64_t{byte & 0x7Fu} << (7 * i);
                if (!(byte & 0x80)) break;
            }
            size = static_cast<size_t>(std::min<uint64_t>(v, SIZE_MAX));
        }
        const auto payload = r.Bytes(at, size);
        at += size;
        // Type 1 is the sequence header; the other OBUs are skipped by their size.
        if (type != 1) continue;
        const TCodedSize s = Av1SequenceSize(payload);
        most.Width = std::max(most.Width, s.Width);
        most.Height = std::max(most.Height, s.Height);
    }
    return most;
}

std::string Item(uint32_t id) { return "n° " + std::to_string(id); }

// Never returns, which lets callers use it where the checks after it rely on the refused condition
// being false.
[[noreturn]] void Refuse(const char* format, const std::string& why) { throw EInvalidGraphic(PhotoError(format, why)); }

// A zero side claims nothing and passes. The sides are compared as unsigned values before the
// conversion, so a huge one cannot turn negative on its way to CheckImage.
void CheckPixels(const TDecodeBudget& budget, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return;
    if (width <= uint64_t(TDecodeBudget::kMaxSide) && height <= uint64_t(TDecodeBudget::kMaxSide)) {
        budget.CheckImage(static_cast<int64_t>(width), static_cast<int64_t>(height), 32);
        return;
    }
    throw EPictureTooLarge(FormatMessage(msg::TooWide, {std::to_string(width), std::to_string(height)}));
}
}  // namespace

// The first property of the type in the item's own order, or null. Indices count from 1, so index
// 3 is Properties[2]; 0 and indices past the list are ignored. The pointer is into Properties and
// is lost if that vector grows.
const THeifBoxes::TProperty* THeifBoxes::Property(uint32_t item, uint32_t type) const {
    auto it = Associations.find(item);
    if (it == Associations.end()) return nullptr;
    for (uint16_t index : it->second)
        if (index >= 1 && index <= Properties.size() && Properties[index - 1].Type == type) return &Properties[index - 1];
    return nullptr;
}

// Empty when the item has no location, has other than one extent, or does not fit its source;
// callers take that as having no data to check.
std::span<const uint8_t> THeifBoxes::ItemData(uint32_t item) const {
    auto it = Locations.find(item);
    if (it == Locations.end() || it->second.Extents.size() != 1) return {};
    const TLocation& loc = it->second;
    std::span<const uint8_t> from = loc.Construction == 0 ? File : loc.Construction == 1 ? Idat : std::span<const uint8_t>{};
    const auto start = CheckedAdd(loc.Base, loc.Extents[0].Offset);
    if (!start || *start > from.size()) return {};
    // A length of 0 means up to the end: base 100 and offset 20 in a source of 1000 bytes give the
    // 880 bytes from 120. The test above keeps the subtraction from wrapping.
    const uint64_t length = loc.Extents[0].Length ? loc.Extents[0].Length : from.size() - *start;
    if (length > from.size() - *start) return {};
    return from.subspan(static_cast<size_t>(*start), static_cast<size_t>(length));
}

THeifBoxes ReadHeifBoxes(std::span<const uint8_t> file, const char* format) {
    THeifBoxes out;
    out.File = file;
    try {
        // The top-level boxes are all listed before the first is looked at, so a damaged one after
        // the meta box also refuses the file. Only the first meta box is used.
        for (const TBox& top : Boxes(file)) {
            if (top.Type != HeifType("meta")) continue;
            TByteReader m(top.Payload, TByteOrder::boBigEndian);
            std::set<uint32_t> seen;
            // The child boxes start after 4 bytes of version and flags.
            for (const TBox& b : Boxes(m.Bytes(4, top.Payload.size() - 4))) {
                // The library takes the first box of each type.
                if (!seen.insert(b.Type).second) continue;
                TByteReader r(b.Payload, TByteOrder::boBigEndian);
                if (b.Type == HeifType("pitm")) {
                    out.Primary = r.U8(0) == 0 ? r.U16(4) : r.U32(4);
                    out.HasPrimary = true;
                } else if (b.Type == HeifType("iinf")) {
                    ReadIinf(out, b.Payload);
                } else if (b.Type == HeifType("iref")) {
                    ReadIref(out, b.Payload);
                } else if (b.Type == HeifType("iprp")) {
                    ReadIprp(out, b.Payload);
                } else if (b.Type == HeifType("iloc")) {
                    ReadIloc(out, b.Payload);
                } else if (b.Type == HeifType("idat")) {
                    out.Idat = b.Payload;
                }
            }
            break;
        }
    } catch (const TByteRangeError&) {
        Refuse(format, "boîte d'en-tête endommagée");
    }
    return out;
}

// The largest size the item's codec headers announce, or 0 x 0 for an item that is unknown, of
// another type or without a readable header.
std::pair<uint64_t, uint64_t> HeifCodedSize(const THeifBoxes& boxes, uint32_t item) {
    TCodedSize coded;
    const auto type = boxes.ItemTypes.find(item);
    if (type == boxes.ItemTypes.end()) return {0, 0};
    try {
        if (type->second == HeifType("hvc1")) {
            if (const auto* hvcc = boxes.Property(item, HeifType("hvcC"))) coded = HevcConfigSize(hvcc->Payload);
        } else if (type->second == HeifType("av01")) {
            // The OBUs come after 4 bytes of configuration.
            if (const auto* av1c = boxes.Property(item, HeifType("av1C")); av1c && av1c->Payload.size() > 4)
                coded = Av1ObusSize(av1c->Payload.subspan(4));
            // The item's data may hold a sequence header of its own, so the larger of the two
            // counts. If this parse throws, the size found in the configuration is kept.
            const TCodedSize inData = Av1ObusSize(boxes.ItemData(item));
            coded = {std::max(coded.Width, inData.Width), std::max(coded.Height, inData.Height)};
        }
    } catch (const TByteRangeError&) {
        // A header we cannot follow is the decoder's to refuse; its frames
        // are then bounded by the library's own side limit.
    }
    return {coded.Width, coded.Height};
}

void CheckHeifDerivation(const THeifBoxes& boxes, const TDecodeBudget& budget, const char* format) {
    if (!boxes.HasPrimary) return;  // the library says what is missing
    if (!boxes.ItemTypes.count(boxes.Primary))
        Refuse(format, "l'image principale " + Item(boxes.Primary) + " n'est pas dans la liste des éléments");
    // onPath holds the items between the start and the current one, to detect loops; done holds
    // those fully walked, and is also the list of items whose sizes are checked afterwards.
    std::set<uint32_t> onPath, done;
    std::function<void(uint32_t, int)> walk = [&](uint32_t item, int depth) {
        if (depth > kMaxDerivationDepth) Refuse(format, "dérivation de l'image principale trop profonde");
        onPath.insert(item);
        auto it = boxes.Derived.find(item);
        if (it != boxes.Derived.end()) {
            for (uint32_t source : it->second) {
                if (!boxes.ItemTypes.count(source))
                    Refuse(format, "l'élément " + Item(item) + " est dérivé de l'élément " + Item(source) +
                                       ", absent de la liste des éléments");
                if (!IsPicture(boxes.ItemTypes.at(source)))
                    Refuse(format, "l'élément " + Item(item) + " est dérivé de l'élément " + Item(source) +
                                       ", qui n'est pas une image");
                // Tested before done: in A from B from A, the walk of B meets A still on the path
                // and refuses, where recursion would not end.
                if (onPath.count(source))
                    Refuse(format, "la dérivation de l'élément " + Item(item) + " revient à l'élément " + Item(source));
                // A source shared by several items is walked once, so the work does not multiply
                // with the number of paths.
                if (!done.count(source)) walk(source, depth + 1);
            }
        }
        onPath.erase(item);
        done.insert(item);
    };
    walk(boxes.Primary, 1);
    // An alpha or depth picture of the primary one is decoded with it.
    for (const auto& [aux, of] : boxes.Auxiliary)
        if (std::find(of.begin(), of.end(), boxes.Primary) != of.end() && boxes.ItemTypes.count(aux) &&
            IsPicture(boxes.ItemTypes.at(aux)) && !done.count(aux))
            walk(aux, 2);

    // Every item the primary picture is made of: what each claims must fit.
    for (uint32_t item : done) {
        const auto* ispe = boxes.Property(item, HeifType("ispe"));
        if (ispe) CheckPixels(budget, ispe->Width, ispe->Height);
        const uint32_t type = boxes.ItemTypes.at(item);
        if (type == HeifType("hvc1") || type == HeifType("av01")) {
            // The decoder sizes its frames by the stream's own header: it
            // may not claim more than the item's size (to its coding
            // blocks) nor than the budget.
            const auto [codedWidth, codedHeight] = HeifCodedSize(boxes, item);
            const TCodedSize coded{codedWidth, codedHeight};
            constexpr uint64_t kBlock = 128;
            // The item's sides are rounded up to whole blocks of 128: for a width of 1000 the
            // stream may announce up to 1024, and 1025 is refused.
            if (ispe && (coded.Width > (uint64_t{ispe->Width} + kBlock - 1) / kBlock * kBlock ||
                         coded.Height > (uint64_t{ispe->Height} + kBlock - 1) / kBlock * kBlock))
                Refuse(format, "le flux de l'élément " + Item(item) + " annonce " + std::to_string(coded.Width) + " x " +
                                   std::to_string(coded.Height) + " pixels pour une image de " +
                                   std::to_string(ispe->Width) + " x " + std::to_string(ispe->Height));
            CheckPixels(budget, coded.Width, coded.Height);
        }
        if (type != HeifType("grid") && type != HeifType("iovl")) continue;
        // The tiles are decoded whole before they are placed.
        uint64_t tiles = 0;
        uint32_t tileWidth = 0, tileHeight = 0;
        auto it = boxes.Derived.find(item);
        if (it != boxes.Derived.end())
            for (uint32_t tile : it->second)
                if (const auto* ispe = boxes.Property(tile, HeifType("ispe"))) {
                    tileWidth = std::max(tileWidth, ispe->Width);
                    tileHeight = std::max(tileHeight, ispe->Height);
                    // A tile named several times is counted each time. On overflow the sum stays
                    // at the maximum, which cannot pass as a small total.
                    tiles = CheckedAdd(tiles, uint64_t{ispe->Width} * ispe->Height).value_or(UINT64_MAX);
                }
        const auto data = boxes.ItemData(item);
        if (!data.empty()) {
            TByteReader r(data, TByteOrder::boBigEndian);
            uint64_t width = 0, height = 0;
            try {
                const bool wide = (r.U8(1) & 1) != 0;
                // A grid has version, flags, rows and columns before its size; an overlay has
                // version, flags and 8 bytes of background colour. Bit 0 of the flags selects
                // 32-bit sides.
                const size_t at = type == HeifType("grid") ? 4 : 2 + 8;
                width = wide ? r.U32(at) : r.U16(at);
                height = wide ? r.U32(at + 4) : r.U16(at + 2);
            } catch (const TByteRangeError&) {
                Refuse(format, "description de grille endommagée");
            }
            // A grid's tiles cover its picture: a larger one is only a claim.
            if (type == HeifType("grid") && tileWidth > 0) {
                // Rows and columns are stored minus one. Bytes 1 and 2 mean 2 rows of 3 columns,
                // so tiles of 512 x 512 cover at most 1536 x 1024. Both bytes exist, since the
                // size after them has been read.
                const uint64_t rows = uint64_t{data[2]} + 1, columns = uint64_t{data[3]} + 1;
                if (width > columns * tileWidth || height > rows * tileHeight)
                    Refuse(format, "grille de " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels plus grande que ses tuiles");
            }
            CheckPixels(budget, width, height);
        }
        if (tiles > budget.maxPixels)
            throw EPictureTooLarge(FormatMessage(msg::TooManyPixels, {std::to_string(tiles), std::to_string(budget.maxPixels)}));
        // Four bytes for each pixel of the tiles, whose total must fit in addition to the separate
        // checks on each picture.
        budget.CheckBytes(tiles * 4);
    }
}
