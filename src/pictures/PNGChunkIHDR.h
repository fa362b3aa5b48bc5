#pragma once
#include <cstdint>
#include <vector>

#include "pictures/PNGChunk.h"
#include "pictures/PNGImageMemory.h"

// The header chunk: the picture's size and sample layout, and the image
// memory the image data decodes into.
class TChunkIHDR : public TChunk {
public:
    explicit TChunkIHDR(TPNGObject& owner) : TChunk(owner, "IHDR") {}
    const char* KindName() const override { return "IHDR"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t CompressionMethod = 0;
    uint8_t FilterMethod = 0;
    uint8_t InterlaceMethod = 0;

    // Checks the header values and builds a fresh image memory; its pixel
    // rows are not cleared (see ZeroRows).
    void PrepareImageMemory();
    // Clears the pixel rows from row from to the bottom.
    void ZeroRows(int from);
    TPNGImageMemory& Memory() { return memory_; }
    const TPNGImageMemory& Memory() const { return memory_; }

    // Whether the colour type and bit depth are a pair the format defines.
    static bool ValidLayout(uint8_t colorType, uint8_t bitDepth);
    // Bits per pixel of the image memory for a layout.
    static int MemoryBits(uint8_t colorType, uint8_t bitDepth);
    // entries gray levels from black to white through the gamma table.
    static std::vector<TPaletteEntry> GrayRamp(int entries, const uint8_t* gamma);

private:
    TPNGImageMemory memory_;
};
