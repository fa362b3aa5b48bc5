#include "pictures/PNGChunktRNS.h"

#include <algorithm>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"

void TChunktRNS::CopyFrom(const TChunk& source) {
    if (auto* s = dynamic_cast<const TChunktRNS*>(&source)) {
        Alpha = s->Alpha;
        ColorKey = s->ColorKey;
    }
    TChunk::CopyFrom(source);
}

void TChunktRNS::SetData(std::vector<uint8_t> bytes, bool colorKey) {
    data_ = std::move(bytes);
    Alpha.fill(255);
    std::copy(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(data_.size(), 256)),
              Alpha.begin());
    ColorKey = colorKey;
}

bool TChunktRNS::ReadChunk(TStream& stream, uint32_t length) {
    if (length > 256) throw EPNGInvalidPalette();
    ReadDataAndCheck(stream, length);
    Alpha.fill(255);
    // An empty chunk is legal and leaves every entry opaque.
    std::copy(data_.begin(), data_.end(), Alpha.begin());
    const TChunkIHDR* h = owner_->Header();
    const int colorType = h ? h->ColorType : -1;
    if (colorType == ctGray || colorType == ctRGB) {
        ColorKey = true;
    } else if (colorType == ctPalette) {
        // A single fully transparent entry is drawn as a key colour. One
        // partly transparent entry is not a key: keying it would drop the
        // black pixels (the key colour when no entry is 0) and draw the
        // entry itself opaque, so such a palette is blended.
        int below = 0;
        bool zero = false;
        for (uint8_t a : data_) {
            if (a != 255) ++below;
            if (a == 0) zero = true;
        }
        ColorKey = below == 1 && zero;
    } else {
        ColorKey = false;
    }
    return true;
}
