#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct TDecodeBudget;

// What a HEIF or AVIF file's meta box says about its items, read with our
// own byte reader before the library sees the file: the items listed, the
// references between them, their properties and where their data lies.
// It lets the reader refuse a structure the library would trust blindly (a
// derivation from an item that does not exist, a loop, a grid far larger
// than its tiles) before anything is decoded.
struct THeifBoxes {
    struct TProperty {
        uint32_t Type = 0;
        uint32_t Width = 0, Height = 0;       // ispe
        std::span<const uint8_t> Payload;     // the property's bytes after its header
    };
    struct TExtent {
        uint64_t Offset = 0, Length = 0;
    };
    struct TLocation {
        int Construction = 0;  // 0 file offsets, 1 inside idat
        uint64_t Base = 0;
        std::vector<TExtent> Extents;
    };

    uint32_t Primary = 0;
    bool HasPrimary = false;
    std::map<uint32_t, uint32_t> ItemTypes;                      // item -> its four-character type
    std::map<uint32_t, std::vector<uint32_t>> Derived;           // item -> its 'dimg' sources, in order
    std::map<uint32_t, std::vector<uint32_t>> Auxiliary;         // item -> the items it is an 'auxl' of
    std::map<uint32_t, std::vector<uint32_t>> Other;             // other references
    std::map<uint32_t, std::vector<uint16_t>> Associations;      // item -> property indices (from 1)
    std::vector<TProperty> Properties;
    std::map<uint32_t, TLocation> Locations;
    std::span<const uint8_t> Idat;
    std::span<const uint8_t> File;

    // The ispe of an item, or nullptr.
    const TProperty* Property(uint32_t item, uint32_t type) const;
    // An item's data when it lies in the file in one piece (grid and
    // overlay descriptions, coded tiles); empty when it does not.
    std::span<const uint8_t> ItemData(uint32_t item) const;
};

constexpr uint32_t HeifType(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// Reads the boxes; throws EInvalidGraphic with a message under format's
// name when the meta box is damaged.
THeifBoxes ReadHeifBoxes(std::span<const uint8_t> file, const char* format);

// The largest picture a coded item's own stream headers announce (the
// HEVC sequence parameter sets, the AV1 sequence headers), 0 x 0 when they
// cannot be read.
std::pair<uint64_t, uint64_t> HeifCodedSize(const THeifBoxes& boxes, uint32_t item);

// Follows the primary item's derivation ('dimg' references) and throws
// EInvalidGraphic when it reaches an item that is not listed, comes back to
// an item already on its way, or goes deeper than 32 items; then checks the
// budget on the largest picture any item on the way claims (its ispe, a
// grid's output size, the total of a grid's tiles) and on the coded
// streams' own sizes, throwing EPictureTooLarge when it does not fit.
void CheckHeifDerivation(const THeifBoxes& boxes, const TDecodeBudget& budget, const char* format);
