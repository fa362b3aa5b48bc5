/*
 * Declares the compressed text chunk, which shares keyword, text and copying with the plain one.
 */
#pragma once
#include "pictures/PNGChunktEXt.h"

class TChunkzTXt : public TChunktEXt {
public:
    explicit TChunkzTXt(TPNGObject& owner) : TChunktEXt(owner, "zTXt") {}
    const char* KindName() const override { return "zTXt"; }
    bool ReadChunk(TStream& stream, uint32_t length) override;
};
