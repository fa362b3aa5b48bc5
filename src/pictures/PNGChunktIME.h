/*
 * Declares the time chunk, a year and five byte-sized parts that stay zero until seven bytes of
 * data are read.
 */
#pragma once
#include <cstdint>

#include "pictures/PNGChunk.h"

class TChunktIME : public TChunk {
public:
    explicit TChunktIME(TPNGObject& owner) : TChunk(owner, "tIME") {}
    const char* KindName() const override { return "tIME"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    uint16_t Year = 0;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
