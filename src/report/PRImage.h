#pragma once
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "pdf/objects/PdfImage.h"
#include "platform/photo/Picture.h"
#include "report/PRItem.h"

class TPdfDoc;

// The raster-picture item: prints its picture as an image XObject of the
// document, stretched into its box or at its own size clipped to the box.
class TPRImage : public TPRItem {
public:
    TPRImage();
    const char* ClassName() const override { return "TPRImage"; }

    const TPicture& Picture() const { return picture_; }
    TPicture& PictureHolder() { return picture_; }
    // Stores a copy of value's graphic (none empties the item); raises when
    // the item does not take that kind of picture.
    virtual void SetPicture(const TGraphic* value);

    // The item's name is the XObject's name, and the image is made once per
    // document; otherwise every print makes an image under a fresh name.
    bool SharedImage = true;
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);

    void Print(TPRCanvas& ACanvas, const TRect& Rect) override;
    // The image the next print registers in place of one made from the
    // picture, when it registers one; none goes back to making it.
    void SetNextImage(std::unique_ptr<TPdfImage> image) { nextImage_ = std::move(image); }

protected:
    void Paint(TCanvas& canvas, const TRect& r) const override;
    // Draws the picture into r (stretched or at its own size) or, without a
    // picture, the item's outline and name.
    void PaintPicture(TCanvas& canvas, const TRect& r) const;
    // A random number from 0 to maxValue for non-shared names.
    uint32_t RandomName(uint32_t maxValue);
    // Registers the image of the picture under name (made by the maker)
    // unless it exists already; returns the name used.
    std::string PlaceImage(TPdfDoc& doc, const char* maker, bool sequentialNames);

private:
    TPicture picture_;
    std::unique_ptr<TPdfImage> nextImage_;
    bool stretch_ = true;
    std::mt19937 random_;
};
