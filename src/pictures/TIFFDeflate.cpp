/*
 * Inflates one zlib stream from memory into a caller's buffer, and bounds what a given packed
 * length could yield so that the buffer can be sized beforehand.
 */
#include "pictures/TIFFDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"

namespace {
constexpr uint64_t kLargestExpansion = 1032;
}  // namespace

uint64_t TTIFFDeflate::MaxUnpacked(uint64_t packedSize) {
    // Saturates instead of wrapping; the division leaves 255 over, so the 64 added below still
    // fits. Ten packed bytes give 10384.
    if (packedSize > UINT64_MAX / kLargestExpansion) return UINT64_MAX;
    return packedSize * kLargestExpansion + 64;
}

void TTIFFDeflate::Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) {
    // Cleared first, so an early return or a failed inflateInit does not leave the previous call's
    // count.
    produced_ = 0;
    if (packedSize <= 0 || unpackedSize <= 0) return;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
    const uint8_t* in = source;
    auto inLeft = static_cast<uint64_t>(packedSize);
    uint8_t* out = dest;
    auto outLeft = static_cast<uint64_t>(unpackedSize);
    int rc = Z_OK;
    // zlib counts in 32-bit units: large blocks go through in pieces.
    while (outLeft > 0) {
        // Refilled only once zlib has used up the last piece, since it advances next_in itself.
        if (z.avail_in == 0 && inLeft > 0) {
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = static_cast<uInt>(std::min<uint64_t>(inLeft, UINT_MAX));
            in += z.avail_in;
            inLeft -= z.avail_in;
        }
        z.next_out = out;
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(outLeft, UINT_MAX));
        const uInt before = z.avail_out;
        rc = inflate(&z, Z_NO_FLUSH);
        const uInt produced = before - z.avail_out;
        out += produced;
        outLeft -= produced;
        if (rc == Z_STREAM_END) break;
        // Without this exit, a stream cut short would loop forever making no progress.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && inLeft == 0) break;  // cut short
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
    }
    inflateEnd(&z);
    // Set before the throws below, so the count holds even for damaged data.
    produced_ = static_cast<uint64_t>(out - dest);
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) throw EInvalidGraphic(msg::tiff::DamagedDeflate);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
}
