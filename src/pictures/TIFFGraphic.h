#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/ByteReader.h"

class TBandReducer;
class TCmykTransform;

using TCardinalArray = std::vector<uint32_t>;

// The values of the Compression tag the reader knows.
enum TTIFFCompression : uint32_t {
    tcNone = 1,
    tcLZW = 5,
    tcOldStyleJpeg = 6,  // refused
    tcJpeg = 7,
    tcDeflate = 8,
    tcPackBits = 32773,
    tcDeflateAdobe = 32946,  // the same scheme under its older number
};

// The values of the Photometric tag the reader tells apart.
enum TTIFFPhotometric : uint32_t {
    phWhiteIsZero = 0,
    phBlackIsZero = 1,
    phRGB = 2,
    phPalette = 3,
    phCMYK = 5,
    phYCbCr = 6,
    phCIELab = 8,
};

// The Predictor tag's horizontal differencing and its floating-point form.
constexpr uint32_t kTIFFHorizontalPredictor = 2;
constexpr uint32_t kTIFFFloatPredictor = 3;

// What the first directory of a TIFF file says about its picture, read before
// anything is allocated for it. Values are those of the tags, or the defaults
// TIFF gives them when a tag is absent.
struct TTIFFHeader {
    bool BigEndian = false;
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Photometric = 0;
    uint32_t Compression = tcNone;
    uint32_t Predictor = 1;
    // Which directory of the chain this is (from 0), and how many the chain
    // holds up to its end, a loop or a directory that cannot be read.
    int Page = 0;
    int PageCount = 1;
    int SamplesPerPixel = 1;
    int BitsPerSample = 1;  // the first value of the tag
    int ExtraSamples = 0;   // how many of the samples are not colour
    // The picture's data: strips as wide as the picture, or tiles of
    // TileWidth x TileLength pixels; one offset and byte count each. Rows per
    // strip as in the file (empty when the tag is absent).
    bool Tiled = false;
    uint32_t TileWidth = 0;
    uint32_t TileLength = 0;
    TCardinalArray StripOffsets;
    TCardinalArray StripByteCounts;
    TCardinalArray RowsPerStrip;
    // YCbCr pictures: pixels per block of chroma across and down, the luma
    // coefficients of red, green and blue, and the codes of black and white
    // for Y, Cb and Cr.
    uint32_t YCbCrSubsampling[2] = {2, 2};
    float YCbCrCoefficients[3] = {0.299f, 0.587f, 0.114f};
    float ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};

    int ColourSamples() const { return SamplesPerPixel - ExtraSamples; }
    int64_t BitsPerPixel() const { return int64_t{BitsPerSample} * SamplesPerPixel; }
    bool YCbCr() const { return ColourSamples() == 3 && Photometric == phYCbCr; }
    bool Subsampled() const { return YCbCr() && (YCbCrSubsampling[0] != 1 || YCbCrSubsampling[1] != 1); }
};

// Why a picture of this header cannot be read (the message the reader raises),
// or an empty string when it can. Looks at nothing but the header.
std::string CheckTIFFHeader(const TTIFFHeader& header);

// Reads one image of a TIFF file, the first unless another page is asked for
// (SetPage): uncompressed, LZW, Deflate, PackBits or JPEG strips or tiles,
// bilevel, grey, palette, RGB(A), CMYK, YCbCr and CIE L*a*b* samples.
class TTIFFGraphic : public TGraphicKind<TTIFFGraphic, TBitmap> {
public:
    TTIFFGraphic();

    const char* ClassName() const override { return "TTIFFGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes TIFF files.
    void SaveToStream(TStream&) const override {}
    // The directories of the file's chain, each a page.
    int PageCount() const override { return pageCount_; }

private:
    struct TDirEntry {
        uint16_t Tag = 0;
        uint16_t Type = 0;
        uint32_t Count = 0;
        uint32_t Value = 0;   // in the machine's byte order
        uint8_t Raw[4] = {};  // the field as stored, for values held inline
    };
    struct TLayout;
    struct TBlock;

    // The header and directory of the file, then every tag the picture needs.
    TTIFFHeader ReadHeader(TStream& stream);
    void ReadDirectory(TStream& stream, uint32_t offset);
    // Follows the chain of directories from the first: the offset of the
    // page asked for, and the number of pages. A chain that comes back to a
    // directory already met ends there.
    uint32_t FindPage(TStream& stream, uint32_t first, int page, int& count) const;
    // The orientation and colour profile of the directory read.
    void ReadMetadata(TStream& stream);
    void ReadBlockTables(TStream& stream, TTIFFHeader& header);
    void ReadYCbCrTags(TStream& stream, TTIFFHeader& header);
    void ReadColorMap(TStream& stream, const TTIFFHeader& header);
    static TLayout ChooseLayout(const TTIFFHeader& header);
    void SetUpPalette(const TTIFFHeader& header, const TLayout& layout);
    // Raises an error when the strips or tiles the file holds, unpacked at
    // their compression's largest expansion, cannot fill the picture: its
    // memory is then more than the file can justify.
    void CheckJustified(TStream& stream, const TTIFFHeader& header, const TLayout& layout) const;
    void DecodeBlocks(TStream& stream, const TTIFFHeader& header, const TLayout& layout);
    void DecodeJpegBlocks(TStream& stream, const TTIFFHeader& header);
    // The transform of the file's embedded CMYK profile; null when there is
    // none or it is not a usable CMYK one (the fixed formulas then).
    std::shared_ptr<const TCmykTransform> CmykProfile() const;

    bool FindTag(uint16_t tag, size_t& index) const;
    uint32_t TagValue(uint16_t tag, uint32_t defaultValue) const;
    uint32_t TagCount(uint16_t tag, uint32_t defaultValue) const;
    // At most maxCount values of the tag; plain reads stop at the end of the
    // stream, exact reads raise the read error there.
    TCardinalArray TagArray(TStream& stream, uint16_t tag, bool exact, uint32_t maxCount = 0xFFFFFFFFu) const;
    // The bytes of a BYTE or UNDEFINED tag (empty when absent), within the budget.
    std::vector<uint8_t> TagBytes(TStream& stream, uint16_t tag) const;
    // count RATIONAL values of the tag, or false when it is absent or not that.
    bool TagRationals(TStream& stream, uint16_t tag, float* values, uint32_t count) const;
    TByteOrder Order() const { return bigEndian_ ? TByteOrder::boBigEndian : TByteOrder::boLittleEndian; }

    // Where the decoders write row y: a row of the picture, or of the band
    // held while it is reduced.
    std::span<uint8_t> RowToWrite(uint32_t y);
    // The band on show into the reduced picture, its rows within height.
    void FlushBand(int height);
    static constexpr int kReducedBandRows = 32;
    // While a picture is reduced as it decodes (only then): the reducer,
    // the picture row of the band's first and the rows of a band.
    struct TBand {
        TBandReducer* Reducer = nullptr;
        int Top = 0;
        int Rows = 0;
    };
    TBand band_;
    std::vector<uint8_t> scratch_;

    int64_t baseOffset_ = 0;
    bool bigEndian_ = false;
    std::vector<TDirEntry> directory_;
    uint16_t colorMap_[768] = {};
    int pageCount_ = 1;
};
