#include "pictures/SGIGraphic.h"

#include "pictures/GreyPalette.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "pictures/SGIRLE.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

constexpr int kMagic = 474;
// Pictures up to this size are allocated whatever the data holds.
constexpr uint64_t kSmallPicture = uint64_t{1} << 16;
// A run of 127 samples takes 2 bytes (4 for 2-byte samples): at most 64 : 1.
constexpr uint64_t kLargestRunExpansion = 64;

// `entries` big-endian words of a row table (starts or lengths) from `at`;
// what the file does not hold reads as zero.
std::vector<uint32_t> ReadRowTable(TStream& stream, int64_t at, size_t entries) {
    std::vector<uint8_t> raw(entries * 4, 0);
    stream.Seek(at, TSeekOrigin::Beginning);
    stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
    std::vector<uint32_t> table(entries);
    const TByteReader r(raw, TByteOrder::boBigEndian);
    for (size_t i = 0; i < entries; ++i) table[i] = r.U32(4 * i);
    return table;
}

// One row of the picture from its channels' rows, each `width` samples:
// grey as it is, colour as blue, green, red (and alpha).
void InterleaveRow(const uint8_t* chan, int channels, size_t width, uint8_t* d) {
    if (channels == 1) {
        std::memcpy(d, chan, width);
        return;
    }
    const uint8_t* r = chan;
    const uint8_t* g = r + width;
    const uint8_t* b = g + width;
    if (channels == 3) {
        for (size_t x = 0; x < width; ++x, d += 3) d[0] = b[x], d[1] = g[x], d[2] = r[x];
    } else {
        const uint8_t* a = b + width;
        for (size_t x = 0; x < width; ++x, d += 4) d[0] = b[x], d[1] = g[x], d[2] = r[x], d[3] = a[x];
    }
}

}  // namespace

TSGIHeader ReadSGIHeader(const TByteReader& r) {
    TSGIHeader h;
    h.magic = r.U16(0);
    h.rle = r.U8(2) == 1;
    h.bytesPerSample = r.U8(3);
    h.width = r.U16(6);
    h.height = r.U16(8);
    h.channels = r.U16(10);
    return h;
}

THeaderVerdict CheckSGIHeader(const TSGIHeader& h, uint64_t dataBytes) {
    if (h.magic != kMagic) return THeaderVerdict::Invalid(msg::sgi::NotSgi);
    // Only one- and two-byte samples exist; anything else cannot be sized.
    if (h.bytesPerSample != 1 && h.bytesPerSample != 2) return THeaderVerdict::Invalid(msg::sgi::NotSgi);
    const uint64_t pictureBytes = uint64_t(h.width) * uint64_t(h.height) * uint64_t(h.Shown());
    if (!h.rle && !DataCanFill(dataBytes, pictureBytes, 1)) return THeaderVerdict::Truncated();
    if (h.rle && pictureBytes > kSmallPicture) {
        const uint64_t tableBytes = uint64_t{8} * uint64_t(h.height) * uint64_t(h.channels);
        const uint64_t rowBytes = uint64_t(h.width) * uint64_t(h.Shown()) * uint64_t(h.bytesPerSample);
        if (dataBytes < tableBytes || !DataCanFill(dataBytes - tableBytes, rowBytes, kLargestRunExpansion))
            return THeaderVerdict::Truncated();
    }
    return {};
}

void TSGIGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    const int64_t base = stream.Position();

    uint8_t header[kSGIHeaderSize] = {};
    stream.Read(header, kSGIHeaderSize);
    const TSGIHeader h = ReadSGIHeader(TByteReader(header, TByteOrder::boBigEndian));
    const uint64_t dataBytes = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - base - kSGIHeaderSize, 0));
    const THeaderVerdict verdict = CheckSGIHeader(h, dataBytes);
    if (verdict.Kind() == THeaderVerdict::vkInvalid) verdict.ThrowIfRefused();
    const int channels = h.Shown();
    const TPixelFormat pf = channels == 3 ? pf24bit : channels == 4 ? pf32bit : pf8bit;
    SetPixelFormat(pf);
    if (pf == pf8bit) SetPalette(GreyRamp256());
    if (h.width == 0 || h.height == 0) {
        SetSize(h.width, h.height);
        return;
    }
    Budget().CheckImage(h.width, h.height, BitsPerPixel(pf));
    // A few bytes claiming a huge picture do not cost its memory.
    verdict.ThrowIfRefused();
    SetSize(h.width, h.height);
    DecodeRows(stream, base, h);
    Changed();
}

// The rows of one load: a channel row's buffers, and the row tables of a
// run-length file.
struct TSGIGraphic::TRowReader {
    TRowReader(TStream& s, int64_t b, const TSGIHeader& header)
        : stream(s), base(b), h(header), width(static_cast<size_t>(header.width)),
          // Channels the file holds (a zsize of 0 holds none; missing rows stay black).
          fileChannels(std::min(header.Shown(), header.channels)),
          chan(width * static_cast<size_t>(header.Shown())),
          packed(width * static_cast<size_t>(header.bytesPerSample) * 3), decoder(header.bytesPerSample) {
        // Row tables: only the entries of the channels shown are kept; the
        // length table starts after the start entries of every channel of the file.
        const size_t entries = static_cast<size_t>(h.height) * static_cast<size_t>(fileChannels);
        starts.assign(entries, 0);
        lengths.assign(entries, 0);
        if (h.rle && entries > 0) {
            starts = ReadRowTable(stream, base + kSGIHeaderSize, entries);
            lengths = ReadRowTable(stream, base + kSGIHeaderSize + int64_t{4} * h.height * h.channels, entries);
        }
    }

    // File row y (bottom first) of every channel the file holds, into chan.
    void Read(int y) {
        for (int c = 0; c < fileChannels; ++c) {
            uint8_t* out = chan.data() + static_cast<size_t>(c) * width;
            std::memset(out, 0, width);
            if (h.rle) ReadRunLength(c, y, out);
            else ReadRaw(c, y, out);
        }
    }

    void ReadRunLength(int c, int y, uint8_t* out) {
        const size_t idx = static_cast<size_t>(c) * static_cast<size_t>(h.height) + static_cast<size_t>(y);
        // A length beyond the packed-row buffer belongs to a damaged file:
        // what fits is decoded, the rest of the row stays black.
        const int64_t want =
            std::min<int64_t>(int64_t{lengths[idx]} * h.bytesPerSample, static_cast<int64_t>(packed.size()));
        stream.Seek(base + int64_t{starts[idx]}, TSeekOrigin::Beginning);
        const int64_t got = want > 0 ? stream.Read(packed.data(), want) : 0;
        const uint8_t* src = packed.data();
        decoder.Decode(src, out, got, h.width);
    }

    void ReadRaw(int c, int y, uint8_t* out) {
        const int64_t rawRow = int64_t{h.width} * h.bytesPerSample;
        stream.Seek(base + kSGIHeaderSize + (int64_t{c} * h.height + y) * rawRow, TSeekOrigin::Beginning);
        if (h.bytesPerSample == 1) {
            stream.Read(out, h.width);
            return;
        }
        // Big-endian two-byte samples keep their high byte.
        const int64_t got = stream.Read(packed.data(), rawRow);
        const size_t n = static_cast<size_t>(got / 2);
        for (size_t x = 0; x < n; ++x) out[x] = packed[2 * x];
    }

    TStream& stream;
    const int64_t base;
    const TSGIHeader& h;
    const size_t width;
    const int fileChannels;
    std::vector<uint8_t> chan, packed;
    std::vector<uint32_t> starts, lengths;
    TSGIRLE decoder;
};

void TSGIGraphic::DecodeRows(TStream& stream, int64_t base, const TSGIHeader& h) {
    Budget().CheckBytes(*CheckedProduct({h.width, h.Shown()}) + *CheckedProduct({h.width, h.bytesPerSample, 3}));
    TRowReader rows(stream, base, h);
    for (int y = 0; y < h.height; ++y) {
        rows.Read(y);
        if (y % 64 == 0) Budget().CheckStop();
        InterleaveRow(rows.chan.data(), h.Shown(), rows.width, ScanLine(h.height - 1 - y).data());
    }
}
