#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// WebP files written byte by byte: one-colour lossless pictures, whose
// coded data is a few bytes whatever their size (every code of the
// bitstream has one symbol, so no pixel takes a bit), still or as frames
// of an animation.
namespace webp {

inline void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
inline void Put24(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 3; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A VP8L bitstream of w x h pixels of colour 0xAARRGGBB.
inline std::vector<uint8_t> Lossless(int w, int h, uint32_t argb, bool alpha) {
    std::vector<uint8_t> out{0x2f};
    uint64_t bits = 0;
    int n = 0;
    auto put = [&](uint32_t value, int count) {
        bits |= static_cast<uint64_t>(value & ((1u << count) - 1)) << n;
        n += count;
        while (n >= 8) out.push_back(static_cast<uint8_t>(bits)), bits >>= 8, n -= 8;
    };
    put(static_cast<uint32_t>(w - 1), 14), put(static_cast<uint32_t>(h - 1), 14), put(alpha, 1), put(0, 3);
    put(0, 1), put(0, 1), put(0, 1);  // no transform, no colour cache, one group of codes
    // Green, red, blue, alpha: a simple code of one 8-bit symbol each; then
    // the distance code, one 1-bit symbol.
    for (int shift : {8, 16, 0, 24}) put(1, 1), put(0, 1), put(1, 1), put((argb >> shift) & 0xFF, 8);
    put(1, 1), put(0, 1), put(0, 1), put(0, 1);
    if (n) out.push_back(static_cast<uint8_t>(bits));
    return out;
}

inline void Chunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& data) {
    v.insert(v.end(), tag, tag + 4);
    Put32(v, static_cast<uint32_t>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    if (data.size() % 2) v.push_back(0);
}

inline std::vector<uint8_t> Riff(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> v{'R', 'I', 'F', 'F'};
    Put32(v, static_cast<uint32_t>(body.size() + 4));
    v.insert(v.end(), {'W', 'E', 'B', 'P'});
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

inline std::vector<uint8_t> Still(int w, int h, uint32_t argb, bool alpha = false) {
    std::vector<uint8_t> body;
    Chunk(body, "VP8L", Lossless(w, h, argb, alpha));
    return Riff(body);
}

struct Frame {
    int x = 0, y = 0, w = 1, h = 1;  // x and y even
    uint32_t argb = 0xFF000000;
    bool alpha = false;
    int durationMs = 100;
    bool blend = true;
    bool dispose = false;  // to the background once shown
};

inline std::vector<uint8_t> Animation(int canvasW, int canvasH, const std::vector<Frame>& frames) {
    std::vector<uint8_t> body, vp8x{0x02, 0, 0, 0}, anim;
    for (const Frame& f : frames)
        if (f.alpha) vp8x[0] |= 0x10;
    Put24(vp8x, static_cast<uint32_t>(canvasW - 1)), Put24(vp8x, static_cast<uint32_t>(canvasH - 1));
    Chunk(body, "VP8X", vp8x);
    Put32(anim, 0xFFFFFFFF), anim.push_back(0), anim.push_back(0);
    Chunk(body, "ANIM", anim);
    for (const Frame& f : frames) {
        std::vector<uint8_t> anmf;
        Put24(anmf, static_cast<uint32_t>(f.x / 2)), Put24(anmf, static_cast<uint32_t>(f.y / 2));
        Put24(anmf, static_cast<uint32_t>(f.w - 1)), Put24(anmf, static_cast<uint32_t>(f.h - 1));
        Put24(anmf, static_cast<uint32_t>(f.durationMs));
        anmf.push_back(static_cast<uint8_t>((f.blend ? 0 : 2) | (f.dispose ? 1 : 0)));
        Chunk(anmf, "VP8L", Lossless(f.w, f.h, f.argb, f.alpha));
        Chunk(body, "ANMF", anmf);
    }
    return Riff(body);
}

}  // namespace webp

}  // namespace testing_support
