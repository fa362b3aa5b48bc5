#pragma once
// Hostile HEIF and AVIF structures around one real coded tile (the 40 x 30
// grey AVIF of tests/data): derivations from items that are not listed,
// loops, deep chains, and grids claiming far more than their tiles.
#include <string>
#include <utility>
#include <vector>

#include "pictures/HEIFBoxes.h"
#include "support/HeifBuilder.h"
#include "support/TestSupport.h"

namespace testing_support {

// The coded tile of tests/data/avif/grey.avif as an item: its data, its
// size and its codec configuration.
inline THeifItem GreyAvifTile(uint16_t id, bool listed = true) {
    static const TBytes file = ReadFileBytes(DataPath("avif/grey.avif"));
    const THeifBoxes boxes = ReadHeifBoxes(file, "AVIF");
    THeifItem tile{id, "av01", {}, {}, listed};
    const auto data = boxes.ItemData(boxes.Primary);
    tile.Data.assign(data.begin(), data.end());
    for (uint16_t index : boxes.Associations.at(boxes.Primary)) {
        const auto& p = boxes.Properties.at(index - 1);
        std::string type;
        for (int s = 24; s >= 0; s -= 8) type += static_cast<char>(p.Type >> s);
        tile.Properties.push_back(Box(type, TBytes(p.Payload.begin(), p.Payload.end())));
    }
    return tile;
}

inline THeifItem Derived(uint16_t id, const char* type, uint32_t width, uint32_t height, TBytes data = {}) {
    return {id, type, std::move(data), {Ispe(width, height)}, true};
}

struct THeifCase {
    std::string Name;
    TBytes File;
    std::string Expected;  // a part of the message; empty when it must read
};

inline std::vector<THeifCase> HeifCases() {
    std::vector<THeifCase> cases;
    // Sound structures around the tile, which must still read.
    cases.push_back({"tile", HeifFile("avif", 1, {GreyAvifTile(1)}, {}), ""});
    cases.push_back({"identity of the tile", HeifFile("avif", 1, {Derived(1, "iden", 40, 30), GreyAvifTile(2)}, {{1, {2}}}), ""});
    cases.push_back({"grid of one tile",
                     HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 40, 30)), GreyAvifTile(2)}, {{1, {2}}}),
                     ""});
    // The identity derives from an item that has no infe entry, while
    // another item holds the real tile.
    cases.push_back({"identity of an unlisted item",
                     HeifFile("avif", 1, {Derived(1, "iden", 40, 30), GreyAvifTile(2, false), GreyAvifTile(3)}, {{1, {2}}}),
                     "absent de la liste"});
    cases.push_back({"grid of an unlisted tile",
                     HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 40, 30)), GreyAvifTile(2, false), GreyAvifTile(3)},
                              {{1, {2}}}),
                     "absent de la liste"});
    cases.push_back({"heic identity of an unlisted item",
                     HeifFile("heic", 1, {Derived(1, "iden", 40, 30), GreyAvifTile(2, false)}, {{1, {2}}}), "absent de la liste"});
    {
        THeifItem other = GreyAvifTile(2);
        other.Type = "\x06v01";
        cases.push_back({"identity of an item of no known kind",
                         HeifFile("avif", 1, {Derived(1, "iden", 40, 30), other, GreyAvifTile(3)}, {{1, {2}}}), "pas une image"});
    }
    cases.push_back({"unlisted primary", HeifFile("avif", 1, {[] { auto t = GreyAvifTile(1); t.Listed = false; return t; }(), GreyAvifTile(2)}, {}),
                     "n'est pas dans la liste"});
    // The alpha plane of the primary picture is decoded with it.
    {
        THeifItem alpha = Derived(2, "iden", 40, 30);
        alpha.Properties.push_back(AlphaAux());
        cases.push_back({"alpha identity of an unlisted item",
                         HeifFile("avif", 1, {GreyAvifTile(1), alpha, GreyAvifTile(3, false)}, {{2, {3}}}, {{2, {1}}}),
                         "absent de la liste"});
    }
    // Loops: an identity of itself, two derived items of each other, and a
    // loop further down the chain.
    cases.push_back({"self loop", HeifFile("avif", 1, {Derived(1, "iden", 40, 30), GreyAvifTile(2)}, {{1, {1}}}), "revient"});
    cases.push_back({"grid and identity of each other",
                     HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 40, 30)), Derived(2, "iden", 40, 30), GreyAvifTile(3)},
                              {{1, {2}}, {2, {1}}}),
                     "revient"});
    cases.push_back({"loop down the chain",
                     HeifFile("avif", 1, {Derived(1, "iden", 40, 30), Derived(2, "iden", 40, 30), Derived(3, "iden", 40, 30), GreyAvifTile(4)},
                              {{1, {2}}, {2, {3}}, {3, {2}}}),
                     "revient"});
    {
        std::vector<THeifItem> items;
        std::vector<THeifReference> refs;
        for (uint16_t i = 1; i <= 40; ++i) {
            items.push_back(Derived(i, "iden", 40, 30));
            refs.push_back({i, {static_cast<uint16_t>(i + 1)}});
        }
        items.push_back(GreyAvifTile(41));
        cases.push_back({"forty identities deep", HeifFile("avif", 1, items, refs), "trop profonde"});
    }
    // Grids that claim more than their tiles and the budget.
    cases.push_back({"grid of 65535 squared over one tile",
                     HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 65535, 65535)), GreyAvifTile(2)}, {{1, {2}}}),
                     "plus grande que ses tuiles"});
    cases.push_back({"heic grid of 65535 squared",
                     HeifFile("heic", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 65535, 65535)), GreyAvifTile(2)}, {{1, {2}}}),
                     "plus grande que ses tuiles"});
    cases.push_back({"grid of 4096 squared over one tile",
                     HeifFile("avif", 1, {Derived(1, "grid", 64, 64, GridData(1, 1, 4096, 4096)), GreyAvifTile(2)}, {{1, {2}}}),
                     "plus grande que ses tuiles"});
    {
        // 255 x 255 references to one tile that claims 8192 squared: each
        // claim fits the budget alone, their total does not.
        THeifItem tile = GreyAvifTile(2);
        for (auto& p : tile.Properties)
            if (std::string(p.begin() + 4, p.begin() + 8) == "ispe") p = Ispe(8192, 8192);
        THeifReference ref{1, std::vector<uint16_t>(255 * 255, 2)};
        cases.push_back({"grid of 65025 claimed tiles",
                         HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(255, 255, 40, 30)), tile}, {ref}),
                         "Image trop grande"});
    }
    // Streams whose own headers announce far more than their items' size.
    {
        THeifItem tile = GreyAvifTile(1);
        for (auto& p : tile.Properties)
            if (std::string(p.begin() + 4, p.begin() + 8) == "av1C") p = Av1Config(16384, 16384);
        cases.push_back({"AV1 sequence header of 16384 squared", HeifFile("avif", 1, {tile}, {}), "annonce 16384 x 16384"});
    }
    cases.push_back({"HEVC parameter set of 16384 squared",
                     HeifFile("heic", 1, {THeifItem{1, "hvc1", TBytes(64, 0x26), {HevcConfig(16384, 16384), Ispe(64, 64)}, true}}, {}),
                     "annonce 16384 x 16384"});
    cases.push_back({"HEVC parameter set of 65536 squared under a grid",
                     HeifFile("heic", 1, {Derived(1, "grid", 64, 64, GridData(1, 1, 64, 64)),
                                          THeifItem{2, "hvc1", TBytes(64, 0x26), {HevcConfig(65536, 65536), Ispe(64, 64)}, true}},
                              {{1, {2}}}),
                     "annonce 65536 x 65536"});
    // Within the budget, beyond the side the library itself accepts.
    cases.push_back({"identity 40000 pixels wide",
                     HeifFile("avif", 1, {Derived(1, "iden", 40000, 8), GreyAvifTile(2)}, {{1, {2}}}), "32768x32768"});
    cases.push_back({"wide grid within the budget",
                     HeifFile("avif", 1, {Derived(1, "grid", 40, 30, GridData(1, 1, 200000, 30)), GreyAvifTile(2)}, {{1, {2}}}),
                     "plus grande que ses tuiles"});
    return cases;
}

}  // namespace testing_support
