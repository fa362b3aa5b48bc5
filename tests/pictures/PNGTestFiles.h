#pragma once
// Builds small PNG files in memory for the reader's tests: any chunk, right or
// wrong, so every error path can be reached.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

inline void PutBE32(std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

inline std::vector<uint8_t> Chunk(const std::string& type, const std::vector<uint8_t>& data, bool goodCrc = true) {
    std::vector<uint8_t> c;
    PutBE32(c, static_cast<uint32_t>(data.size()));
    for (char ch : type) c.push_back(static_cast<uint8_t>(ch));
    c.insert(c.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null buffer would reset it
    PutBE32(c, static_cast<uint32_t>(goodCrc ? crc : crc ^ 1));
    return c;
}

inline std::vector<uint8_t> IHDRData(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0,
                                     int compression = 0) {
    std::vector<uint8_t> d;
    PutBE32(d, w);
    PutBE32(d, h);
    d.push_back(static_cast<uint8_t>(depth));
    d.push_back(static_cast<uint8_t>(colorType));
    d.push_back(static_cast<uint8_t>(compression));
    d.push_back(0);
    d.push_back(static_cast<uint8_t>(interlace));
    return d;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(n);
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
    out.resize(n);
    return out;
}

inline const std::vector<uint8_t> kSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// A whole file: signature, chunks in order.
inline std::vector<uint8_t> File(const std::vector<std::vector<uint8_t>>& chunks) {
    std::vector<uint8_t> f = kSignature;
    for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
    return f;
}

// The usual picture: header, the extra chunks, one image data chunk of the
// raw rows (each with its filter byte), end.
inline std::vector<uint8_t> Simple(uint32_t w, uint32_t h, int depth, int colorType, const std::vector<uint8_t>& rawRows,
                                   const std::vector<std::vector<uint8_t>>& extra = {}, int interlace = 0) {
    std::vector<std::vector<uint8_t>> chunks = {Chunk("IHDR", IHDRData(w, h, depth, colorType, interlace))};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(Chunk("IDAT", Deflate(rawRows)));
    chunks.push_back(Chunk("IEND", {}));
    return File(chunks);
}

inline std::vector<uint8_t> BE16(std::initializer_list<int> values) {
    std::vector<uint8_t> d;
    for (int v : values) d.push_back(static_cast<uint8_t>(v >> 8)), d.push_back(static_cast<uint8_t>(v));
    return d;
}

}  // namespace pngtest
