#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/ByteReader.h"

using TCardinalArray = std::vector<uint32_t>;

// What the first directory of a TIFF file says about its picture, read before
// anything is allocated for it. Values are those of the tags, or the defaults
// TIFF gives them when a tag is absent.
struct TTIFFHeader {
    bool BigEndian = false;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Photometric = 0;
    uint32_t Compression = 1;
    uint32_t Predictor = 1;
    int SamplesPerPixel = 1;
    int BitsPerSample = 1;  // the first value of the tag
    int ExtraSamples = 0;   // how many of the samples are not colour
    // Strips: one offset and byte count each; rows per strip as in the file
    // (empty when the tag is absent).
    TCardinalArray StripOffsets;
    TCardinalArray StripByteCounts;
    TCardinalArray RowsPerStrip;

    int ColourSamples() const { return SamplesPerPixel - ExtraSamples; }
    int64_t BitsPerPixel() const { return int64_t{BitsPerSample} * SamplesPerPixel; }
};

// Why a picture of this header cannot be read (the message the reader raises),
// or an empty string when it can. Looks at nothing but the header.
std::string CheckTIFFHeader(const TTIFFHeader& header);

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
    struct TLayout;

    // The header and directory of the file, then every tag the picture needs.
    TTIFFHeader ReadHeader(TStream& stream);
    void ReadDirectory(TStream& stream, uint32_t offset);
    void ReadColorMap(TStream& stream, const TTIFFHeader& header);
    static TLayout ChooseLayout(const TTIFFHeader& header);
    void SetUpPicture(const TTIFFHeader& header, const TLayout& layout);
    void DecodeStrips(TStream& stream, const TTIFFHeader& header, const TLayout& layout);

    bool FindTag(uint16_t tag, size_t& index) const;
    uint32_t TagValue(uint16_t tag, uint32_t defaultValue) const;
    uint32_t TagCount(uint16_t tag, uint32_t defaultValue) const;
    // At most maxCount values of the tag; plain reads stop at the end of the
    // stream, exact reads raise the read error there.
    TCardinalArray TagArray(TStream& stream, uint16_t tag, bool exact, uint32_t maxCount = 0xFFFFFFFFu) const;
    TByteOrder Order() const { return bigEndian_ ? TByteOrder::boBigEndian : TByteOrder::boLittleEndian; }

    int64_t baseOffset_ = 0;
    bool bigEndian_ = false;
    std::vector<TDirEntry> directory_;
    uint16_t colorMap_[768] = {};
};
