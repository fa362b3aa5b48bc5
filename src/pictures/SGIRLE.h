#pragma once
#include "pictures/Decoder.h"

// The run-length scheme of SGI images: one scan line of one channel per call.
// The output is always one byte per sample; two-byte samples give their high byte.
class TSGIRLE : public TDecoder {
public:
    explicit TSGIRLE(int bytesPerSample = 1) : bytesPerSample_(bytesPerSample == 2 ? 2 : 1) {}
    int BytesPerSample() const { return bytesPerSample_; }
    void SetBytesPerSample(int n) { bytesPerSample_ = n == 2 ? 2 : 1; }

    void Decode(const uint8_t*& source, uint8_t* dest, int64_t packedSize, int64_t unpackedSize) override;

private:
    int bytesPerSample_;
};
