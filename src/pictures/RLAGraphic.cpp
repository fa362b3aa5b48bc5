#include "pictures/RLAGraphic.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "pictures/RLADecoder.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {

constexpr const char* kNotRGB = "RLA: image must be RGB(A).";
constexpr int64_t kHeaderSize = 740;
constexpr size_t kChanBitsOffset = 658;
constexpr size_t kMatteBitsOffset = 662;

// Channels deeper than 8 bits hold big-endian words once unpacked; the
// picture keeps their high byte.
int BytesPerSample(int bits) { return bits > 8 && bits <= 16 ? 2 : 1; }

}  // namespace

void TRLAGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    const int64_t base = stream.Position();

    uint8_t header[kHeaderSize];
    stream.ReadBuffer(header, kHeaderSize);
    const TByteReader hr(header, TByteOrder::boBigEndian);
    const int left = hr.S16(8);
    const int right = hr.S16(10);
    const int bottom = hr.S16(12);
    const int top = hr.S16(14);
    const int colourChannels = hr.S16(20);
    const int matteChannels = hr.S16(22);
    if (colourChannels != 3 && colourChannels != 4) throw Exception(kNotRGB);
    const bool matte = matteChannels != 0;
    const int colourBytes = BytesPerSample(hr.S16(kChanBitsOffset));
    const int matteBytes = BytesPerSample(hr.S16(kMatteBitsOffset));

    const int width = right - left + 1;
    const int height = std::abs(bottom - top) + 1;
    SetPixelFormat(matte ? pf32bit : pf24bit);
    if (width <= 0 || height <= 0) {
        SetSize(width, height);
        return;
    }
    Budget().CheckImage(width, height, BitsPerPixel(PixelFormat()));

    // One offset per row, exact read: a table the stream cannot hold is a
    // read error before anything is allocated for it. Rows may share their
    // data, but one row at least must be there: a run gives at most 128
    // samples for 2 bytes.
    const int64_t tableBytes = int64_t{4} * height;
    const int planesShown = matte ? 4 : 3;
    if (stream.Remaining() < tableBytes ||
        !DataCanFill(static_cast<uint64_t>(stream.Remaining() - tableBytes), uint64_t(width) * uint64_t(planesShown), 64))
        throw EReadError();
    SetSize(width, height);
    std::vector<uint8_t> table(static_cast<size_t>(tableBytes));
    stream.ReadBuffer(table.data(), tableBytes);
    const TByteReader offsets(table, TByteOrder::boBigEndian);

    const size_t w = static_cast<size_t>(width);
    const int planes = matte ? 4 : 3;
    Budget().CheckBytes(*CheckedProduct({width, planes, 2}) + 65535);
    // Unpacked channel rows (two bytes a sample at most), and the packed data
    // of one channel, whose 16-bit length bounds it.
    std::vector<uint8_t> unpacked(w * 2);
    std::vector<uint8_t> rows(w * static_cast<size_t>(planes));
    std::vector<uint8_t> packed(65535);
    TRLADecoder decoder;
    const bool bottomUp = bottom < top;

    for (int p = 0; p < height; ++p) {
        stream.Seek(base + int64_t{offsets.U32(4 * static_cast<size_t>(p))}, TSeekOrigin::soBeginning);
        for (int c = 0; c < planes; ++c) {
            uint8_t lenBytes[2];
            // A fourth colour channel sits between blue and the matte: the
            // matte is the channel after it.
            for (int skip = c == 3 ? colourChannels - 3 : 0; skip > 0; --skip) {
                stream.ReadBuffer(lenBytes, 2);
                stream.ReadBuffer(packed.data(), (lenBytes[0] << 8) | lenBytes[1]);
            }
            stream.ReadBuffer(lenBytes, 2);
            const int64_t n = (lenBytes[0] << 8) | lenBytes[1];
            stream.ReadBuffer(packed.data(), n);
            const int bps = c < 3 ? colourBytes : matteBytes;
            std::memset(unpacked.data(), 0, unpacked.size());
            const uint8_t* src = packed.data();
            decoder.Decode(src, unpacked.data(), n, int64_t{width} * bps);
            uint8_t* out = rows.data() + static_cast<size_t>(c) * w;
            if (bps == 1) {
                std::memcpy(out, unpacked.data(), w);
            } else {
                for (size_t x = 0; x < w; ++x) out[x] = unpacked[2 * x];
            }
        }
        auto line = ScanLine(bottomUp ? height - 1 - p : p);
        const uint8_t* r = rows.data();
        const uint8_t* g = r + w;
        const uint8_t* b = g + w;
        uint8_t* d = line.data();
        if (!matte) {
            for (size_t x = 0; x < w; ++x, d += 3) d[0] = b[x], d[1] = g[x], d[2] = r[x];
        } else {
            const uint8_t* a = b + w;
            for (size_t x = 0; x < w; ++x, d += 4) d[0] = b[x], d[1] = g[x], d[2] = r[x], d[3] = a[x];
        }
    }
    Changed();
}
