#include "pictures/PCXGraphic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "pictures/PCXRLE.h"
#include "platform/Beep.h"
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

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

std::vector<TPaletteEntry> Greys(int count, int step) {
    std::vector<TPaletteEntry> p(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        auto v = static_cast<uint8_t>(i * step);
        p[i] = {v, v, v};
    }
    return p;
}
}  // namespace

void TPCXGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }

    std::array<uint8_t, kHeaderSize> h{};
    stream.Read(h.data(), kHeaderSize);
    const int64_t streamSize = stream.Size();
    const int64_t afterHeader = stream.Position();

    if (h[0] != 10 && h[0] != 205) throw Exception(kNotPcx);
    const int version = h[1];
    const bool encoded = h[2] == 1;
    const int bits = h[3];
    const int width = U16(&h[8]) - U16(&h[4]) + 1;
    const int height = U16(&h[10]) - U16(&h[6]) + 1;
    const int planes = h[65];
    const int64_t bytesPerLine = U16(&h[66]);
    const bool greyInfo = U16(&h[68]) == 2;

    TPixelFormat pf;
    if (bits == 1 && planes == 1) pf = pf1bit;
    else if (bits == 1 && planes == 4) pf = pf4bit;
    else if (bits == 8 && planes == 1) pf = pf8bit;
    else if (bits == 8 && planes == 3) pf = pf24bit;
    else throw Exception(kWrongPixelFormat);
    SetPixelFormat(pf);

    // A file too small for a trailing palette after its header simply has none:
    // everything after the header is pixel data.
    const bool roomForTrailingPalette = streamSize - afterHeader >= kTrailingPaletteSize;
    if (pf != pf24bit) {
        std::vector<TPaletteEntry> palette;
        if (version == 3 && pf != pf1bit) {
            for (auto& e : kStandard16) palette.push_back({e[0], e[1], e[2]});
        } else if (pf == pf1bit) {
            palette = {{0, 0, 0}, {255, 255, 255}};
        } else if (pf == pf4bit) {
            if (greyInfo) palette = Greys(16, 16);
            else
                for (int i = 0; i < 16; ++i) palette.push_back({h[16 + 3 * i], h[17 + 3 * i], h[18 + 3 * i]});
        } else {
            bool found = false;
            if (roomForTrailingPalette) {
                const int64_t back = stream.Position();
                stream.Seek(streamSize - kTrailingPaletteSize, TSeekOrigin::soBeginning);
                std::array<uint8_t, kTrailingPaletteSize> trailer{};
                if (stream.Read(trailer.data(), kTrailingPaletteSize) == kTrailingPaletteSize && trailer[0] == 12) {
                    found = true;
                    palette.resize(256);
                    for (int i = 0; i < 256; ++i)
                        palette[i] = {trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i]};
                }
                stream.Seek(back, TSeekOrigin::soBeginning);
            }
            if (!found) {
                if (greyInfo) {
                    palette = Greys(256, 1);
                } else {
                    // No palette anywhere: the user is warned and the picture
                    // is shown in greys rather than in undefined colours.
                    SystemBeep();
                    palette = Greys(256, 1);
                }
            }
        }
        SetPalette(std::move(palette));
    }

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
