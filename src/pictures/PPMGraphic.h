#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/graphics/Bitmap.h"

struct TDecodeBudget;

// What a portable map holds in each pixel.
enum class TPnmTuple { Bitmap, Grey, GreyAlpha, Rgb, RgbAlpha };

// The kinds of portable map by the digit after their "P": plain (text)
// and raw (binary) bitmaps, grey maps and pixel maps, and arbitrary maps.
enum TPnmKind : int {
    pnPlainBitmap = 1,
    pnPlainGreyMap = 2,
    pnPlainPixMap = 3,
    pnRawBitmap = 4,
    pnRawGreyMap = 5,
    pnRawPixMap = 6,
    pnArbitraryMap = 7,
};

// The header of a portable map, as read: the kind (1 to 7 for P1 to P7, 'F'
// and 'f' for the colour and grey float maps), the size, the samples a pixel
// and their maximum value.
struct TPnmHeader {
    int kind = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t depth = 1;
    uint32_t maxValue = 1;
    TPnmTuple tuple = TPnmTuple::Bitmap;
};

// How a map is read: the bitmap's pixel format and the least number of bytes
// its raster takes in the file.
struct TPnmLayout {
    TPixelFormat format = pf24bit;
    uint64_t rasterBytes = 0;
};

// Checks a header before anything is allocated for its picture: a maximum
// value of 1 to 65,535 where the kind has one, a depth that fits the tuple, a
// size within the budget. Throws Exception (EPictureTooLarge for the budget).
TPnmLayout CheckPnmHeader(const TPnmHeader& header, const TDecodeBudget& budget);

// The portable bitmap, grey map and pixel map family (P1 to P6), plain and
// binary, the arbitrary map (P7) of grey, colour and alpha tuples, and the
// float maps (PF, Pf). Samples are scaled from the map's maximum value to 8
// bits, rounding to the nearest; float samples are linear light, taken to
// sRGB. Every byte comes through a 4096-byte read buffer.
class TPPMGraphic : public TGraphicKind<TPPMGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPPMGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    static constexpr size_t kBufferSize = 4096;

    bool AtEnd();
    uint8_t ReadByte();
    void SkipComment();
    // The next decimal number; a single digit when oneDigit (plain bitmaps
    // may run their 0s and 1s together).
    uint32_t ReadNumber(bool oneDigit = false);
    void ReadBytes(uint8_t* dest, size_t count);
    // Bytes still to come: the buffered ones and the stream's.
    int64_t Available();

    // The header lines of an arbitrary map, after its magic, up to ENDHDR.
    void ReadPamHeader(TPnmHeader& header);
    // The next header line of at most 4096 bytes, without its line end.
    std::string ReadLine();
    // The scale of a float map; its sign gives the byte order (negative:
    // little-endian). The one white-space byte after it is consumed.
    bool ReadFloatByteOrder();

    void ReadIntegerRaster(const TPnmHeader& header);
    void ReadFloatRaster(const TPnmHeader& header, bool littleEndian);

    TStream* stream_ = nullptr;
    std::array<uint8_t, kBufferSize> buffer_{};
    size_t index_ = kBufferSize;
    size_t filled_ = kBufferSize;
};
