/*
 * Adds only a type and kind name; reading stays TChunk's CRC-checked default.
 */
#pragma once
#include "pictures/PNGChunk.h"

class TChunkIEND : public TChunk {
public:
    explicit TChunkIEND(TPNGObject& owner) : TChunk(owner, "IEND") {}
    const char* KindName() const override { return "IEND"; }
};
