#pragma once
#include <array>
#include <cstdint>

#include "pictures/PNGChunk.h"

class TChunktRNS : public TChunk {
public:
    explicit TChunktRNS(TPNGObject& owner) : TChunk(owner, "tRNS") { Alpha.fill(255); }
    const char* KindName() const override { return "tRNS"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;
    // Sets the chunk's bytes (those of a picture built in memory).
    void SetData(std::vector<uint8_t> bytes, bool colorKey);

    // The chunk's bytes over 255: alphas of palette entries, or the
    // big-endian key samples of a gray or RGB picture.
    std::array<uint8_t, 256> Alpha{};
    bool ColorKey = false;
};
