/*
 * Reads a date and time from seven bytes: a big-endian 16-bit year, then a byte for each smaller
 * unit.
 */
#include "pictures/PNGChunktIME.h"
#include "platform/core/ByteReader.h"

void TChunktIME::CopyFrom(const TChunk& source) {
    TChunk::CopyFrom(source);
    if (auto* s = dynamic_cast<const TChunktIME*>(&source)) {
        Year = s->Year;
        Month = s->Month;
        Day = s->Day;
        Hour = s->Hour;
        Minute = s->Minute;
        Second = s->Second;
    }
}

bool TChunktIME::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    // Any other length leaves the fields as they were, zero in a fresh chunk.
    if (data_.size() == 7) {
        Year = TByteReader(data_, TByteOrder::boBigEndian).U16(0);
        Month = data_[2];
        Day = data_[3];
        Hour = data_[4];
        Minute = data_[5];
        Second = data_[6];
    }
    return true;
}
