#include "pictures/RLAGraphic.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/RLADecoder.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

constexpr size_t kChanBitsOffset = 658;
constexpr size_t kMatteBitsOffset = 662;
// A run gives at most 128 samples for 2 bytes.
constexpr uint64_t kLargestRunExpansion = 64;
// A channel's packed length is a 16-bit word.
constexpr size_t kLargestPackedChannel = 65535;

// Channels deeper than 8 bits hold big-endian words once unpacked; the
// picture keeps their high byte.
int BytesPerSample(int bits) { return bits > 8 && bits <= 16 ? 2 : 1; }

// The buffers of one row: each channel's packed data, its samples once
// unpacked (two bytes a sample at most), and the shown channels' rows.
struct TRowBuffers {
    explicit TRowBuffers(size_t width, int planes)
        : packed(kLargestPackedChannel), unpacked(width * 2), rows(width * static_cast<size_t>(planes)) {}
    std::vector<uint8_t> packed, unpacked, rows;
};

// Reads one channel's packed bytes from the stream into b.packed; returns
// their count.
int64_t ReadPackedChannel(TStream& stream, TRowBuffers& b) {
    uint8_t lenBytes[2];
    stream.ReadBuffer(lenBytes, 2);
    const int64_t n = (lenBytes[0] << 8) | lenBytes[1];
    stream.ReadBuffer(b.packed.data(), n);
    return n;
}

// One row's channels, unpacked into b.rows: red, green, blue, then the
// matte, which follows a fourth colour channel when the file has one.
void ReadRowChannels(TStream& stream, const TRLAHeader& h, size_t width, TRowBuffers& b) {
    TRLADecoder decoder;
    for (int c = 0; c < h.Planes(); ++c) {
        for (int skip = c == 3 ? h.colourChannels - 3 : 0; skip > 0; --skip) ReadPackedChannel(stream, b);
        const int64_t n = ReadPackedChannel(stream, b);
        const int bps = BytesPerSample(c < 3 ? h.colourBits : h.matteBits);
        std::memset(b.unpacked.data(), 0, b.unpacked.size());
        const uint8_t* src = b.packed.data();
        decoder.Decode(src, b.unpacked.data(), n, static_cast<int64_t>(width) * bps);
        uint8_t* out = b.rows.data() + static_cast<size_t>(c) * width;
        if (bps == 1) {
            std::memcpy(out, b.unpacked.data(), width);
        } else {
            for (size_t x = 0; x < width; ++x) out[x] = b.unpacked[2 * x];
        }
    }
}

// The channel rows interleaved as blue, green, red (and alpha).
void InterleaveRow(const uint8_t* r, size_t w, bool matte, uint8_t* d) {
    const uint8_t* g = r + w;
    const uint8_t* b = g + w;
    if (!matte) {
        for (size_t x = 0; x < w; ++x, d += 3) d[0] = b[x], d[1] = g[x], d[2] = r[x];
    } else {
        const uint8_t* a = b + w;
        for (size_t x = 0; x < w; ++x, d += 4) d[0] = b[x], d[1] = g[x], d[2] = r[x], d[3] = a[x];
    }
}

}  // namespace

int TRLAHeader::Height() const { return std::abs(bottom - top) + 1; }

TRLAHeader ReadRLAHeader(const TByteReader& r) {
    TRLAHeader h;
    h.left = r.S16(8);
    h.right = r.S16(10);
    h.bottom = r.S16(12);
    h.top = r.S16(14);
    h.colourChannels = r.S16(20);
    h.matteChannels = r.S16(22);
    h.colourBits = r.S16(kChanBitsOffset);
    h.matteBits = r.S16(kMatteBitsOffset);
    return h;
}

THeaderVerdict CheckRLAHeader(const TRLAHeader& h, uint64_t dataBytes) {
    if (h.colourChannels != 3 && h.colourChannels != 4) return THeaderVerdict::Invalid(msg::rla::NotRgb);
    if (h.Width() <= 0 || h.Height() <= 0) return {};
    // One offset per row, then at least one row: rows may share their data.
    const uint64_t tableBytes = uint64_t{4} * uint64_t(h.Height());
    const uint64_t rowBytes = uint64_t(h.Width()) * uint64_t(h.Planes());
    if (dataBytes < tableBytes || !DataCanFill(dataBytes - tableBytes, rowBytes, kLargestRunExpansion))
        return THeaderVerdict::Truncated();
    return {};
}

void TRLAGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    const int64_t base = stream.Position();

    uint8_t header[kRLAHeaderSize];
    stream.ReadBuffer(header, kRLAHeaderSize);
    const TRLAHeader h = ReadRLAHeader(TByteReader(header, TByteOrder::boBigEndian));
    const THeaderVerdict verdict = CheckRLAHeader(h, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)));
    if (verdict.Kind() == THeaderVerdict::vkInvalid) verdict.ThrowIfRefused();
    SetPixelFormat(h.Matte() ? pf32bit : pf24bit);
    if (h.Width() <= 0 || h.Height() <= 0) {
        SetSize(h.Width(), h.Height());
        return;
    }
    // The budget has its say first; then a few bytes claiming a large
    // picture do not cost its memory.
    Budget().CheckImage(h.Width(), h.Height(), BitsPerPixel(PixelFormat()));
    verdict.ThrowIfRefused();
    SetSize(h.Width(), h.Height());
    DecodeRows(stream, base, h);
    Changed();
}

void TRLAGraphic::DecodeRows(TStream& stream, int64_t base, const TRLAHeader& h) {
    const int width = h.Width(), height = h.Height();
    const int64_t tableBytes = int64_t{4} * height;
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    stream.ReadBuffer(table.data(), tableBytes);
    const TByteReader offsets(table, TByteOrder::boBigEndian);

    Budget().CheckBytes(*CheckedProduct({width, h.Planes(), 2}) + kLargestPackedChannel);
    const size_t w = static_cast<size_t>(width);
    TRowBuffers buffers(w, h.Planes());
    for (int p = 0; p < height; ++p) {
        stream.Seek(base + int64_t{offsets.U32(4 * static_cast<size_t>(p))}, TSeekOrigin::Beginning);
        ReadRowChannels(stream, h, w, buffers);
        InterleaveRow(buffers.rows.data(), w, h.Matte(), ScanLine(h.BottomUp() ? height - 1 - p : p).data());
        if (p % 64 == 0) Budget().CheckStop();
    }
}
