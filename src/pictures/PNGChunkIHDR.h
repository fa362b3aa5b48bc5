#pragma once
#include <cstdint>
#include <vector>

#include "pictures/PNGChunk.h"
#include "pictures/PNGImageMemory.h"
#include "platform/core/HeaderVerdict.h"

class TByteReader;

// The colour types of the header, numbered as the format numbers them.
enum TPNGColorType : uint8_t { ctGray = 0, ctRGB = 2, ctPalette = 3, ctGrayAlpha = 4, ctRGBAlpha = 6 };

// The 13 bytes of the header chunk's data, as the file holds them.
struct TPNGHeader {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = ctGray;  // a TPNGColorType, or any byte a file holds
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;
};

// The header from the chunk's data (big-endian); TByteRangeError when the
// data is shorter than 13 bytes.
TPNGHeader ReadPNGHeader(const TByteReader& data);
// Whether a picture can be read from the header, before anything is
// allocated: the size, the methods and the sample layout the format
// defines, and image data of dataBytes (what the file holds after the
// header) able to fill the picture. Pure: no budget, no memory.
THeaderVerdict CheckPNGHeader(const TPNGHeader& h, uint64_t dataBytes);

// The header chunk: the picture's size and sample layout (its header's
// fields), and the image memory the image data decodes into.
class TChunkIHDR : public TChunk, public TPNGHeader {
public:
    explicit TChunkIHDR(TPNGObject& owner) : TChunk(owner, "IHDR") {}
    const char* KindName() const override { return "IHDR"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    const TPNGHeader& Header() const { return *this; }

    // Checks the header values and builds a fresh image memory; its pixel
    // rows are not cleared (see ZeroRows). dataBytes: what the file holds
    // after the header, which the image data must be able to fill the
    // picture from.
    void PrepareImageMemory(uint64_t dataBytes = UINT64_MAX);
    // Clears the pixel rows from row from to the bottom.
    void ZeroRows(int from);
    TPNGImageMemory& Memory() { return memory_; }
    const TPNGImageMemory& Memory() const { return memory_; }

    // Whether the colour type and bit depth are a pair the format defines.
    static bool ValidLayout(uint8_t colorType, uint8_t bitDepth);
    // Bits per pixel of the image memory for a layout.
    static int MemoryBits(uint8_t colorType, uint8_t bitDepth);
    // Bytes of the filtered rows (a filter byte each) the image data inflates
    // to, every interlace pass counted.
    static uint64_t FilteredSize(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth, uint8_t interlace);
    // The most a deflate stream can expand: 258-byte matches of one bit
    // each, about 1032 to 1.
    static constexpr uint64_t kMaxInflateRatio = 1032;
    // entries gray levels from black to white through the gamma table.
    static std::vector<TPaletteEntry> GrayRamp(int entries, const uint8_t* gamma);
    // The rows held at a time by a picture reduced while it decodes.
    static constexpr uint32_t kReducedBandRows = 32;

private:
    TPNGImageMemory memory_;
};
