#pragma once
#include <cstdint>
#include <vector>

#include "platform/Bitmap.h"

using TCardinalArray = std::vector<uint32_t>;

// Reads the first image of a TIFF file: uncompressed, LZW or PackBits strips,
// bilevel, grey, palette, RGB(A), CMYK and CIE L*a*b* samples.
class TTIFFGraphic : public TGraphicKind<TTIFFGraphic, TBitmap> {
public:
    TTIFFGraphic();

    const char* ClassName() const override { return "TTIFFGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes TIFF files.
    void SaveToStream(TStream&) const override {}

private:
    struct TDirEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
        uint32_t Value = 0;   // in the machine's byte order
        uint8_t Raw[4] = {};  // the field as stored, for values held inline
    };

    bool FindTag(uint16_t tag, size_t& index) const;
    uint32_t TagValue(uint16_t tag, uint32_t defaultValue) const;
    uint32_t TagCount(uint16_t tag, uint32_t defaultValue) const;
    // At most maxCount values of the tag; plain reads stop at the end of the
    // stream, exact reads raise the read error there.
    TCardinalArray TagArray(TStream& stream, uint16_t tag, bool exact, uint32_t maxCount = 0xFFFFFFFFu) const;
    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;

    int64_t baseOffset_ = 0;
    bool bigEndian_ = false;
    std::vector<TDirEntry> directory_;
    uint16_t colorMap_[768] = {};
};
