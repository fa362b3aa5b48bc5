#include "pdf/document/PdfBitmapImage.h"

#include <algorithm>

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidImageFormat.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Stream.h"

namespace {
// The samples are held in memory until the document is written; the budget
// that let the picture exist decides whether that copy may exist too.
void ReserveData(TMemoryStream& data, const TBitmap& picture, std::initializer_list<int64_t> factors) {
    const auto total = CheckedProduct(factors);
    if (!total) throw EPdfInvalidImageFormat(pdfmsg::PictureTooLarge);
    picture.Budget().CheckBytes(*total);
    data.Reserve(static_cast<size_t>(*total));
}
}  // namespace

std::unique_ptr<TPdfImage> TPdfBitmapImage::CreateImage(const TGraphic* picture) {
    if (!picture) throw EPdfInvalidImageFormat(pdfmsg::PictureIsNull);
    auto image = std::make_unique<TPdfImage>();
    TPdfDictionary& attrs = image->Attributes();
    attrs.Put("Type", std::make_unique<TPdfName>("XObject"));
    attrs.Put("Subtype", std::make_unique<TPdfName>("Image"));

    // A private copy: the caller's picture is never converted or touched.
    TBitmap copy;
    copy.SetBudget(picture->Budget());
    copy.Assign(*picture);
    const int w = copy.Width();
    const int h = copy.Height();
    const TPixelFormat pf = copy.PixelFormat();
    TMemoryStream& data = image->Data();

    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
        if (pf != pf8bit) copy.SetPixelFormat(pf8bit);
        ReserveData(data, copy, {w, h});
        for (int y = 0; y < h; ++y) data.WriteBuffer(copy.ScanLine(y).data(), w);
        attrs.Put("ColorSpace", CreateIndexedColorSpace(copy));
    } else {
        if (pf != pf24bit) copy.SetPixelFormat(pf24bit);
        ReserveData(data, copy, {w, h, 3});
        const int64_t rowBytes = int64_t{w} * 3;
        for (int y = 0; y < h; ++y) {
            auto row = copy.ScanLine(y);
            // Blue, green, red in the bitmap; red, green, blue in the file.
            for (int64_t i = 0; i < rowBytes; i += 3) std::swap(row[static_cast<size_t>(i)], row[static_cast<size_t>(i + 2)]);
            data.WriteBuffer(row.data(), rowBytes);
        }
        attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceRGB"));
    }
    attrs.Put("Width", std::make_unique<TPdfNumber>(w));
    attrs.Put("Height", std::make_unique<TPdfNumber>(h));
    attrs.Put("BitsPerComponent", std::make_unique<TPdfNumber>(8));
    return image;
}
