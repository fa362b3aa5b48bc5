#pragma once
#include <cstdint>

// Small routines that turn one row of file samples into one scan line of a
// TBitmap (bytes blue, green, red at 24 bits; blue, green, red, alpha at 32),
// plus the byte-order and predictor helpers the readers apply to raw data.
//
// Sample widths are 8 or 16 bits; any other width makes a converter write
// nothing. 16-bit samples are expected in the machine's byte order and are
// reduced to 8 bits by their high byte. Counts are numbers of samples (pixels
// times samples per pixel); a count of 0 or less does nothing.

// Reverses the bytes of each of count 16-bit (32-bit) values in place; the
// address need not be aligned.
void SwapBytes16Array(void* data, int64_t count);
void SwapBytes32Array(void* data, int64_t count);
constexpr uint32_t SwapBytes32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr uint16_t SwapBytes16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// One interleaved row into one scan line. The TIFF reader holds one of these
// per picture.
using TRowConverter = void (*)(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);

// count grey samples (16 bits: one index per sample, its high byte; 8 bits: copied).
void ConvertGray16(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);
// R, G, B -> B, G, R; count = 3 x pixels.
void ConvertRGB(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);
// R, G, B, A -> B, G, R, A; count = 4 x pixels.
void ConvertRGBA(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);
// C, M, Y, K -> B, G, R; count = 4 x pixels.
void ConvertCMYK(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);
// L (unsigned), a, b (signed) -> B, G, R; 8-bit samples only; count = 3 x pixels.
void ConvertLab(const uint8_t* source, uint8_t* dest, int bitsPerSample, int64_t count);

// The same for channels stored one plane after the other: each pointer is
// that channel's row, one sample per pixel.
void ConvertRGBPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint8_t* dest,
                      int bitsPerSample, int64_t count);
void ConvertCMYKPlanes(const uint8_t* cyan, const uint8_t* magenta, const uint8_t* yellow, const uint8_t* black,
                       uint8_t* dest, int bitsPerSample, int64_t count);
// 8-bit planes only; a and b are read as signed bytes.
void ConvertLabPlanes(const uint8_t* l, const uint8_t* a, const uint8_t* b, uint8_t* dest, int bitsPerSample,
                      int64_t count);

// One pixel of each model, exposed for the readers' tests.
struct TBGR {
    uint8_t Blue, Green, Red;
};
TBGR CMYKToBGR8(uint8_t c, uint8_t m, uint8_t y, uint8_t k);
TBGR CMYKToBGR16(uint16_t c, uint16_t m, uint16_t y, uint16_t k);
TBGR LabToBGR(uint8_t l, int8_t a, int8_t b);

// 8-bit YCbCr to RGB for the luma coefficients (red, green, blue) and the
// reference black and white (Y, Cb, Cr pairs) of a file, in the fixed-point
// steps of libtiff, so that pictures match what other TIFF programs show.
class TYCbCrToBGR {
public:
    TYCbCrToBGR(const float luma[3], const float referenceBlackWhite[6]);
    TBGR Convert(uint8_t y, uint8_t cb, uint8_t cr) const;

private:
    int32_t crRed_[256], cbBlue_[256], crGreen_[256], cbGreen_[256], luma_[256];
};

// Horizontal differencing undone in place on bytes; count is the number of
// pixels of the row minus one. Sums wrap at 256.
using TPredictor = void (*)(uint8_t* row, int64_t count);
void UndoDifferencing1(uint8_t* row, int64_t count);
void UndoDifferencing3(uint8_t* row, int64_t count);
void UndoDifferencing4(uint8_t* row, int64_t count);
