#include "pdf/document/PdfJpegImage.h"

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "platform/kinds/JPEGImage.h"

std::unique_ptr<TPdfImage> TPdfJpegImage::CreateImage(const TGraphic* picture) {
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(picture);
    if (!jpeg) throw EPdfInvalidValue(pdfmsg::OnlyJpegImage);
    auto image = std::make_unique<TPdfImage>();
    // The picture compresses a bitmap-only picture here; its size is read afterwards.
    jpeg->SaveToStream(image->Data());
    TPdfDictionary& attrs = image->Attributes();
    attrs.Put("Type", std::make_unique<TPdfName>("XObject"));
    attrs.Put("Subtype", std::make_unique<TPdfName>("Image"));
    attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceRGB"));
    attrs.Put("Width", std::make_unique<TPdfNumber>(jpeg->Width()));
    attrs.Put("Height", std::make_unique<TPdfNumber>(jpeg->Height()));
    attrs.Put("BitsPerComponent", std::make_unique<TPdfNumber>(8));
    attrs.LookupArray("Filter")->Append(std::make_unique<TPdfName>("DCTDecode"));
    return image;
}
