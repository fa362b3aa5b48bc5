/*
 * Turns rows of decoded samples into 8-bit blue, green, red pixels, with alpha kept fourth for
 * RGBA. The interleaved and the planar converters share the same pixel arithmetic, and a depth
 * they do not handle leaves dest untouched. Lab rows go through tables built on first use and fall
 * back to the exact formula near rounding boundaries; YCbCr goes through tables that belong to the
 * converter object and are filled by its constructor. 16-bit samples are read in the machine's
 * byte order, so data in the other order has to be swapped first.
 */
#include "pictures/ColorConversion.h"

#include <cmath>
#include <cstring>

namespace {
// Keeps the high byte of a sample, so 0x12FF gives 0x12: truncated, not rounded. The copy through
// memcpy allows odd addresses.
inline uint8_t High(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<uint8_t>(v >> 8);
}

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint8_t Clamp255(long double v) {
    // Written as a negation so that NaN also gives 0 and never reaches the cast.
    if (!(v > 0.0L)) return 0;
    if (v > 255.0L) return 255;
    return static_cast<uint8_t>(v);
}

// Halves go to even, the way the rest of the colour pipeline rounds.
inline uint8_t RoundClamp(long double v) { return Clamp255(std::nearbyintl(v)); }

// The ink and black combine as x + k - x*k/255, which is 255 minus the product of what both let
// through. For x = 100, k = 50: q = 5127 / 255 = 20, and the result is 255 - 130 = 125.
inline uint8_t InkToByte8(unsigned x, unsigned k) {
    // x*k/255 rounded to nearest; 255 is odd, so no exact halves occur.
    unsigned q = (x * k + 127u) / 255u;
    int v = 255 - static_cast<int>(x + k - q);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The same formula at 16 bits, reduced to 8 only after the inks are combined. Full ink without
// black gives 65535 >> 8 = 255, so the result is 0.
inline uint8_t InkToByte16(uint32_t x, uint32_t k) {
    uint64_t q = (uint64_t{x} * k + 32767u) / 65535u;
    int64_t v = 255 - ((static_cast<int64_t>(x) + k - static_cast<int64_t>(q)) >> 8);
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}
}  // namespace

// Works in place; count is in 16-bit values, not bytes.
void SwapBytes16Array(void* data, int64_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (int64_t i = 0; i < count; ++i, p += 2) {
        uint8_t t = p[0];
        p[0] = p[1];
        p[1] = t;
    }
}

void SwapBytes32Array(void* data, int64_t count) {
    auto* p = static_cast<uint8_t*>(data);
    for (int64_t i = 0; i < count; ++i, p += 4) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        v = SwapBytes32(v);
        std::memcpy(p, &v, 4);
    }
}

void ConvertGray16(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count) {
    if (count <= 0) return;
    if (bitsPerSample == 8) {
        std::memcpy(dest, source, static_cast<size_t>(count));
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < count; ++i) dest[i] = High(source + 2 * i);
    }
}

// count is in samples, not pixels: 10 samples make 3 pixels and the last sample is ignored. source
// and dest must not overlap, since dest[0] is written before source[0] is read.
void ConvertRGB(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count) {
    const int64_t pixels = count / 3;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < pixels; ++i, source += 3, dest += 3) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
        }
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < pixels; ++i, source += 6, dest += 3) {
            dest[0] = High(source + 4);
            dest[1] = High(source + 2);
            dest[2] = High(source);
        }
    }
}

void ConvertRGBA(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count) {
    const int64_t pixels = count / 4;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < pixels; ++i, source += 4, dest += 4) {
            dest[0] = source[2];
            dest[1] = source[1];
            dest[2] = source[0];
            dest[3] = source[3];
        }
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < pixels; ++i, source += 8, dest += 4) {
            dest[0] = High(source + 4);
            dest[1] = High(source + 2);
            dest[2] = High(source);
            dest[3] = High(source + 6);
        }
    }
}

// Yellow ink takes away blue, magenta green and cyan red, hence the reversed order of the results.
TBGR CMYKToBGR8(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    return {InkToByte8(y, k), InkToByte8(m, k), InkToByte8(c, k)};
}

TBGR CMYKToBGR16(uint16_t c, uint16_t m, uint16_t y, uint16_t k) {
    return {InkToByte16(y, k), InkToByte16(m, k), InkToByte16(c, k)};
}

// Four samples become three bytes, so dest needs count / 4 * 3 bytes.
void ConvertCMYK(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count) {
    const int64_t pixels = count / 4;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < pixels; ++i, source += 4, dest += 3) {
            TBGR p = CMYKToBGR8(source[0], source[1], source[2], source[3]);
            dest[0] = p.Blue;
            dest[1] = p.Green;
            dest[2] = p.Red;
        }
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < pixels; ++i, source += 8, dest += 3) {
            TBGR p = CMYKToBGR16(Load16(source), Load16(source + 2), Load16(source + 4), Load16(source + 6));
            dest[0] = p.Blue;
            dest[1] = p.Green;
            dest[2] = p.Red;
        }
    }
}

namespace {
// X depends on L and a only, Y on L, Z on L and b.
struct TXYZ {
    long double X, Y, Z;
};
// The byte 0..255 becomes L 0..100, and white (255, 0, 0) gives 1 for all three values. Lightness
// bytes up to 20 (L = 7.84) take the linear branch, and from 21 (L = 8.24) the cubes apply.
TXYZ LabToXYZ(uint8_t lByte, int8_t aByte, int8_t bByte) {
    const long double L = static_cast<long double>(lByte) / 2.55L;
    const long double a = aByte, b = bByte;
    if (L < 7.9996L) {
        const long double Y = L / 903.3L;
        return {Y + a / 3893.5L, Y, Y - b / 1557.4L};
    }
    const long double f = (L + 16.0L) / 116.0L;
    const long double fx = f + a / 500.0L;
    const long double fz = f - b / 200.0L;
    return {fx * fx * fx, f * f * f, fz * fz * fz};
}

// Rows are red, green, blue; columns X, Y, Z. LabToBGR repeats these numbers, and the two must
// stay equal or table results and exact results would differ.
constexpr long double kToRGB[3][3] = {{2.998L, -1.458L, -0.541L}, {-0.952L, 1.893L, 0.059L}, {0.099L, -0.198L, 1.099L}};

// Red, green and blue are each a sum of one term in X, one in Y and one in
// Z, so a picture converts through tables of those terms: an (L, a) table,
// an (L, b) table and an L table, each term already scaled to 0..255 and kept
// for red, green and blue. A sum this close to a rounding boundary is left to
// the exact conversion, so the tables never change a result.
struct TLabTables {
    double x[256][256][3];
    double y[256][3];
    double z[256][256][3];
};

// The static's initialisation runs once even when several threads arrive together. The tables, a
// little over 3 MB, are deliberately kept on the heap without a matching delete, so references
// stay valid until the program ends.
const TLabTables& LabTables() {
    static const TLabTables* tables = [] {
        auto* t = new TLabTables;
        for (int l = 0; l < 256; ++l) {
            for (int v = 0; v < 256; ++v) {
                // Slot v holds the signed value v - 128, so slot 0 is -128 and slot 128 is
                // neutral.
                const auto s = static_cast<int8_t>(v - 128);
                const long double X = LabToXYZ(static_cast<uint8_t>(l), s, 0).X;
                const long double Z = LabToXYZ(static_cast<uint8_t>(l), 0, s).Z;
                for (int c = 0; c < 3; ++c) {
                    t->x[l][v][c] = static_cast<double>(255.0L * (kToRGB[c][0] * X));
                    t->z[l][v][c] = static_cast<double>(255.0L * (kToRGB[c][2] * Z));
                }
            }
            const long double Y = LabToXYZ(static_cast<uint8_t>(l), 0, 0).Y;
            for (int c = 0; c < 3; ++c) t->y[l][c] = static_cast<double>(255.0L * (kToRGB[c][1] * Y));
        }
        return t;
    }();
    return *tables;
}

// v rounded to a byte and clamped; false when v is too close to a rounding
// boundary for a sum of table terms to be trusted.
inline bool RoundTableSum(double v, uint8_t& out) {
    // Much wider than the error of adding three doubles of this size, yet narrow enough that few
    // sums need the exact path.
    constexpr double kEps = 1e-7;
    if (v < -0.5 - kEps) return out = 0, true;
    if (v > 255.5 + kEps) return out = 255, true;
    // Adding 1.5 puts the rounding boundaries on whole numbers and keeps the value positive, so
    // the cast acts as a floor. 99.6 becomes 101.1, i = 101 and r = 100; 99.5 becomes 101.0, whose
    // zero fraction is refused.
    const double t = v + 1.5;
    const auto i = static_cast<int>(t);
    const double frac = t - i;
    if (frac < kEps || frac > 1 - kEps) return false;
    const int r = i - 1;
    out = static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
    return true;
}

inline void LabPixel(const TLabTables& t, uint8_t l, uint8_t a, uint8_t b, uint8_t* dest) {
    // Flipping the top bit turns a signed byte into its slot: 0xFF, which is -1, becomes 127.
    const double* x = t.x[l][a ^ 0x80];
    const double* y = t.y[l];
    const double* z = t.z[l][b ^ 0x80];
    uint8_t r, g, bl;
    // One doubtful channel sends the whole pixel to the exact conversion.
    if (RoundTableSum(x[0] + y[0] + z[0], r) && RoundTableSum(x[1] + y[1] + z[1], g) &&
        RoundTableSum(x[2] + y[2] + z[2], bl)) {
        dest[0] = bl, dest[1] = g, dest[2] = r;
        return;
    }
    const TBGR p = LabToBGR(l, static_cast<int8_t>(a), static_cast<int8_t>(b));
    dest[0] = p.Blue, dest[1] = p.Green, dest[2] = p.Red;
}
}  // namespace

TBGR LabToBGR(uint8_t lByte, int8_t aByte, int8_t bByte) {
    const auto [X, Y, Z] = LabToXYZ(lByte, aByte, bByte);
    const long double r = 255.0L * (2.998L * X - 1.458L * Y - 0.541L * Z);
    const long double g = 255.0L * (-0.952L * X + 1.893L * Y + 0.059L * Z);
    const long double bl = 255.0L * (0.099L * X - 0.198L * Y + 1.099L * Z);
    return {RoundClamp(bl), RoundClamp(g), RoundClamp(r)};
}

namespace {
// A code of the reference range [black, white] scaled to range.
// black and white lie within the range of int32_t (the reader checks them).
float CodeToValue(int32_t code, float black, float white, float range) {
    // An empty range divides by 1 instead of 0.
    const float span = white - black != 0 ? white - black : 1;
    // The subtraction is done in 64 bits, as two 32-bit values far apart would overflow.
    return static_cast<float>(int64_t{code} - static_cast<int32_t>(black)) * range / span;
}
// 16 fractional bits, rounded for values from 0 up; the constructor therefore negates after the
// call: 1.402 becomes 91881.
int32_t Fixed16(float v) { return static_cast<int32_t>(v * 65536.0f + 0.5); }
// The negated test sends NaN to lo.
float Clamp(float v, float lo, float hi) { return !(v >= lo) ? lo : v > hi ? hi : v; }
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

// luma holds the weights of red, green and blue, rbw the black and white codes of Y, Cb and Cr in
// pairs. Weights 0.299, 0.587, 0.114 give factors of about 1.402, 0.714, 1.772 and 0.344.
TYCbCrToBGR::TYCbCrToBGR(const float luma[3], const float rbw[6]) {
    const float f1 = 2 - 2 * luma[0], f2 = luma[0] * f1 / luma[1];
    const float f3 = 2 - 2 * luma[2], f4 = luma[2] * f3 / luma[1];
    const int32_t d1 = Fixed16(Clamp(f1, 0, 2)), d2 = -Fixed16(Clamp(f2, 0, 2));
    const int32_t d3 = Fixed16(Clamp(f3, 0, 2)), d4 = -Fixed16(Clamp(f4, 0, 2));
    constexpr int32_t kHalf = 1 << 15;
    for (int i = 0, x = -128; i < 256; ++i, ++x) {
        // With codes 128 and 255 the chroma is simply x. The limit of 4096 keeps the products
        // within 32 bits: 2 * 65536 * 4096 is 2^29, and two of them still fit when added for
        // green.
        const auto cr = static_cast<int32_t>(Clamp(CodeToValue(x, rbw[4] - 128, rbw[5] - 128, 127), -4096, 4096));
        const auto cb = static_cast<int32_t>(Clamp(CodeToValue(x, rbw[2] - 128, rbw[3] - 128, 127), -4096, 4096));
        crRed_[i] = (d1 * cr + kHalf) >> 16;
        cbBlue_[i] = (d3 * cb + kHalf) >> 16;
        crGreen_[i] = d2 * cr;
        // The green terms keep their fractions until Convert adds them; the half is put into one
        // table only, so that the sum is rounded once.
        cbGreen_[i] = d4 * cb + kHalf;
        luma_[i] = static_cast<int32_t>(Clamp(CodeToValue(x + 128, rbw[0], rbw[1], 255), -4096, 4096));
    }
}

// With the weights above and full-range codes, (128, 128, 228) has cr = 100: red is 128 + 140,
// clamped to 255, green 128 - 71 = 57, and blue stays 128.
TBGR TYCbCrToBGR::Convert(uint8_t y, uint8_t cb, uint8_t cr) const {
    const int32_t l = luma_[y];
    return {ClampByte(l + cbBlue_[cb]), ClampByte(l + ((cbGreen_[cb] + crGreen_[cr]) >> 16)),
            ClampByte(l + crRed_[cr])};
}

void ConvertLab(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count) {
    if (bitsPerSample != 8) return;
    const int64_t pixels = count / 3;
    if (pixels <= 0) return;
    const TLabTables& t = LabTables();
    for (int64_t i = 0; i < pixels; ++i, source += 3, dest += 3) LabPixel(t, source[0], source[1], source[2], dest);
}

// count covers the samples of all three planes together: 300 means 100 from each.
void ConvertRGBPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* dest,
                      int bitsPerSample, int64_t count) {
    const int64_t pixels = count / 3;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < pixels; ++i, dest += 3) {
            dest[0] = blue[i];
            dest[1] = green[i];
            dest[2] = red[i];
        }
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < pixels; ++i, dest += 3) {
            dest[0] = High(blue + 2 * i);
            dest[1] = High(green + 2 * i);
            dest[2] = High(red + 2 * i);
        }
    }
}

// As with the other planes, count is the total, here four samples to a pixel.
void ConvertCMYKPlanes(const uint8_t* cyan, const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black,
                       uint8_t* dest, int bitsPerSample, int64_t count) {
    const int64_t pixels = count / 4;
    if (bitsPerSample == 8) {
        for (int64_t i = 0; i < pixels; ++i, dest += 3) {
            TBGR p = CMYKToBGR8(cyan[i], magenta[i], yellow[i], black[i]);
            dest[0] = p.Blue;
            dest[1] = p.Green;
            dest[2] = p.Red;
        }
    } else if (bitsPerSample == 16) {
        for (int64_t i = 0; i < pixels; ++i, dest += 3) {
            TBGR p = CMYKToBGR16(Load16(cyan + 2 * i), Load16(magenta + 2 * i), Load16(yellow + 2 * i),
                                 Load16(black + 2 * i));
            dest[0] = p.Blue;
            dest[1] = p.Green;
            dest[2] = p.Red;
        }
    }
}

// The a and b planes hold signed bytes, as in the interleaved form.
void ConvertLabPlanes(const uint8_t* l, const uint8_t* a, const uint8_t* b, uint8_t* dest, int bitsPerSample,
                      int64_t count) {
    if (bitsPerSample != 8) return;
    const int64_t pixels = count / 3;
    if (pixels <= 0) return;
    const TLabTables& t = LabTables();
    for (int64_t i = 0; i < pixels; ++i, dest += 3) LabPixel(t, l[i], a[i], b[i], dest);
}

// count leaves out the first value, which is stored whole, so row must hold count + 1 bytes. Sums
// wrap at 256: 10, 5, 250 with count 2 becomes 10, 15, 9.
void UndoDifferencing1(uint8_t* row, int64_t count) {
    for (int64_t i = 1; i <= count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
}

// Adds to each byte the same channel of the pixel before; row holds count + 1 pixels.
void UndoDifferencing3(uint8_t* row, int64_t count) {
    const int64_t n = count * 3;
    for (int64_t i = 3; i < n + 3; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 3]);
}

// Four channels, alpha or black included, over (count + 1) * 4 bytes.
void UndoDifferencing4(uint8_t* row, int64_t count) {
    const int64_t n = count * 4;
    for (int64_t i = 4; i < n + 4; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 4]);
}
