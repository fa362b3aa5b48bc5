/*
 * Turns the palette chunk's red, green, blue triples into the colour table of the image memory,
 * taking each sample through the owner's gamma table as it stands at that moment.
 */
#include "pictures/PNGChunkPLTE.h"

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"

void TChunkPLTE::CopyFrom(const TChunk& source) {
    auto* s = dynamic_cast<const TChunkPLTE*>(&source);
    if (!s) throw EPngError(msg::png::IncompatibleChunks);
    TChunk::CopyFrom(source);
    Count = s->Count;
}

bool TChunkPLTE::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    // At most 256 entries, so 768 bytes is the longest data accepted. Empty data passes and gives
    // a Count of 0.
    if (length % 3 != 0 || length / 3 > 256) throw EPNGInvalidPalette();
    Count = static_cast<int>(length / 3);
    const auto& gamma = owner_->GammaTable();
    std::vector<TPaletteEntry> pal(static_cast<size_t>(Count));
    for (size_t i = 0; i < pal.size(); ++i)
        pal[i] = {gamma[data_[i * 3]], gamma[data_[i * 3 + 1]], gamma[data_[i * 3 + 2]]};
    // RGB pictures may carry a suggested palette; it changes nothing.
    if (TChunkIHDR* h = owner_->Header(); h && h->Memory().hasPalette) h->Memory().pixels.SetPalette(std::move(pal));
    return true;
}
