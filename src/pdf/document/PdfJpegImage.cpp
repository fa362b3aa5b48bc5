/*
 * Builds image XObjects whose stream is JPEG data, either saved from a picture or handed over as
 * bytes. Both CreateImage overloads fill the data first and then let Describe write the attributes
 * a reader needs to decode it.
 */
#include "pdf/document/PdfJpegImage.h"

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "platform/core/Stream.h"
#include "platform/kinds/JPEGImage.h"

namespace {
void Describe(TPdfImage& image, int width, int height) {
    TPdfDictionary& attrs = image.Attributes();
    attrs.Put("Type", std::make_unique<TPdfName>("XObject"));
    attrs.Put("Subtype", std::make_unique<TPdfName>("Image"));
    attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceRGB"));
    attrs.Put("Width", std::make_unique<TPdfNumber>(width));
    attrs.Put("Height", std::make_unique<TPdfNumber>(height));
    attrs.Put("BitsPerComponent", std::make_unique<TPdfNumber>(8));
    // Appends to a Filter array that the new image must already hold; the lookup result is used
    // without a test.
    attrs.LookupArray("Filter")->Append(std::make_unique<TPdfName>("DCTDecode"));
}
}  // namespace

std::unique_ptr<TPdfImage> TPdfJpegImage::CreateImage(const TGraphic* picture) {
    // The cast also yields null for a null picture, so that case ends in the same exception.
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(picture);
    if (!jpeg) throw EPdfInvalidValue(pdfmsg::OnlyJpegImage);
    auto image = std::make_unique<TPdfImage>();
    // The picture compresses a bitmap-only picture here; its size is read afterwards.
    jpeg->SaveToStream(image->Data());
    Describe(*image, jpeg->Width(), jpeg->Height());
    return image;
}

// Width and height go into the attributes as given and are not compared with the data, so the
// caller must pass the frame's real size.
std::unique_ptr<TPdfImage> TPdfJpegImage::CreateImage(std::vector<uint8_t> data, int width, int height) {
    auto image = std::make_unique<TPdfImage>();
    image->Data() = TMemoryStream(std::move(data));
    Describe(*image, width, height);
    return image;
}
