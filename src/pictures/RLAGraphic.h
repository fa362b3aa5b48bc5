#pragma once
#include <cstdint>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// The fields of an RLA file's 740-byte header that the reader uses: the
// active window and the channels.
struct TRLAHeader {
    int left = 0, right = 0, bottom = 0, top = 0;  // the active window
    int colourChannels = 0;  // 3 or 4 (a fourth colour channel is skipped)
    int matteChannels = 0;   // 0 without a matte
    int colourBits = 0, matteBits = 0;

    int Width() const { return right - left + 1; }
    int Height() const;
    bool Matte() const { return matteChannels != 0; }
    // Channels shown: red, green, blue and the matte when there is one.
    int Planes() const { return Matte() ? 4 : 3; }
    // The file's first row is the picture's bottom one.
    bool BottomUp() const { return bottom < top; }
};

constexpr int64_t kRLAHeaderSize = 740;

TRLAHeader ReadRLAHeader(const TByteReader& header);
// Whether the header can be read on with dataBytes of data after it: RGB
// channels (with or without a fourth one), and data that holds the row
// offset table and one row of runs at their largest expansion (128 samples
// for 2 bytes). An empty window passes whatever its data.
THeaderVerdict CheckRLAHeader(const TRLAHeader& h, uint64_t dataBytes);

// Wavefront RLA images (rla, rpf): run-length channels of RGB with an
// optional matte channel.
class TRLAGraphic : public TGraphicKind<TRLAGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TRLAGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    void DecodeRows(TStream& stream, int64_t base, const TRLAHeader& h);
};
