#pragma once
#include "pictures/PNGChunk.h"

// The image data. It keeps nothing itself: reading it decodes the whole
// picture (all the data chunks that follow as one stream) into the header's
// image memory.
class TChunkIDAT : public TChunk {
public:
    explicit TChunkIDAT(TPNGObject& owner) : TChunk(owner, "IDAT") {}
    const char* KindName() const override { return "IDAT"; }
    bool ReadChunk(TStream& stream, uint32_t length) override;
};
