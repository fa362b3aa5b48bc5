/*
 * Declares the pixel density chunk, whose two numbers and unit byte stay zero until nine bytes of
 * data are read.
 */
#pragma once
#include <cstdint>

#include "pictures/PNGChunk.h"

class TChunkpHYs : public TChunk {
public:
    explicit TChunkpHYs(TPNGObject& owner) : TChunk(owner, "pHYs") {}
    const char* KindName() const override { return "pHYs"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    uint32_t PPUnitX = 0;
    uint32_t PPUnitY = 0;
    uint8_t UnitType = 0;
};
