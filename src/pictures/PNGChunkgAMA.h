/*
 * Declares the gamma chunk; reading one with a nonzero value refills the owner's gamma table and
 * its inverse.
 */
#pragma once
#include <cstdint>

#include "pictures/PNGChunk.h"

class TChunkgAMA : public TChunk {
public:
    explicit TChunkgAMA(TPNGObject& owner) : TChunk(owner, "gAMA") {}
    const char* KindName() const override { return "gAMA"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    uint32_t Gamma = 0;  // gamma x 100000; 0 when the chunk carried none
};
