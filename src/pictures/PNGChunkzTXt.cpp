#include "pictures/PNGChunkzTXt.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "pictures/PNGObject.h"

namespace {
// No text a person reads needs more; a small chunk that inflates past this is
// treated like damaged data.
constexpr size_t kMaxText = size_t{16} << 20;

bool InflateText(const uint8_t* data, size_t size, size_t limit, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t buf[16384];
    bool ok = false;
    for (;;) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int r = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof buf - z.avail_out;
        if (out.size() + got > limit) break;
        out.append(reinterpret_cast<const char*>(buf), got);
        if (r == Z_STREAM_END) {
            ok = true;
            break;
        }
        if (r != Z_OK) break;  // includes running out of input
    }
    inflateEnd(&z);
    return ok;
}
}  // namespace

bool TChunkzTXt::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    SplitKeyword();
    if (data_.size() <= 3) return true;
    auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
    size_t start = static_cast<size_t>(zero - data_.begin()) + 2;  // past the zero and the method byte
    Text.clear();
    if (start >= data_.size()) return true;
    std::string text;
    size_t limit = std::min<uint64_t>(kMaxText, Owner().Budget().maxBytes);
    if (InflateText(data_.data() + start, data_.size() - start, limit, text)) Text = std::move(text);
    return true;
}
