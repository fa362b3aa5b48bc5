#include "pictures/PNGChunkgAMA.h"

#include <cmath>

#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "platform/core/ByteReader.h"

void TChunkgAMA::CopyFrom(const TChunk& source) {
    auto* s = dynamic_cast<const TChunkgAMA*>(&source);
    if (!s) throw EPngError(msg::png::IncompatibleChunks);
    TChunk::CopyFrom(source);
    // The copied pixels already carry the gamma, so the table stays as it is.
    Gamma = s->Gamma;
}

bool TChunkgAMA::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    // A chunk of any other size carries no gamma; reading it as a tiny gamma
    // would turn the whole picture black.
    Gamma = data_.size() == 4 ? TByteReader(data_, TByteOrder::boBigEndian).U32(0) : 0;
    if (Gamma == 0) return true;
    auto& table = owner_->GammaTable();
    auto& inverse = owner_->InverseGamma();
    const double g = Gamma / 100000.0;
    const double e = 1.0 / (g * 2.2);
    for (int i = 0; i < 256; ++i) {
        // nearbyint rounds ties to the even integer.
        double v = i == 0 ? 0.0 : std::nearbyint(255.0 * std::pow(i / 255.0, e));
        if (v > 255) v = 255;
        if (!(v >= 0)) v = 0;
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    for (int i = 0; i < 256; ++i) inverse[table[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
    return true;
}
