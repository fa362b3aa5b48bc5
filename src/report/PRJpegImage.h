#pragma once
#include "report/PRImage.h"

// A placement of a picture inside an item's box, in the item's coordinates.
struct TFittedRect {
    int DX = 0;
    int DY = 0;
    int W = 0;
    int H = 0;
    friend bool operator==(const TFittedRect&, const TFittedRect&) = default;
};

// The matrix that maps an image's unit square onto the rectangle x, y, w, h
// (page coordinates, y up) so that data stored in EXIF orientation o shows
// upright in it: a b c d e f.
struct TImageMatrix {
    float A, B, C, D, E, F;
    friend bool operator==(const TImageMatrix&, const TImageMatrix&) = default;
};
TImageMatrix UprightMatrix(int orientation, float x, float y, float w, float h);

// A w x h picture reduced to fit a boxW x boxH box keeping its proportions,
// never enlarged, and centred.
TFittedRect FitPicture(int w, int h, int boxW, int boxH);

// The JPEG picture item: its data goes into the PDF unchanged, and with
// Stretch the picture is fitted and centred in the box.
class TPRJpegImage : public TPRImage {
public:
    const char* ClassName() const override { return "TPRJpegImage"; }

    // Only a JPEG picture (or none) is taken.
    void SetPicture(const TGraphic* value) override;
    // The fitted rectangle when there is a picture, else the whole item.
    TRect ClientRect() const override;

    void Print(TPRCanvas& ACanvas, const TRect& Rect) override;

    // The EXIF orientation (1..8) the picture's data is stored in: with
    // Stretch it is fitted at its upright size and drawn turned upright.
    int Orientation() const { return orientation_; }
    void SetOrientation(int o) { orientation_ = o >= 1 && o <= 8 ? o : 1; }

private:
    int orientation_ = 1;

protected:
    void Paint(TCanvas& canvas, const TRect& r) const override;
};
