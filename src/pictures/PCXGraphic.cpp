#include "pictures/PCXGraphic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/PCXRLE.h"
#include "platform/Beep.h"
#include "platform/ByteReader.h"
#include "platform/CheckedMath.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {
constexpr const char* kNotPcx = "Not a PCX or SCR file.";
constexpr const char* kWrongPixelFormat = "PCX: wrong pixel format";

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


// The palette of a picture of fewer than 24 bits: fixed, from the header, or
// from the trailing palette at the end of the file (read without moving the
// stream).
std::vector<TPaletteEntry> PcxPalette(const TPcxHeader& h, TPixelFormat pf, TStream& stream, bool roomForTrailingPalette) {
    std::vector<TPaletteEntry> palette;
    if (h.Version == 3 && pf != pf1bit) {
        for (auto& e : kStandard16) palette.push_back({e[0], e[1], e[2]});
    } else if (pf == pf1bit) {
        palette = {{0, 0, 0}, {255, 255, 255}};
    } else if (pf == pf4bit) {
        if (h.GreyInfo) palette = Greys(16, 16);
        else
            for (int i = 0; i < 16; ++i)
                palette.push_back({h.EgaPalette[3 * i], h.EgaPalette[3 * i + 1], h.EgaPalette[3 * i + 2]});
    } else {
        if (roomForTrailingPalette) {
            const int64_t back = stream.Position();
            stream.Seek(stream.Size() - kTrailingPaletteSize, TSeekOrigin::soBeginning);
            std::array<uint8_t, kTrailingPaletteSize> trailer{};
            const bool found = stream.Read(trailer.data(), kTrailingPaletteSize) == kTrailingPaletteSize && trailer[0] == 12;
            stream.Seek(back, TSeekOrigin::soBeginning);
            if (found) {
                palette.resize(256);
                for (int i = 0; i < 256; ++i) palette[i] = {trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i]};
                return palette;
            }
        }
        // No palette anywhere: unless the header says grey, the user is
        // warned, and the picture is shown in greys rather than in undefined
        // colours.
        if (!h.GreyInfo) SystemBeep();
        palette = Greys(256, 1);
    }
    return palette;
}
}  // namespace

TPcxHeader ReadPcxHeader(std::span<const uint8_t, 128> bytes) {
    const TByteReader r(bytes);
    TPcxHeader h;
    h.Manufacturer = r.U8(0);
    h.Version = r.U8(1);
    h.Encoded = r.U8(2) == 1;
    h.BitsPerPlane = r.U8(3);
    h.Width = r.U16(8) - r.U16(4) + 1;
    h.Height = r.U16(10) - r.U16(6) + 1;
    const auto ega = r.Bytes(16, 48);
    std::copy(ega.begin(), ega.end(), h.EgaPalette.begin());
    h.Planes = r.U8(65);
    h.BytesPerLine = r.U16(66);
    h.GreyInfo = r.U16(68) == 2;
    return h;
}

TPixelFormat CheckPcxHeader(const TPcxHeader& h) {
    if (h.Manufacturer != 10 && h.Manufacturer != 205) throw Exception(kNotPcx);
    if (h.BitsPerPlane == 1 && h.Planes == 1) return pf1bit;
    if (h.BitsPerPlane == 1 && h.Planes == 4) return pf4bit;
    if (h.BitsPerPlane == 8 && h.Planes == 1) return pf8bit;
    if (h.BitsPerPlane == 8 && h.Planes == 3) return pf24bit;
    throw Exception(kWrongPixelFormat);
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
    const TPcxHeader h = ReadPcxHeader(raw);
    const TPixelFormat pf = CheckPcxHeader(h);
    SetPixelFormat(pf);
    const bool encoded = h.Encoded;
    const int width = h.Width;
    const int height = h.Height;
    const int planes = h.Planes;
    const int64_t bytesPerLine = h.BytesPerLine;

    // A file too small for a trailing palette after its header simply has none:
    // everything after the header is pixel data.
    const bool roomForTrailingPalette = streamSize - afterHeader >= kTrailingPaletteSize;
    if (pf != pf24bit) SetPalette(PcxPalette(h, pf, stream, roomForTrailingPalette));

    SetSize(width, height);
    if (Width() == 0 || Height() == 0) return;
    const int64_t lineLength = planes * bytesPerLine;
    // Lines of no bytes hold no pixels: the picture stays white.
    if (lineLength == 0) return;

    int64_t dataSize = streamSize - afterHeader;
    if (pf == pf8bit && roomForTrailingPalette) dataSize -= kTrailingPaletteSize;
    if (dataSize < 0) dataSize = 0;
    Budget().CheckBytes(static_cast<uint64_t>(dataSize));
    std::vector<uint8_t> data(static_cast<size_t>(dataSize));
    stream.ReadBuffer(data.data(), dataSize);

    int64_t available = dataSize;
    if (encoded) {
        const auto unpacked = CheckedProduct({static_cast<int64_t>(height), lineLength});
        if (!unpacked) throw Exception(kWrongPixelFormat);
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
