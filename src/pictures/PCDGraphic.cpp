#include "pictures/PCDGraphic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kWrongFormat = "PCD: wrong image format.";

constexpr int64_t kSignatureOffset = 2048;
constexpr int64_t kAttributeOffset = 194635;
constexpr int64_t kBaseOffset = 196608;
constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr int kChromaWidth = kBaseWidth / 2;
constexpr int64_t kRowPairSize = 2 * kBaseWidth + 2 * kChromaWidth;  // 2304

// The PhotoYCC terms, each computed once in extended precision; a pixel's
// channel is the sum of its terms, as the direct formula would compute it.
struct TYccTables {
    std::array<long double, 256> y{}, redC2{}, greenC2{}, greenC1{}, blueC1{};
    TYccTables() {
        for (int i = 0; i < 256; ++i) {
            y[i] = 1.3584L * i;
            redC2[i] = 1.8215L * (i - 137);
            greenC2[i] = 0.9271435L * (i - 137);
            greenC1[i] = 0.4302726L * (i - 156);
            blueC1[i] = 2.2179L * (i - 156);
        }
    }
};

uint8_t ToByte(long double v) {
    // Clamped first so the conversion always fits; lrintl rounds to the
    // nearest integer with halves to even (the default rounding mode).
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>(std::lrintl(v));
}

// Chroma of one stored row pair upsampled to the full width for its upper
// and its lower row; cur and next hold 385 bytes (the last one repeated).
void Upsample(const uint8_t* cur, const uint8_t* next, uint8_t* upper, uint8_t* lower) {
    for (int j = 0; j < kChromaWidth; ++j) {
        const int i = 2 * j;
        upper[i] = cur[j];
        upper[i + 1] = static_cast<uint8_t>((cur[j] + cur[j + 1]) >> 1);
        lower[i] = static_cast<uint8_t>((cur[j] + next[j]) >> 1);
        lower[i + 1] = static_cast<uint8_t>((cur[j] + cur[j + 1] + next[j] + next[j + 1]) >> 2);
    }
}
}  // namespace

void TPCDGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }
    const int64_t start = stream.Position();

    char signature[7] = {};
    stream.Seek(start + kSignatureOffset, TSeekOrigin::soBeginning);
    if (stream.Read(signature, 7) != 7 || std::memcmp(signature, "PCD_IPI", 7) != 0) throw Exception(kWrongFormat);

    stream.Seek(start + kAttributeOffset, TSeekOrigin::soBeginning);
    const int orientation = stream.ReadU8() & 3;
    SetPixelFormat(pf24bit);
    const bool turned = orientation == 1 || orientation == 3;
    SetSize(turned ? kBaseHeight : kBaseWidth, turned ? kBaseWidth : kBaseHeight);

    static const TYccTables tables;
    std::array<uint8_t, kBaseWidth> luma[2];
    std::array<uint8_t, kChromaWidth + 1> c1, c2, nextC1, nextC2;
    std::array<uint8_t, kBaseWidth> c1Upper, c1Lower, c2Upper, c2Lower;
    std::array<uint8_t, kBaseWidth * 3> bgr;

    uint8_t* const bits = Bits();
    const size_t stride = Stride();

    for (int r = 0; r < kBaseHeight; r += 2) {
        const int64_t pair = start + kBaseOffset + (r / 2) * kRowPairSize;
        stream.Seek(pair, TSeekOrigin::soBeginning);
        stream.ReadBuffer(luma[0].data(), kBaseWidth);
        stream.ReadBuffer(luma[1].data(), kBaseWidth);
        stream.ReadBuffer(c1.data(), kChromaWidth);
        stream.ReadBuffer(c2.data(), kChromaWidth);
        // The last pair has no next one: its lower row takes its own chroma.
        const int64_t nextPair = r + 2 < kBaseHeight ? pair + kRowPairSize : pair;
        stream.Seek(nextPair + 2 * kBaseWidth, TSeekOrigin::soBeginning);
        stream.ReadBuffer(nextC1.data(), kChromaWidth);
        stream.ReadBuffer(nextC2.data(), kChromaWidth);
        for (auto* c : {&c1, &c2, &nextC1, &nextC2}) (*c)[kChromaWidth] = (*c)[kChromaWidth - 1];

        Upsample(c1.data(), nextC1.data(), c1Upper.data(), c1Lower.data());
        Upsample(c2.data(), nextC2.data(), c2Upper.data(), c2Lower.data());

        for (int half = 0; half < 2; ++half) {
            const uint8_t* yRow = luma[half].data();
            const uint8_t* cb = half == 0 ? c1Upper.data() : c1Lower.data();
            const uint8_t* cr = half == 0 ? c2Upper.data() : c2Lower.data();
            for (int x = 0; x < kBaseWidth; ++x) {
                const long double yy = tables.y[yRow[x]];
                bgr[3 * x] = ToByte(yy + tables.blueC1[cb[x]]);
                bgr[3 * x + 1] = ToByte(yy - tables.greenC2[cr[x]] - tables.greenC1[cb[x]]);
                bgr[3 * x + 2] = ToByte(yy + tables.redC2[cr[x]]);
            }
            const int y = r + half;
            switch (orientation) {
                case 0: std::memcpy(bits + static_cast<size_t>(y) * stride, bgr.data(), bgr.size()); break;
                case 2:
                    std::memcpy(bits + static_cast<size_t>(kBaseHeight - 1 - y) * stride, bgr.data(), bgr.size());
                    break;
                default:
                    // Turned a quarter: stored row y becomes picture column y.
                    for (int x = 0; x < kBaseWidth; ++x) {
                        const int row = orientation == 1 ? kBaseWidth - 1 - x : x;
                        std::memcpy(bits + static_cast<size_t>(row) * stride + static_cast<size_t>(y) * 3, &bgr[3 * x], 3);
                    }
                    break;
            }
        }
    }
}
