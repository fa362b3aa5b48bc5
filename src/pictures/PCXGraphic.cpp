#include "pictures/PCXGraphic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/PCXRLE.h"
#include "platform/core/Beep.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

constexpr int kHeaderSize = 128;
constexpr int64_t kTrailingPaletteSize = 769;  // the marker 12 and 256 RGB entries

constexpr uint8_t kStandard16[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                        {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

std::vector<TPaletteEntry> Greys(int count, int step) {
    std::vector<TPaletteEntry> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto v = static_cast<uint8_t>(i * step);
        p[i] = {v, v, v};
    }
    return p;
}
}  // namespace

TPCXHeader ReadPCXHeader(std::span<const uint8_t, 128> bytes) {
    const TByteReader r(bytes);
    TPCXHeader h;
    h.manufacturer = r.U8(0);
    h.version = r.U8(1);
    h.encoded = r.U8(2) == 1;
    h.bits = r.U8(3);
    h.width = r.U16(8) - r.U16(4) + 1;
    h.height = r.U16(10) - r.U16(6) + 1;
    for (int i = 0; i < 16; ++i) h.palette16[i] = {r.U8(16 + 3 * i), r.U8(17 + 3 * i), r.U8(18 + 3 * i)};
    h.planes = r.U8(65);
    h.bytesPerLine = r.U16(66);
    h.greyInfo = r.U16(68) == 2;
    return h;
}

TPixelFormat PCXPixelFormat(const TPCXHeader& h) {
    if (h.bits == 1 && h.planes == 1) return pf1bit;
    if (h.bits == 1 && h.planes == 4) return pf4bit;
    if (h.bits == 8 && h.planes == 1) return pf8bit;
    if (h.bits == 8 && h.planes == 3) return pf24bit;
    return pfDevice;
}

THeaderVerdict CheckPCXHeader(const TPCXHeader& h, uint64_t dataBytes) {
    if (h.manufacturer != 10 && h.manufacturer != 205) return THeaderVerdict::Invalid(msg::pcx::NotPcx);
    if (PCXPixelFormat(h) == pfDevice) return THeaderVerdict::Invalid(msg::pcx::WrongPixelFormat);
    if (!PCXDataCanFill(h, dataBytes)) return THeaderVerdict::Truncated();
    return {};
}

bool PCXDataCanFill(const TPCXHeader& h, uint64_t dataBytes) {
    // A run-length pair gives at most 63 bytes; a file whose data could not
    // fill its rows even so is no cut picture but a false size.
    // The picture is as large as its width says, whatever the rows hold: a
    // short line length does not make a wide picture cheap.
    const uint64_t height = static_cast<uint64_t>(std::max(h.height, 0));
    const uint64_t rows = height * static_cast<uint64_t>(h.planes) * static_cast<uint64_t>(h.bytesPerLine);
    const TPixelFormat pf = PCXPixelFormat(h);
    const uint64_t picture = pf == pfDevice ? 0 : height * TBitmap::StrideFor(std::max(h.width, 0), pf);
    return DataCanFill(dataBytes, std::max(rows, picture), 64);
}

void TPCXGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }

    std::array<uint8_t, kHeaderSize> raw{};
    stream.Read(raw.data(), kHeaderSize);
    const int64_t streamSize = stream.Size();
    const int64_t afterHeader = stream.Position();
    const TPCXHeader h = ReadPCXHeader(raw);
    // The maker and layout first; the data, once the budget has had its say.
    if (const THeaderVerdict v = CheckPCXHeader(h, UINT64_MAX); v.Refused()) v.ThrowIfRefused();
    const TPixelFormat pf = PCXPixelFormat(h);
    SetPixelFormat(pf);

    // A file too small for a trailing palette after its header simply has none:
    // everything after the header is pixel data.
    const bool roomForTrailingPalette = streamSize - afterHeader >= kTrailingPaletteSize;
    if (pf != pf24bit) SetPalette(ReadPalette(stream, h, roomForTrailingPalette));

    int64_t dataSize = streamSize - afterHeader;
    if (pf == pf8bit && roomForTrailingPalette) dataSize -= kTrailingPaletteSize;
    if (dataSize < 0) dataSize = 0;
    // A right or bottom edge before the left or top one is an empty picture.
    Budget().CheckImage(std::max(h.width, 0), std::max(h.height, 0), BitsPerPixel(pf));
    CheckPCXHeader(h, static_cast<uint64_t>(dataSize)).ThrowIfRefused();
    SetSize(h.width, h.height);
    if (Width() == 0 || Height() == 0) return;
    DecodeRows(stream, h, dataSize);
}

std::vector<TPaletteEntry> TPCXGraphic::ReadPalette(TStream& stream, const TPCXHeader& h, bool roomForTrailingPalette) {
    const int64_t streamSize = stream.Size();
    const TPixelFormat pf = PCXPixelFormat(h);
    std::vector<TPaletteEntry> palette;
    if (h.version == 3 && pf != pf1bit) {
        for (auto& e : kStandard16) palette.push_back({e[0], e[1], e[2]});
    } else if (pf == pf1bit) {
        palette = {{0, 0, 0}, {255, 255, 255}};
    } else if (pf == pf4bit) {
        if (h.greyInfo) palette = Greys(16, 16);
        else palette.assign(std::begin(h.palette16), std::end(h.palette16));
    } else {
        bool found = false;
        if (roomForTrailingPalette) {
            const int64_t back = stream.Position();
            stream.Seek(streamSize - kTrailingPaletteSize, TSeekOrigin::Beginning);
            std::array<uint8_t, kTrailingPaletteSize> trailer{};
            if (stream.Read(trailer.data(), kTrailingPaletteSize) == kTrailingPaletteSize && trailer[0] == 12) {
                found = true;
                palette.resize(256);
                for (int i = 0; i < 256; ++i) palette[i] = {trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i]};
            }
            stream.Seek(back, TSeekOrigin::Beginning);
        }
        if (!found) {
            // No palette anywhere: unless the header says grey, the user is
            // warned, and the picture is shown in greys rather than in
            // undefined colours.
            if (!h.greyInfo) SystemBeep();
            palette = Greys(256, 1);
        }
    }
    return palette;
}

void TPCXGraphic::DecodeRows(TStream& stream, const TPCXHeader& h, int64_t dataSize) {
    const TPixelFormat pf = PCXPixelFormat(h);
    const int width = h.width, height = h.height;
    const int64_t bytesPerLine = h.bytesPerLine;
    const int64_t lineLength = h.planes * bytesPerLine;
    // Lines of no bytes hold no pixels: the picture stays white.
    if (lineLength == 0) return;

    Budget().CheckBytes(static_cast<uint64_t>(dataSize));
    std::vector<uint8_t> data(static_cast<size_t>(dataSize));
    stream.ReadBuffer(data.data(), dataSize);

    int64_t available = dataSize;
    if (h.encoded) {
        const auto unpacked = CheckedProduct({static_cast<int64_t>(height), lineLength});
        if (!unpacked) throw Exception(msg::pcx::WrongPixelFormat);
        Budget().CheckBytes(*unpacked);
        std::vector<uint8_t> decoded(static_cast<size_t>(*unpacked));
        TPCXRLE rle;
        const uint8_t* src = data.data();
        rle.Decode(src, decoded.data(), dataSize, static_cast<int64_t>(*unpacked));
        available = rle.BytesWritten();
        data = std::move(decoded);
    }

    // Bytes of one plane that a row's pixels need; a header whose bytes per
    // line are fewer than that gives only the pixels its planes hold.
    const int64_t planeBytes = std::min<int64_t>(pf == pf8bit || pf == pf24bit ? width : (width + 7) / 8, bytesPerLine);
    const int drawnWidth = static_cast<int>(pf == pf8bit || pf == pf24bit ? planeBytes : std::min<int64_t>(width, planeBytes * 8));

    for (int y = 0; y < height; ++y) {
        const int64_t start = y * lineLength;
        // Rows the data does not reach keep their white pixels.
        if (start + lineLength > available) break;
        const uint8_t* row = data.data() + start;
        uint8_t* out = ScanLine(y).data();
        switch (pf) {
            case pf1bit: std::memcpy(out, row, static_cast<size_t>(planeBytes)); break;
            case pf4bit: {
                const uint8_t* p0 = row;
                const uint8_t* p1 = row + bytesPerLine;
                const uint8_t* p2 = row + 2 * bytesPerLine;
                const uint8_t* p3 = row + 3 * bytesPerLine;
                for (int x = 0; x < drawnWidth; ++x) {
                    const int byte = x >> 3;
                    const int shift = 7 - (x & 7);
                    const int index = ((p0[byte] >> shift) & 1) | (((p1[byte] >> shift) & 1) << 1) |
                                      (((p2[byte] >> shift) & 1) << 2) | (((p3[byte] >> shift) & 1) << 3);
                    uint8_t& d = out[x >> 1];
                    d = (x & 1) ? static_cast<uint8_t>((d & 0xF0) | index) : static_cast<uint8_t>((d & 0x0F) | (index << 4));
                }
                break;
            }
            case pf8bit: std::memcpy(out, row, static_cast<size_t>(planeBytes)); break;
            default: {
                const uint8_t* r = row;
                const uint8_t* g = row + bytesPerLine;
                const uint8_t* b = row + 2 * bytesPerLine;
                for (int x = 0; x < drawnWidth; ++x) {
                    out[3 * x] = b[x];
                    out[3 * x + 1] = g[x];
                    out[3 * x + 2] = r[x];
                }
                break;
            }
        }
    }
}
