#pragma once
#include <cstdint>
#include <vector>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// A GIF file's 6-byte header and 7-byte logical screen descriptor.
struct TGIFHeader {
    bool signatureOk = false;  // "GIF" without regard to case; the version is ignored
    int screenWidth = 0, screenHeight = 0;
    bool globalTable = false;
    int globalSizeCode = 0;  // the table holds 2 << code entries

    int64_t GlobalTableBytes() const { return globalTable ? int64_t{3} * (2 << globalSizeCode) : 0; }
};

// An image descriptor, after its separator ",".
struct TGIFImageHeader {
    int width = 0, height = 0;  // 0: the screen's
    bool interlaced = false;
    bool localTable = false;
    int localSizeCode = 0;

    int64_t LocalTableBytes() const { return localTable ? int64_t{3} * (2 << localSizeCode) : 0; }
};

constexpr int64_t kGIFSignatureSize = 6;
constexpr int64_t kGIFHeaderSize = kGIFSignatureSize + 7;
constexpr int64_t kGIFImageHeaderSize = 9;

TGIFHeader ReadGIFHeader(const TByteReader& header);
// Whether the file can be read on with dataBytes after its signature: the
// signature, then room for the screen descriptor and the global table.
THeaderVerdict CheckGIFHeader(const TGIFHeader& h, uint64_t dataBytes);

TGIFImageHeader ReadGIFImageHeader(const TByteReader& descriptor);
// Whether the image can be read on with dataBytes after its descriptor:
// room for its local table and the LZW code size. Its data may fall short:
// the rows it does not reach stay white.
THeaderVerdict CheckGIFImageHeader(const TGIFImageHeader& h, uint64_t dataBytes);

// The first image of a GIF file as an 8-bit palette picture. Animation,
// transparency, image position and comments are not kept.
class TGIFGraphic : public TGraphicKind<TGIFGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TGIFGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    void DecodeImage(TStream& stream, const TGIFImageHeader& image);
    void CopyRows(const std::vector<uint8_t>& indices, int64_t decoded, bool interlaced);
};
