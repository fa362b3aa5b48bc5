#include "pictures/PNGChunkpHYs.h"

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
    if (data_.size() == 9) {
        PPUnitX = ReadBE32(data_.data());
        PPUnitY = ReadBE32(data_.data() + 4);
        UnitType = data_[8];
    }
    return true;
}
