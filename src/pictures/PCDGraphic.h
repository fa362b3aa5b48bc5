#pragma once
#include <cstdint>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// What the reader takes from an image pack before its Base image: the
// signature at 2048 and the orientation code of the attribute byte.
struct TPCDHeader {
    bool signatureOk = false;  // "PCD_IPI"
    int orientation = 0;       // 0..3: as stored, turned left, rows reversed, transposed

    bool Turned() const { return orientation == 1 || orientation == 3; }
};

// The pack up to its attribute byte, which ReadPCDHeader reads from, and
// where the Base image starts.
constexpr int64_t kPCDHeaderSize = 194636;
constexpr int64_t kPCDBaseOffset = 196608;

TPCDHeader ReadPCDHeader(const TByteReader& header);
// Whether the Base image can be read with dataBytes of data from its start
// (kPCDBaseOffset): the signature, and every row pair of the image.
THeaderVerdict CheckPCDHeader(const TPCDHeader& h, uint64_t dataBytes);

// The resolutions of a Photo-CD image pack (only the Base one is read).
enum TPCDResolution { pcrBase16, pcrBase4, pcrBase, pcr4Base, pcr16Base };

// The Base image (768 x 512) of a Kodak Photo-CD image pack, converted from
// PhotoYCC to 24-bit colour and turned by the pack's orientation code.
class TPCDGraphic : public TGraphicKind<TPCDGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPCDGraphic"; }
    void LoadFromStream(TStream& stream) override;
    // The program never writes Photo-CD files.
    void SaveToStream(TStream&) const override {}

    TPCDResolution Resolution() const { return resolution_; }

private:
    void DecodeBase(TStream& stream, int64_t start, int orientation);

    TPCDResolution resolution_ = pcrBase;
};
