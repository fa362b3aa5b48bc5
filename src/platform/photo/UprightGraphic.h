#pragma once
#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/photo/ColorProfile.h"
#include "platform/graphics/Graphic.h"
#include "platform/photo/PictureMetadata.h"

// Turns a picture to the way its file says it is meant to be shown, once,
// for every consumer: the orientation turns and mirrors it (width and height
// swap for orientations 5 to 8) and the colour transform takes its colours
// to sRGB. A raster picture is converted when it is wrapped; any other kind
// (a JPEG picture decoding at the scale it is drawn at) is drawn at the
// unturned size into a buffer that is converted and turned, and kept for the
// next draw of the same size.
class TUprightGraphic : public TGraphic {
public:
    TUprightGraphic(std::unique_ptr<TGraphic> inner, int orientation,
                    std::shared_ptr<const TColorTransform> transform);
    // A picture whose colours only a decode of its own could convert (a CMYK
    // JPEG through its CMYK profile): `shown`, already in sRGB, is drawn
    // instead of it; the picture stays for its kind, its data and its copies.
    TUprightGraphic(std::unique_ptr<TGraphic> inner, int orientation, std::unique_ptr<TBitmap> shown);

    // The kind read, as the CLI and messages name it.
    const char* ClassName() const override { return inner_->ClassName(); }
    std::unique_ptr<TGraphic> NewEmpty() const override { return inner_->NewEmpty(); }
    std::unique_ptr<TGraphic> Clone() const override;

    int Width() const override { return shown_ ? shown_->Width() : swapped() ? inner_->Height() : inner_->Width(); }
    int Height() const override { return shown_ ? shown_->Height() : swapped() ? inner_->Width() : inner_->Height(); }
    bool Empty() const override { return inner_->Empty(); }

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override { inner_->SaveToStream(stream); }

    bool Transparent() const override { return inner_->Transparent(); }
    std::vector<TPaletteEntry> Palette() const override { return inner_->Palette(); }
    int FrameCount() const override { return inner_->FrameCount(); }
    int CurrentFrame() const override { return inner_->CurrentFrame(); }
    void SetCurrentFrame(int index) override;
    int FrameDelayMs(int index) const override { return inner_->FrameDelayMs(index); }
    int PageCount() const override { return inner_->PageCount(); }
    int Page() const override { return inner_->Page(); }
    void SetPage(int page) override { inner_->SetPage(page); }
    bool Truncated() const override { return inner_->Truncated(); }
    int RowsDecoded() const override { return inner_->RowsDecoded(); }
    // The picture's when nothing is left to do at draw time.
    const TBitmap* PixelsInPlace() const override;

    // The picture at its own size, upright and in sRGB, into dest (a new
    // 24-bit bitmap) for a copy that is made once (the clipboard's, the
    // export's): a JPEG's rows decoded one at a time straight into their
    // turned places, with no unturned picture beside it and nothing kept.
    // False, dest unspecified, for any other picture (Draw serves those).
    bool UprightCopy(TBitmap& dest) const;

    const TGraphic& Inner() const { return *inner_; }
    TGraphic& Inner() { return *inner_; }
    int Orientation() const { return orientation_; }
    bool ColorConverted() const { return colorConverted_ || inner_->Metadata().ProfileApplied; }

private:
    bool swapped() const { return pending_ >= 5; }
    // A transparent picture drawn over `under` (a part of its unturned
    // size, the picture at `placed` in it) with its colours converted and not
    // what shows through.
    void DrawConverted(TBitmap& under, const TRect& placed) const;
    // Into `upright`, the part `part` (of a result w x h, shown at `target`
    // on the canvas) converted and turned, from the part of the picture it
    // comes from, drawn into `unturned`; both keep their memory when they
    // have the size already.
    void MakePart(const TCanvas& canvas, const TRect& target, const TRect& part, int w, int h, TBitmap& unturned,
                  TBitmap& upright) const;

    std::unique_ptr<TGraphic> inner_;
    int orientation_ = 1;  // the file's
    int pending_ = 1;      // what is still to do at draw time (1 once a raster picture is turned)
    std::shared_ptr<const TColorTransform> transform_;  // still to apply at draw time
    std::shared_ptr<const TBitmap> shown_;              // drawn instead of the picture, turned already
    bool colorConverted_ = false;

    mutable TBitmap cache_;
    mutable int cacheFrame_ = -1;
};

// The picture turned upright into dest for an orientation of 1..8 (as EXIF
// numbers them): dest takes the turned size; 24 and 32-bit pixels.
void OrientBitmap(const TBitmap& src, TBitmap& dest, int orientation);
// The orientation that undoes `orientation`.
int InverseOrientation(int orientation);

// g as it is meant to be shown: itself when it is upright and has no profile
// to apply, else wrapped. A damaged or unusable profile is ignored.
std::unique_ptr<TGraphic> MakeUpright(std::unique_ptr<TGraphic> g, const TPictureMetadata& metadata);
