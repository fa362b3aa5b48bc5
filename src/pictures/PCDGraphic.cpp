#include "pictures/PCDGraphic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

constexpr size_t kSignatureOffset = 2048;
constexpr size_t kAttributeOffset = kPCDHeaderSize - 1;
constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;
constexpr int kChromaWidth = kBaseWidth / 2;
constexpr int64_t kRowPairSize = 2 * kBaseWidth + 2 * kChromaWidth;  // 2304
// The orientation codes: where stored pixel (x, y) goes.
constexpr int kAsStored = 0;     // column x, row y
constexpr int kTurnedLeft = 1;   // column y, row 767 - x
constexpr int kRowsReversed = 2; // column x, row 511 - y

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
// The four chroma rows of a row pair (this pair's and the next one's C1 and
// C2, 385 bytes with the last one repeated) and the luma rows; fixed-size,
// for the whole load.
struct TRowPair {
    std::array<uint8_t, kBaseWidth> luma[2];
    std::array<uint8_t, kChromaWidth + 1> c1, c2, nextC1, nextC2;
    std::array<uint8_t, kBaseWidth> c1Upper, c1Lower, c2Upper, c2Lower;

    void Read(TStream& stream, int64_t pair, int64_t nextPair) {
        stream.Seek(pair, TSeekOrigin::Beginning);
        stream.ReadBuffer(luma[0].data(), kBaseWidth);
        stream.ReadBuffer(luma[1].data(), kBaseWidth);
        stream.ReadBuffer(c1.data(), kChromaWidth);
        stream.ReadBuffer(c2.data(), kChromaWidth);
        stream.Seek(nextPair + 2 * kBaseWidth, TSeekOrigin::Beginning);
        stream.ReadBuffer(nextC1.data(), kChromaWidth);
        stream.ReadBuffer(nextC2.data(), kChromaWidth);
        for (auto* c : {&c1, &c2, &nextC1, &nextC2}) (*c)[kChromaWidth] = (*c)[kChromaWidth - 1];
        Upsample(c1.data(), nextC1.data(), c1Upper.data(), c1Lower.data());
        Upsample(c2.data(), nextC2.data(), c2Upper.data(), c2Lower.data());
    }

    // Row `half` (0 upper, 1 lower) converted to blue, green, red.
    void Convert(int half, uint8_t* bgr) const {
        static const TYccTables tables;
        const uint8_t* yRow = luma[half].data();
        const uint8_t* cb = half == 0 ? c1Upper.data() : c1Lower.data();
        const uint8_t* cr = half == 0 ? c2Upper.data() : c2Lower.data();
        for (int x = 0; x < kBaseWidth; ++x) {
            const long double yy = tables.y[yRow[x]];
            bgr[3 * x] = ToByte(yy + tables.blueC1[cb[x]]);
            bgr[3 * x + 1] = ToByte(yy - tables.greenC2[cr[x]] - tables.greenC1[cb[x]]);
            bgr[3 * x + 2] = ToByte(yy + tables.redC2[cr[x]]);
        }
    }
};

// Stored row y, converted, placed in the picture by the orientation code.
void PlaceRow(TBitmap& picture, int orientation, int y, const uint8_t* bgr) {
    uint8_t* const bits = picture.Bits();
    const size_t stride = picture.Stride();
    const size_t rowBytes = size_t{kBaseWidth} * 3;
    switch (orientation) {
        case kAsStored: std::memcpy(bits + static_cast<size_t>(y) * stride, bgr, rowBytes); break;
        case kRowsReversed: std::memcpy(bits + static_cast<size_t>(kBaseHeight - 1 - y) * stride, bgr, rowBytes); break;
        default:
            // Turned a quarter or transposed: stored row y becomes picture column y.
            for (int x = 0; x < kBaseWidth; ++x) {
                const int row = orientation == kTurnedLeft ? kBaseWidth - 1 - x : x;
                std::memcpy(bits + static_cast<size_t>(row) * stride + static_cast<size_t>(y) * 3, &bgr[3 * x], 3);
            }
            break;
    }
}
}  // namespace

TPCDHeader ReadPCDHeader(const TByteReader& r) {
    TPCDHeader h;
    const auto signature = r.Bytes(kSignatureOffset, 7);
    h.signatureOk = std::memcmp(signature.data(), "PCD_IPI", 7) == 0;
    h.orientation = r.U8(kAttributeOffset) & 3;
    return h;
}

THeaderVerdict CheckPCDHeader(const TPCDHeader& h, uint64_t dataBytes) {
    if (!h.signatureOk) return THeaderVerdict::Invalid(msg::pcd::WrongFormat);
    if (dataBytes < uint64_t{kBaseHeight / 2} * kRowPairSize) return THeaderVerdict::Truncated();
    return {};
}

void TPCDGraphic::LoadFromStream(TStream& stream) {
    {
        const TDecodeBudget budget = Budget();
        static_cast<TBitmap&>(*this) = TBitmap();
        SetBudget(budget);
    }
    const int64_t start = stream.Position();
    // What the file does not hold reads as zero: no signature, or no data.
    std::vector<uint8_t> lead(kPCDHeaderSize, 0);
    stream.Read(lead.data(), kPCDHeaderSize);
    const TPCDHeader h = ReadPCDHeader(TByteReader(lead));
    const int64_t dataBytes = stream.Size() - start - kPCDBaseOffset;
    CheckPCDHeader(h, static_cast<uint64_t>(std::max<int64_t>(dataBytes, 0))).ThrowIfRefused();
    SetPixelFormat(pf24bit);
    SetSize(h.Turned() ? kBaseHeight : kBaseWidth, h.Turned() ? kBaseWidth : kBaseHeight);
    DecodeBase(stream, start, h.orientation);
}

void TPCDGraphic::DecodeBase(TStream& stream, int64_t start, int orientation) {
    TRowPair rows;
    std::array<uint8_t, kBaseWidth * 3> bgr;
    for (int r = 0; r < kBaseHeight; r += 2) {
        const int64_t pair = start + kPCDBaseOffset + (r / 2) * kRowPairSize;
        // The last pair has no next one: its lower row takes its own chroma.
        rows.Read(stream, pair, r + 2 < kBaseHeight ? pair + kRowPairSize : pair);
        for (int half = 0; half < 2; ++half) {
            rows.Convert(half, bgr.data());
            PlaceRow(*this, orientation, r + half, bgr.data());
        }
        if (r % 64 == 0) Budget().CheckStop();
    }
}
