/*
 * Prints a bitmap as a named image object of the PDF document and draws it on the design canvas.
 * Print first has PlaceImage find or register the image, then draws it by the returned name,
 * turning the y axis over. Whether the name is fixed or fresh for each print depends on
 * SharedImage.
 */
#include "report/PRImage.h"

#include <chrono>

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfImageCreator.h"
#include "pdf/objects/PdfImage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "report/DesignPaint.h"
#include "report/PRPage.h"
#include "report/ReportMessages.h"

// The clock only varies the starting numbers; that a name is unused is settled by the lookup in
// PlaceImage.
TPRImage::TPRImage()
    : random_(static_cast<std::mt19937::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count())) {}

void TPRImage::SetPicture(const TGraphic* value) {
    if (value && !dynamic_cast<const TBitmap*>(value)) throw Exception(rmsg::OnlyBitmap);
    picture_.Assign(value);
    Repaint();
}

void TPRImage::SetStretch(bool v) {
    if (v == stretch_) return;
    stretch_ = v;
    Repaint();
}

uint32_t TPRImage::RandomName(uint32_t maxValue) {
    return std::uniform_int_distribution<uint32_t>(0, maxValue)(random_);
}

std::string TPRImage::PlaceImage(TPdfDoc& doc, const char* maker, bool sequentialNames) {
    std::string name;
    if (SharedImage) {
        name = Name();
        // Once registered, the image is reused even if the picture has changed since, and a
        // waiting nextImage_ stays for a later registration. Shared items in one document
        // therefore need different names.
        if (doc.FindXObject(name)) return name;
    } else {
        // 65535 candidates at most, so a document full of this item's
        // images ends with an error instead of a search without end.
        bool found = false;
        // The sequential search steps on from a random start and wraps after 65534, so 65535 tries
        // visit each number from 0 to 65534 once. The other search draws afresh each time and may
        // repeat a number.
        uint32_t n = RandomName(sequentialNames ? 65533 : 65534);
        for (int tries = 0; tries < 65535; ++tries) {
            if (!sequentialNames && tries > 0) n = RandomName(65534);
            name = Name() + std::to_string(n);
            if (!doc.FindXObject(name)) {
                found = true;
                break;
            }
            if (sequentialNames && ++n == 65535) n = 0;
        }
        if (!found) throw Exception(rmsg::ImageCountOver);
    }
    // Moving nextImage_ out empties it, so it serves one registration and the next is made from
    // the picture again.
    doc.AddImage(name, nextImage_ ? std::move(nextImage_) : CreatePdfImage(picture_.Graphic(), maker));
    return name;
}

void TPRImage::Print(TPRCanvas& ACanvas, const TRect& Rect) {
    const TGraphic* g = picture_.Graphic();
    // The picture is needed even when an image was handed in, as the unstretched drawing takes its
    // size from it.
    if (!g || g->Empty() || !dynamic_cast<const TBitmap*>(g)) return;
    TPdfCanvas& pdf = *ACanvas.PdfCanvas;
    std::string name = PlaceImage(*pdf.GetDoc(), "Pdf-Bitmap", true);
    const int h = ACanvas.PageHeight;
    if (stretch_) {
        pdf.DrawXObject(static_cast<float>(Rect.Left), static_cast<float>(h - Rect.Bottom),
                        static_cast<float>(Width()), static_cast<float>(Height()), name);
    } else {
        // The first four numbers place the image at its own size, the last four are the box it is
        // clipped to. On a page 800 high with Rect.Top 100, a picture 50 high spans 650 to 700; a
        // box 30 high shows 670 to 700, the picture's top.
        pdf.DrawXObjectEx(static_cast<float>(Rect.Left), static_cast<float>(h - Rect.Top - g->Height()),
                          static_cast<float>(g->Width()), static_cast<float>(g->Height()),
                          static_cast<float>(Rect.Left), static_cast<float>(h - Rect.Top - Height()),
                          static_cast<float>(Width()), static_cast<float>(Height()), name);
    }
}

void TPRImage::PaintPicture(TCanvas& canvas, const TRect& r) const {
    const TGraphic* g = picture_.Graphic();
    if (g && !g->Empty()) {
        if (stretch_)
            canvas.StretchDraw(r, *g);
        else
            canvas.Draw(r.Left, r.Top, *g);
        return;
    }
    TRect whole{r.Left, r.Top, r.Left + Width(), r.Top + Height()};
    design_paint::DottedFrame(canvas, whole, design_paint::CellBorderColor);
}

void TPRImage::Paint(TCanvas& canvas, const TRect& r) const { PaintPicture(canvas, r); }
