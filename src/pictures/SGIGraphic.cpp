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
#include "platform/core/Stream.h"

namespace {

constexpr const char* kNotSGI = "Not a valid sgi, bw or rgb(a) image.";
constexpr int64_t kHeaderSize = 512;
// Pictures up to this size are allocated whatever the data holds.
constexpr uint64_t kSmallPicture = uint64_t{1} << 16;

}  // namespace

void TSGIGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    const int64_t base = stream.Position();

    uint8_t header[kHeaderSize] = {};
    stream.Read(header, kHeaderSize);
    const TByteReader hr(header, TByteOrder::boBigEndian);
    if (hr.U16(0) != 474) throw Exception(kNotSGI);
    const bool rle = header[2] == 1;
    const int bpc = header[3];
    // Only one- and two-byte samples exist; anything else cannot be sized.
    if (bpc != 1 && bpc != 2) throw Exception(kNotSGI);
    const int xsize = hr.U16(6);
    const int ysize = hr.U16(8);
    const int zsize = hr.U16(10);

    TPixelFormat pf = pf8bit;
    int channels = 1;
    if (zsize == 3) pf = pf24bit, channels = 3;
    else if (zsize == 4) pf = pf32bit, channels = 4;
    SetPixelFormat(pf);
    if (pf == pf8bit) SetPalette(GreyRamp256());
    if (xsize == 0 || ysize == 0) {
        SetSize(xsize, ysize);
        return;
    }
    Budget().CheckImage(xsize, ysize, BitsPerPixel(pf));

    // Channels the file holds (a zsize of 0 holds none; missing rows stay black).
    const int fileChannels = std::min(channels, zsize);
    // A few bytes claiming a huge picture must not cost its memory. Raw rows
    // hold every sample, so the data must be there (a small cut file still
    // shows what it has). Run-length rows may share their data, but both
    // row tables must be in the file and one row of runs fit in what
    // follows them: a run of 127 samples takes 2 bytes (4 for 2-byte samples).
    const uint64_t pictureBytes = uint64_t(xsize) * uint64_t(ysize) * uint64_t(channels);
    const uint64_t dataBytes = static_cast<uint64_t>(std::max<int64_t>(stream.Size() - base - kHeaderSize, 0));
    if (!rle && !DataCanFill(dataBytes, pictureBytes, 1)) throw EReadError();
    if (rle && pictureBytes > kSmallPicture) {
        const uint64_t tableBytes = uint64_t{8} * uint64_t(ysize) * uint64_t(zsize);
        const uint64_t rowBytes = uint64_t(xsize) * uint64_t(channels) * uint64_t(bpc);
        if (dataBytes < tableBytes || !DataCanFill(dataBytes - tableBytes, rowBytes, 64)) throw EReadError();
    }
    SetSize(xsize, ysize);
    const size_t width = static_cast<size_t>(xsize);
    Budget().CheckBytes(*CheckedProduct({xsize, channels}) + *CheckedProduct({xsize, bpc, 3}));
    std::vector<uint8_t> chan(width * static_cast<size_t>(channels));
    std::vector<uint8_t> packed(width * static_cast<size_t>(bpc) * 3);

    // Row tables: only the entries of the channels shown are kept; the length
    // table starts after the start entries of every channel of the file.
    const size_t entries = static_cast<size_t>(ysize) * static_cast<size_t>(fileChannels);
    std::vector<uint32_t> starts(entries, 0), lengths(entries, 0);
    TSGIRLE decoder(bpc);
    if (rle && entries > 0) {
        std::vector<uint8_t> raw(entries * 4, 0);
        stream.Seek(base + kHeaderSize, TSeekOrigin::soBeginning);
        stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
        for (size_t i = 0; i < entries; ++i) starts[i] = TByteReader(raw, TByteOrder::boBigEndian).U32(4 * i);
        std::fill(raw.begin(), raw.end(), 0);
        const int64_t lengthTable = base + kHeaderSize + int64_t{4} * ysize * zsize;
        stream.Seek(lengthTable, TSeekOrigin::soBeginning);
        stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
        for (size_t i = 0; i < entries; ++i) lengths[i] = TByteReader(raw, TByteOrder::boBigEndian).U32(4 * i);
    }

    const int64_t rawRow = int64_t{xsize} * bpc;
    for (int y = 0; y < ysize; ++y) {
        for (int c = 0; c < fileChannels; ++c) {
            uint8_t* out = chan.data() + static_cast<size_t>(c) * width;
            std::memset(out, 0, width);
            const size_t idx = static_cast<size_t>(c) * static_cast<size_t>(ysize) + static_cast<size_t>(y);
            if (rle) {
                // A length beyond the packed-row buffer belongs to a damaged
                // file: what fits is decoded, the rest of the row stays black.
                const int64_t want = std::min<int64_t>(int64_t{lengths[idx]} * bpc, static_cast<int64_t>(packed.size()));
                stream.Seek(base + int64_t{starts[idx]}, TSeekOrigin::soBeginning);
                const int64_t got = want > 0 ? stream.Read(packed.data(), want) : 0;
                const uint8_t* src = packed.data();
                decoder.Decode(src, out, got, xsize);
            } else {
                const int64_t offset = base + kHeaderSize + (int64_t{c} * ysize + y) * rawRow;
                stream.Seek(offset, TSeekOrigin::soBeginning);
                if (bpc == 1) {
                    stream.Read(out, xsize);
                } else {
                    // Big-endian two-byte samples keep their high byte.
                    const int64_t got = stream.Read(packed.data(), rawRow);
                    const size_t n = static_cast<size_t>(got / 2);
                    for (size_t x = 0; x < n; ++x) out[x] = packed[2 * x];
                }
            }
        }
        auto line = ScanLine(ysize - 1 - y);
        if (channels == 1) {
            std::memcpy(line.data(), chan.data(), width);
        } else {
            const uint8_t* r = chan.data();
            const uint8_t* g = r + width;
            const uint8_t* b = g + width;
            uint8_t* d = line.data();
            if (channels == 3) {
                for (size_t x = 0; x < width; ++x, d += 3) d[0] = b[x], d[1] = g[x], d[2] = r[x];
            } else {
                const uint8_t* a = b + width;
                for (size_t x = 0; x < width; ++x, d += 4) d[0] = b[x], d[1] = g[x], d[2] = r[x], d[3] = a[x];
            }
        }
    }
    Changed();
}
