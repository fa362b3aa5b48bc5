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
    while (at + 8 <= bytes.size()) {
        uint64_t size = r.U32(at);
        const uint32_t type = r.U32(at + 4);
        size_t header = 8;
        if (size == 1) {
            size = uint64_t{r.U32(at + 8)} << 32 | r.U32(at + 12);
            header = 16;
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        if (type == HeifType("uuid")) header += 16;
        if (size < header || size > bytes.size() - at) throw TByteRangeError{};
        boxes.push_back({type, r.Bytes(at + header, static_cast<size_t>(size) - header)});
        at += static_cast<size_t>(size);
    }
    return boxes;
}

uint64_t Sized(const TByteReader& r, size_t& at, int size) {
    uint64_t v = 0;
    if (size == 4) v = r.U32(at);
    else if (size == 8) v = uint64_t{r.U32(at)} << 32 | r.U32(at + 4);
    else if (size != 0) throw TByteRangeError{};
    at += static_cast<size_t>(size);
    return v;
}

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
    const size_t first = wide ? 8 : 6;
    uint32_t read = 0;
    for (const TBox& infe : Boxes(r.Bytes(first, p.size() - first))) {
        if (read++ == count) break;
        if (infe.Type != HeifType("infe")) continue;
        TByteReader e(infe.Payload, TByteOrder::boBigEndian);
        const int version = e.U8(0);
        size_t at = 4;
        const uint32_t id = ItemId(e, at, version >= 3);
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
        at += size == 1 ? 16 : 8;
        const uint32_t from = ItemId(r, at, wide);
        const uint16_t count = r.U16(at);
        at += 2;
        r.NeedItems(at, count, wide ? 4 : 2);
        auto& to = type == HeifType("dimg") ? out.Derived[from] : type == HeifType("auxl") ? out.Auxiliary[from]
                                                                                           : out.Other[from];
        for (uint16_t i = 0; i < count; ++i) to.push_back(ItemId(r, at, wide));
    }
}

void ReadIprp(THeifBoxes& out, std::span<const uint8_t> p) {
    for (const TBox& b : Boxes(p)) {
        if (b.Type == HeifType("ipco")) {
            for (const TBox& prop : Boxes(b.Payload)) {
                THeifBoxes::TProperty property{prop.Type, 0, 0, prop.Payload};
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
            e.NeedItems(8, entries, version < 1 ? 3 : 5);
            size_t at = 8;
            for (uint32_t i = 0; i < entries; ++i) {
                const uint32_t id = ItemId(e, at, version >= 1);
                const int count = e.U8(at++);
                auto& list = out.Associations[id];
                for (int k = 0; k < count; ++k) {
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
    const int offsetSize = r.U8(4) >> 4, lengthSize = r.U8(4) & 15;
    const int baseSize = r.U8(5) >> 4, indexSize = version >= 1 ? r.U8(5) & 15 : 0;
    size_t at = 6;
    const uint32_t items = version < 2 ? r.U16(at) : r.U32(at);
    at += version < 2 ? 2 : 4;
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
        r.NeedItems(at, extents, std::max<size_t>(1, static_cast<size_t>(offsetSize + lengthSize + indexSize)));
        for (uint16_t k = 0; k < extents; ++k) {
            (void)Sized(r, at, indexSize);
            THeifBoxes::TExtent x;
            x.Offset = Sized(r, at, offsetSize);
            x.Length = Sized(r, at, lengthSize);
            loc.Extents.push_back(x);
        }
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

std::string Item(uint32_t id) { return "n° " + std::to_string(id); }

[[noreturn]] void Refuse(const char* format, const std::string& why) { throw EInvalidGraphic(PhotoError(format, why)); }

void CheckPixels(const TDecodeBudget& budget, uint64_t width, uint64_t height) {
    if (width == 0 || height == 0) return;
    if (width <= uint64_t(TDecodeBudget::kMaxSide) && height <= uint64_t(TDecodeBudget::kMaxSide)) {
        budget.CheckImage(static_cast<int64_t>(width), static_cast<int64_t>(height), 32);
        return;
    }
    throw EPictureTooLarge(FormatMessage(msg::TooWide, {std::to_string(width), std::to_string(height)}));
}
}  // namespace

const THeifBoxes::TProperty* THeifBoxes::Property(uint32_t item, uint32_t type) const {
    auto it = Associations.find(item);
    if (it == Associations.end()) return nullptr;
    for (uint16_t index : it->second)
        if (index >= 1 && index <= Properties.size() && Properties[index - 1].Type == type) return &Properties[index - 1];
    return nullptr;
}

std::span<const uint8_t> THeifBoxes::ItemData(uint32_t item) const {
    auto it = Locations.find(item);
    if (it == Locations.end() || it->second.Extents.size() != 1) return {};
    const TLocation& loc = it->second;
    std::span<const uint8_t> from = loc.Construction == 0 ? File : loc.Construction == 1 ? Idat : std::span<const uint8_t>{};
    const auto start = CheckedAdd(loc.Base, loc.Extents[0].Offset);
    if (!start || *start > from.size()) return {};
    const uint64_t length = loc.Extents[0].Length ? loc.Extents[0].Length : from.size() - *start;
    if (length > from.size() - *start) return {};
    return from.subspan(static_cast<size_t>(*start), static_cast<size_t>(length));
}

THeifBoxes ReadHeifBoxes(std::span<const uint8_t> file, const char* format) {
    THeifBoxes out;
    out.File = file;
    try {
        for (const TBox& top : Boxes(file)) {
            if (top.Type != HeifType("meta")) continue;
            TByteReader m(top.Payload, TByteOrder::boBigEndian);
            std::set<uint32_t> seen;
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

void CheckHeifDerivation(const THeifBoxes& boxes, const TDecodeBudget& budget, const char* format) {
    if (!boxes.HasPrimary) return;  // the library says what is missing
    if (!boxes.ItemTypes.count(boxes.Primary))
        Refuse(format, "l'image principale " + Item(boxes.Primary) + " n'est pas dans la liste des éléments");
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
                if (onPath.count(source))
                    Refuse(format, "la dérivation de l'élément " + Item(item) + " revient à l'élément " + Item(source));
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
        if (const auto* ispe = boxes.Property(item, HeifType("ispe"))) CheckPixels(budget, ispe->Width, ispe->Height);
        const uint32_t type = boxes.ItemTypes.at(item);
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
                    tiles = CheckedAdd(tiles, uint64_t{ispe->Width} * ispe->Height).value_or(UINT64_MAX);
                }
        const auto data = boxes.ItemData(item);
        if (!data.empty()) {
            TByteReader r(data, TByteOrder::boBigEndian);
            uint64_t width = 0, height = 0;
            try {
                const bool wide = (r.U8(1) & 1) != 0;
                const size_t at = type == HeifType("grid") ? 4 : 2 + 8;
                width = wide ? r.U32(at) : r.U16(at);
                height = wide ? r.U32(at + 4) : r.U16(at + 2);
            } catch (const TByteRangeError&) {
                Refuse(format, "description de grille endommagée");
            }
            // A grid's tiles cover its picture: a larger one is only a claim.
            if (type == HeifType("grid") && tileWidth > 0) {
                const uint64_t rows = uint64_t{data[2]} + 1, columns = uint64_t{data[3]} + 1;
                if (width > columns * tileWidth || height > rows * tileHeight)
                    Refuse(format, "grille de " + std::to_string(width) + " x " + std::to_string(height) +
                                       " pixels plus grande que ses tuiles");
            }
            CheckPixels(budget, width, height);
        }
        if (tiles > budget.maxPixels)
            throw EPictureTooLarge(FormatMessage(msg::TooManyPixels, {std::to_string(tiles), std::to_string(budget.maxPixels)}));
        budget.CheckBytes(tiles * 4);
    }
}
