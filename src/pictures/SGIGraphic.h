#pragma once
#include <cstdint>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TByteReader;

// The fields of an SGI file's 512-byte header that the reader uses.
struct TSGIHeader {
    int magic = 0;         // 474
    bool rle = false;      // run-length rows (storage 1), else raw
    int bytesPerSample = 0;  // 1 or 2
    int width = 0, height = 0;
    int channels = 0;      // zsize: 1 grey, 3 colour, 4 colour and alpha (others shown as grey)

    // Channels shown: 1, 3 or 4.
    int Shown() const { return channels == 3 || channels == 4 ? channels : 1; }
};

constexpr int64_t kSGIHeaderSize = 512;

TSGIHeader ReadSGIHeader(const TByteReader& header);
// Whether the header can be read on with dataBytes of data after it: a
// magic number and a sample size of the format, and data that can fill the
// picture (raw rows hold every sample; run-length rows need both row tables
// and one row of runs at their largest expansion). Small pictures pass
// whatever their data.
THeaderVerdict CheckSGIHeader(const TSGIHeader& h, uint64_t dataBytes);

// SGI images (sgi, rgb, rgba, bw): raw or run-length, one or two bytes per
// sample, grey (channel 0) or colour with an optional alpha channel.
class TSGIGraphic : public TGraphicKind<TSGIGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TSGIGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    struct TRowReader;
    void DecodeRows(TStream& stream, int64_t base, const TSGIHeader& h);
};
