/*
 * Reads two big-endian 32-bit numbers and a unit byte from the chunk's data, and copies them
 * between chunks of this kind.
 */
#include "pictures/PNGChunkpHYs.h"
#include "platform/core/ByteReader.h"

void TChunkpHYs::CopyFrom(const TChunk& source) {
    TChunk::CopyFrom(source);
    if (auto* s = dynamic_cast<const TChunkpHYs*>(&source)) {
        PPUnitX = s->PPUnitX;
        PPUnitY = s->PPUnitY;
        UnitType = s->UnitType;
    }
}

bool TChunkpHYs::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    // Any other size leaves the fields unchanged and still succeeds.
    if (data_.size() == 9) {
        const TByteReader r(data_, TByteOrder::boBigEndian);
        PPUnitX = r.U32(0);
        PPUnitY = r.U32(4);
        UnitType = data_[8];
    }
    return true;
}
