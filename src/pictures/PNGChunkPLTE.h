/*
 * Declares the palette chunk, which keeps its entry count and hands the colours to the header's
 * image memory.
 */
#pragma once
#include "pictures/PNGChunk.h"

class TChunkPLTE : public TChunk {
public:
    explicit TChunkPLTE(TPNGObject& owner) : TChunk(owner, "PLTE") {}
    const char* KindName() const override { return "PLTE"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    int Count = 0;  // palette entries the chunk gave
};
