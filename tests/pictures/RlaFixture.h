#pragma once
// Builds Wavefront RLA files for the reader's tests.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace rla_fixture {

using Bytes = std::vector<uint8_t>;

inline void PutBE16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

inline void AppendBE16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// Packs a channel row as literal runs of up to 128 bytes.
inline Bytes PackLiteral(const Bytes& row) {
    Bytes out;
    for (size_t i = 0; i < row.size(); i += 128) {
        const size_t n = std::min<size_t>(128, row.size() - i);
        out.push_back(static_cast<uint8_t>(256 - n));
        out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
    }
    return out;
}

// Packs with repeat runs for stretches of equal bytes, literals elsewhere.
inline Bytes PackRuns(const Bytes& row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t same = 1;
        while (i + same < row.size() && same < 128 && row[i + same] == row[i]) ++same;
        if (same >= 2) {
            out.push_back(static_cast<uint8_t>(same - 1));
            out.push_back(row[i]);
            i += same;
            continue;
        }
        size_t n = 1;
        while (i + n < row.size() && n < 128 && !(i + n + 1 < row.size() && row[i + n] == row[i + n + 1])) ++n;
        out.push_back(static_cast<uint8_t>(256 - n));
        out.insert(out.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
        i += n;
    }
    return out;
}

// An RLA file of width x height: pixel (x, file row p) has red x*16+p,
// green 100+p, blue 200-x and matte 7*x when matte is set.
struct RlaSpec {
    int width = 5;
    int height = 3;
    bool bottomUp = true;  // bottom < top
    bool matte = false;
    int channels = 3;
    int chanBits = 8;
    bool runs = true;  // repeat runs where bytes repeat, else literals only
};

inline int Red(int x, int p) { return (x * 16 + p) & 0xFF; }
inline int Green(int, int p) { return 100 + p; }
inline int Blue(int x, int) { return 200 - x; }
inline int Matte(int x, int) { return 7 * x; }

inline Bytes MakeRla(const RlaSpec& s) {
    Bytes f;
    f.reserve(1 << 16);
    f.resize(740, 0);
    const int left = 10, right = 10 + s.width - 1;
    const int bottom = s.bottomUp ? 0 : s.height - 1, top = s.bottomUp ? s.height - 1 : 0;
    for (size_t base : {size_t{0}, size_t{8}}) {
        PutBE16(f, base + 0, left);
        PutBE16(f, base + 2, right);
        PutBE16(f, base + 4, bottom);
        PutBE16(f, base + 6, top);
    }
    PutBE16(f, 20, s.channels);
    PutBE16(f, 22, s.matte ? 1 : 0);
    PutBE16(f, 26, 0xFFFE);  // revision
    PutBE16(f, 658, s.chanBits);
    PutBE16(f, 660, 0);
    PutBE16(f, 662, s.chanBits);
    const size_t table = f.size();
    f.insert(f.end(), 4 * static_cast<size_t>(s.height), uint8_t{0});
    for (int p = 0; p < s.height; ++p) {
        const uint32_t off = static_cast<uint32_t>(f.size());
        for (int i = 0; i < 4; ++i) f[table + 4 * static_cast<size_t>(p) + static_cast<size_t>(i)] = static_cast<uint8_t>(off >> (24 - 8 * i));
        const int planes = s.channels + (s.matte ? 1 : 0);
        for (int k = 0; k < planes; ++k) {
            // Colour channels beyond blue hold 0x33 and come before the matte.
            const int c = k < 3 ? k : k < s.channels ? -1 : 3;
            Bytes row;
            for (int x = 0; x < s.width; ++x) {
                const int v = c == 0 ? Red(x, p) : c == 1 ? Green(x, p) : c == 2 ? Blue(x, p) : c == 3 ? Matte(x, p) : 0x33;
                if (s.chanBits > 8) row.push_back(static_cast<uint8_t>(v)), row.push_back(0x5A);
                else row.push_back(static_cast<uint8_t>(v));
            }
            Bytes packed = s.runs ? PackRuns(row) : PackLiteral(row);
            AppendBE16(f, static_cast<int>(packed.size()));
            f.insert(f.end(), packed.begin(), packed.end());
        }
    }
    return f;
}

}  // namespace rla_fixture
