#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Bitmap.h"

// A Windows icon (ico; cursors too): the largest, deepest image of the file,
// drawn with its transparency (the AND mask, or the alpha channel of a 32-bit
// image). Damaged files raise EInvalidGraphic "Image icône incorrecte".
class TIcon : public TGraphicKind<TIcon> {
public:
    TIcon() = default;
    TIcon(const TIcon& other);
    TIcon& operator=(const TIcon& other);

    const char* ClassName() const override { return "TIcon"; }

    int Width() const override { return image_.Width(); }
    int Height() const override { return image_.Height(); }

    // Transparent pixels leave the canvas as it was; partly transparent ones blend.
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void LoadFromStream(TStream& stream) override;
    // Writes the icon file as it was read.
    void SaveToStream(TStream& stream) const override;

    // The chosen image: 32 bits, the fourth byte its opacity (0 transparent, 255 opaque).
    const TBitmap& Image() const { return image_; }
    // Bits per pixel of the chosen image, and the number of images in the file.
    int BitCount() const { return bitCount_; }
    int ImageCount() const { return imageCount_; }

private:
    TBitmap image_;
    std::vector<uint8_t> data_;
    int bitCount_ = 0;
    int imageCount_ = 0;
};

// Decodes a PNG-compressed icon image (the PNG reader lives in a higher
// layer, which sets this at start-up). A 32-bit result's fourth byte is its
// opacity; other formats are opaque. Without a decoder such images are refused.
using TIconPngDecoder = std::function<std::unique_ptr<TBitmap>(TStream&, const TDecodeBudget&)>;
void SetIconPngDecoder(TIconPngDecoder decoder);
