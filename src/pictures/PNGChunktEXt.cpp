/*
 * Splits the chunk's data at its first zero byte into a keyword and the text after it.
 */
#include "pictures/PNGChunktEXt.h"

#include <algorithm>

void TChunktEXt::CopyFrom(const TChunk& source) {
    TChunk::CopyFrom(source);
    if (auto* s = dynamic_cast<const TChunktEXt*>(&source)) {
        Keyword = s->Keyword;
        Text = s->Text;
    }
}

void TChunktEXt::SplitKeyword() {
    Keyword.clear();
    Text.clear();
    if (data_.size() <= 2) return;
    auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
    Keyword.assign(data_.begin(), zero);
    // Without a zero byte the whole data is the keyword and Text stays empty.
    if (zero != data_.end()) Text.assign(zero + 1, data_.end());
}

bool TChunktEXt::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    SplitKeyword();
    return true;
}
