/*
 * Prints and paints a JPEG picture, shrunk to fit its box and centred there, and turned upright by
 * its orientation. FitPicture works out the size and margins for both the printed page and the
 * design view, so the two agree. UprightMatrix turns the fitted rectangle into the PDF matrix for
 * stored pictures that are mirrored or turned.
 */
#include "report/PRJpegImage.h"

#include <cmath>

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfDoc.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"
#include "report/PRPage.h"
#include "report/ReportMessages.h"

namespace {
// Extended precision with ties to even, so that a picture of 1280 x 1001
// in a box 640 wide becomes 500 high, not 501.
int Nearest(long double v) { return static_cast<int>(std::nearbyint(v)); }

const TJPEGImage* JpegOf(const TPicture& p) { return dynamic_cast<const TJPEGImage*>(p.Graphic()); }
}  // namespace

// Shrinks but never enlarges, width first, then height from the already reduced size. 1280 x 1001
// in a box of 640 x 400 becomes 640 x 500, then 512 x 400, with a margin of 64 at the left and 0
// at the top.
TFittedRect FitPicture(int w, int h, int boxW, int boxH) {
    if (boxW < w) {
        h = Nearest(static_cast<long double>(boxW) / w * h);
        w = boxW;
    }
    if (boxH < h) {
        w = Nearest(static_cast<long double>(boxH) / h * w);
        h = boxH;
    }
    return {(boxW - w) / 2, (boxH - h) / 2, w, h};
}

// Here w and h are the upright size, and a point (u, v) goes to (A*u + C*v + E, B*u + D*v + F).
// For 6, the stored top-left corner (0, 1) lands at (x + w, y + h), the top right: a quarter turn
// clockwise.
TImageMatrix UprightMatrix(int o, float x, float y, float w, float h) {
    // The stored picture's unit square (u right, v up) against the upright
    // one: mirrored, turned half way, or with its axes exchanged.
    switch (o) {
        case 2: return {-w, 0, 0, h, x + w, y};
        case 3: return {-w, 0, 0, -h, x + w, y + h};
        case 4: return {w, 0, 0, -h, x, y + h};
        case 5: return {0, -h, -w, 0, x + w, y + h};
        case 6: return {0, -h, w, 0, x, y + h};
        case 7: return {0, h, w, 0, x, y};
        case 8: return {0, h, -w, 0, x + w, y};
        default: return {w, 0, 0, h, x, y};
    }
}

void TPRJpegImage::SetPicture(const TGraphic* value) {
    // Replaces the inherited check, which takes bitmaps only; it comes before Assign, so a refused
    // picture leaves the present one in place.
    if (value && !dynamic_cast<const TJPEGImage*>(value)) throw Exception(rmsg::OnlyJpeg);
    PictureHolder().Assign(value);
    Repaint();
}

// With a picture this is the fitted picture's rectangle inside the box, not the whole box; Paint
// relies on that.
TRect TPRJpegImage::ClientRect() const {
    const TGraphic* g = Picture().Graphic();
    if (!g || g->Empty()) return TControl::ClientRect();
    // Orientations from 5 up exchange the axes, so a stored 400 x 300 is fitted as 300 x 400.
    const bool turned = orientation_ >= 5;
    TFittedRect f = FitPicture(turned ? g->Height() : g->Width(), turned ? g->Width() : g->Height(), Width(), Height());
    return {f.DX, f.DY, f.DX + f.W, f.DY + f.H};
}

void TPRJpegImage::Print(TPRCanvas& ACanvas, const TRect& Rect) {
    if (!Printable) return;
    const TJPEGImage* jpeg = JpegOf(Picture());
    if (!jpeg || jpeg->Empty()) return;
    TPdfCanvas& pdf = *ACanvas.PdfCanvas;
    std::string name = PlaceImage(*pdf.GetDoc(), "Pdf-Jpeg", false);
    const int pageH = ACanvas.PageHeight;
    if (Stretch() && orientation_ != 1) {
        const bool turned = orientation_ >= 5;
        TFittedRect f = FitPicture(turned ? jpeg->Height() : jpeg->Width(), turned ? jpeg->Width() : jpeg->Height(),
                                   Width(), Height());
        // PDF's y runs upwards, so this is the picture's lower edge: page height 800, Rect.Top
        // 100, DY 20 and H 60 give 620.
        TImageMatrix m = UprightMatrix(orientation_, static_cast<float>(Rect.Left + f.DX),
                                       static_cast<float>(pageH - (Rect.Top + f.DY) - f.H), static_cast<float>(f.W),
                                       static_cast<float>(f.H));
        pdf.DrawXObjectMatrix(m.A, m.B, m.C, m.D, m.E, m.F, name);
    } else if (Stretch()) {
        TFittedRect f = FitPicture(jpeg->Width(), jpeg->Height(), Width(), Height());
        pdf.DrawXObject(static_cast<float>(Rect.Left + f.DX), static_cast<float>(pageH - (Rect.Top + f.DY) - f.H),
                        static_cast<float>(f.W), static_cast<float>(f.H), name);
    } else {
        pdf.DrawXObjectEx(static_cast<float>(Rect.Left), static_cast<float>(pageH - Rect.Top - jpeg->Height()),
                          static_cast<float>(jpeg->Width()), static_cast<float>(jpeg->Height()),
                          static_cast<float>(Rect.Left), static_cast<float>(pageH - Rect.Top - Height()),
                          static_cast<float>(Width()), static_cast<float>(Height()), name);
    }
}

void TPRJpegImage::Paint(TCanvas& canvas, const TRect& r) const {
    TRect c = ClientRect();
    TRect pic{r.Left + c.Left, r.Top + c.Top, r.Left + c.Right, r.Top + c.Bottom};
    PaintPicture(canvas, pic);
    // Without a picture, PaintPicture has drawn an outline, and there are no margins to fill.
    if (!Picture().Graphic() || Picture().Graphic()->Empty()) return;
    // The rest of the box is plain, so the picture shows centred in it.
    const TColor window = clWhite;
    // Painted after the picture, the strips also cover what an unstretched one draws beyond pic
    // within the box. The side strips run only from pic.Top to pic.Bottom, as the first two span
    // the full width.
    canvas.FillRect({r.Left, r.Top, r.Right, pic.Top}, window);
    canvas.FillRect({r.Left, pic.Bottom, r.Right, r.Bottom}, window);
    canvas.FillRect({r.Left, pic.Top, pic.Left, pic.Bottom}, window);
    canvas.FillRect({pic.Right, pic.Top, r.Right, pic.Bottom}, window);
}
