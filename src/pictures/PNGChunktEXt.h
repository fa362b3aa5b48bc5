/*
 * Declares the text chunk, and gives derived kinds a constructor taking their own type name and
 * the shared splitting of keyword from text.
 */
#pragma once
#include <string>

#include "pictures/PNGChunk.h"

class TChunktEXt : public TChunk {
public:
    explicit TChunktEXt(TPNGObject& owner) : TChunk(owner, "tEXt") {}
    const char* KindName() const override { return "tEXt"; }
    void CopyFrom(const TChunk& source) override;
    bool ReadChunk(TStream& stream, uint32_t length) override;

    std::string Keyword;
    std::string Text;

protected:
    TChunktEXt(TPNGObject& owner, std::string_view type) : TChunk(owner, type) {}
    void SplitKeyword();
};
