#pragma once
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"

// A WebP picture, still or animated, decoded by libwebp. Transparent parts
// are blended over white. An animation keeps every frame as the viewer sees
// it; the bitmap shows the current one, the first after loading.
class TWebPGraphic : public TGraphicKind<TWebPGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TWebPGraphic"; }
    void LoadFromStream(TStream& stream) override;

    int FrameCount() const override { return frames_.empty() ? 1 : static_cast<int>(frames_.size()); }
    int CurrentFrame() const override { return current_; }
    void SetCurrentFrame(int index) override;
    int FrameDelayMs(int index) const override;

private:
    void LoadStill(const std::vector<uint8_t>& bytes, int width, int height, bool alpha);
    void LoadAnimation(const std::vector<uint8_t>& bytes);

    // The composed frames of an animation, in the bitmap's row layout; empty
    // for a still picture.
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<int> delaysMs_;
    int current_ = 0;
};
