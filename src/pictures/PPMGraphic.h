#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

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
// and their maximum value, and for float maps their byte order.
struct TPNMHeader {
    int kind = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t depth = 1;
    uint32_t maxValue = 1;
    TPnmTuple tuple = TPnmTuple::Bitmap;
    bool littleEndian = false;  // float maps: a negative scale
};

// The bitmap's pixel format for a map's tuple.
TPixelFormat PNMPixelFormat(const TPNMHeader& h);
// The least number of bytes the map's raster takes in the file (saturating
// at UINT64_MAX): a map that cannot hold its samples would fail on the last
// of them, so it fails before the picture is made.
uint64_t PNMRasterBytes(const TPNMHeader& h);
// Whether the header can be read on with dataBytes of data after it: a kind
// of the family, a maximum value of 1 to 65,535 where the kind has one, a
// depth that fits the tuple, and data enough for the raster. The size is the
// decode budget's to judge.
THeaderVerdict CheckPNMHeader(const TPNMHeader& h, uint64_t dataBytes);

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

    // The header from the magic to the first byte of the raster. Throws
    // Exception when its text cannot be read (an unknown tuple type, a depth
    // the type does not have, a scale that is no number...); its values are
    // CheckPNMHeader's to judge.
    TPNMHeader ReadPNMHeader();
    // The header lines of an arbitrary map, after its magic, up to ENDHDR.
    void ReadPamHeader(TPNMHeader& header);
    // The next header line of at most 4096 bytes, without its line end.
    std::string ReadLine();
    // The scale of a float map; its sign gives the byte order (negative:
    // little-endian). The one white-space byte after it is consumed.
    bool ReadFloatByteOrder();

    void ReadIntegerRaster(const TPNMHeader& header);
    void ReadFloatRaster(const TPNMHeader& header);

    TStream* stream_ = nullptr;
    std::array<uint8_t, kBufferSize> buffer_{};
    size_t index_ = kBufferSize;
    size_t filled_ = kBufferSize;
};
