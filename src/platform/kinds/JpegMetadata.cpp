/*
 * Walks a JPEG stream's marker segments up to the first scan, picking out the Exif block and the
 * ICC profile chunks. Payloads are fetched by absolute position through a reader that checks their
 * size against the stream and the budget before allocating. A malformed segment ends the walk,
 * keeping what came before it. Reads move the stream's position and nothing restores it.
 */
#include "platform/kinds/JpegMetadata.h"

#include <cstring>
#include <map>

#include "platform/core/Stream.h"

namespace {

bool ReadAt(TStream& s, int64_t at, void* buf, int64_t n) {
    s.SetPosition(at);
    return s.Read(buf, n) == n;
}

}  // namespace

std::vector<uint8_t> ReadMetadataBlock(TStream& s, int64_t at, uint64_t n, const TDecodeBudget& budget) {
    // Size() >= n is tested first, so the subtraction in the last test cannot wrap below zero.
    if (n == 0 || n > kMaxMetadataBlock || at < 0 || static_cast<uint64_t>(s.Size()) < n ||
        static_cast<uint64_t>(at) > static_cast<uint64_t>(s.Size()) - n)
        return {};
    budget.CheckBytes(n);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    if (!ReadAt(s, at, b.data(), static_cast<int64_t>(n))) return {};
    return b;
}

TPictureMetadata ReadJpegMetadata(TStream& s, int64_t start, const TDecodeBudget& budget) {
    TPictureMetadata m;
    bool haveExif = false;
    std::map<int, std::vector<uint8_t>> chunks;
    int chunkCount = 0;
    bool chunksBad = false;
    int64_t at = start + 2;
    const int64_t size = s.Size();
    while (at + 4 <= size) {
        uint8_t h[4];
        if (!ReadAt(s, at, h, 4) || h[0] != 0xFF) break;
        if (h[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        const uint8_t marker = h[1];
        // These markers stand alone, without a length field to skip by.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;  // the coded data: no more headers
        const int64_t len = (int64_t{h[2]} << 8) | h[3];
        // The length counts its own two bytes but not the marker: with len 16, the payload is 14
        // bytes at at + 4 and the next marker is at at + 18.
        if (len < 2 || at + 2 + len > size) break;
        if (marker == 0xE1 && !haveExif && len >= 8) {
            auto seg = ReadMetadataBlock(s, at + 4, static_cast<uint64_t>(len - 2), budget);
            if (seg.size() >= 6 && std::memcmp(seg.data(), "Exif\0\0", 6) == 0) {
                haveExif = true;
                m.Exif = std::move(seg);
            }
        } else if (marker == 0xE2 && len >= 16 && !chunksBad) {
            auto seg = ReadMetadataBlock(s, at + 4, static_cast<uint64_t>(len - 2), budget);
            if (seg.size() >= 14 && std::memcmp(seg.data(), "ICC_PROFILE\0", 12) == 0) {
                const int seq = seg[12], count = seg[13];
                if (seq < 1 || count < 1 || seq > count || (chunkCount && count != chunkCount) || chunks.count(seq)) {
                    chunksBad = true;
                } else {
                    chunkCount = count;
                    chunks[seq].assign(seg.begin() + 14, seg.end());
                }
            }
        }
        at += 2 + len;
    }
    // Kept numbers are distinct and within 1..chunkCount, so an equal count means none is missing;
    // the map yields them in ascending order whatever their order in the file.
    if (!chunksBad && chunkCount > 0 && static_cast<int>(chunks.size()) == chunkCount) {
        for (auto& [seq, data] : chunks) m.IccProfile.insert(m.IccProfile.end(), data.begin(), data.end());
    }
    m.FromReader = true;
    return m;
}

