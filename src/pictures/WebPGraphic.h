#pragma once
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"

// A WebP picture, still or animated, decoded by libwebp. Transparent parts
// are blended over white. A still picture is decoded straight into the
// bitmap's rows (24-bit, or 32-bit with every pixel made opaque when the
// picture has alpha). An animation keeps its file and decodes its frames as
// they are shown, each composed onto the bitmap, which holds the canvas over
// white: it costs one canvas and one frame, whatever its number of frames.
class TWebPGraphic : public TGraphicKind<TWebPGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TWebPGraphic"; }
    void LoadFromStream(TStream& stream) override;

    int FrameCount() const override { return frames_.empty() ? 1 : static_cast<int>(frames_.size()); }
    int CurrentFrame() const override { return current_; }
    void SetCurrentFrame(int index) override;
    int FrameDelayMs(int index) const override;

    // What decoding a coded picture (a VP8 or VP8L bitstream, with its ALPH
    // chunk) of width x height takes inside libwebp beside its output.
    static uint64_t DecoderBytes(int width, int height, bool lossless, bool alpha);

private:
    struct TFrame {
        size_t offset = 0, size = 0;  // the coded frame within file_
        int x = 0, y = 0, width = 0, height = 0;
        bool alpha = false;
        bool blend = true;               // alpha-blended onto the canvas, else replacing it
        bool disposeToBackground = false;  // its rectangle cleared once shown
        int delayMs = 0;
    };

    void LoadStill(const std::vector<uint8_t>& bytes, int width, int height, bool alpha, bool lossless);
    void LoadAnimation(std::vector<uint8_t>&& bytes);
    // Makes the bitmap frame `index` as the viewer sees it; a frame that
    // does not decode leaves what came before it, and only the first one's
    // failure is returned.
    int Compose(int index);
    int Paint(const TFrame& f);
    void Clear(const TFrame& f);

    // The file of an animation and its frames; empty for a still picture.
    std::vector<uint8_t> file_;
    std::vector<TFrame> frames_;
    int current_ = 0;
};
