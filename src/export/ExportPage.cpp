#include "export/ExportPage.h"

#include <memory>

#include "export/RasterCopy.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfStream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"

TSaveProposal ProposeSavePath(const std::string& entryPath) {
    TSaveProposal p;
    std::string name = entryPath;
    size_t slash = entryPath.find_last_of('/');
    if (slash != std::string::npos) {
        p.Folder = entryPath.substr(0, slash == 0 ? 1 : slash);
        name = entryPath.substr(slash + 1);
    }
    size_t dot = name.find_last_of('.');
    p.FileName = (dot == std::string::npos ? name : name.substr(0, dot)) + ".pdf";
    return p;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

TExportPage::TExportPage() {
    PReport1.SetFileName("JpegImageExample.pdf");
    PReport1.SetAuthor("Orvandel");
    PReport1.SetCreationDate(EncodeDateTime(2001, 7, 13, 12, 34, 51));
    PReport1.SetCreator("JpegImageExample");
    PReport1.SetUseOutlines(false);

    PRPage1.SetName("PRPage1");
    PRPage1.SetBounds(0, 0, 794, 1123);
    PRPage1.SetMarginTop(32);
    PRPage1.SetMarginLeft(32);
    PRPage1.SetMarginRight(32);
    PRPage1.SetMarginBottom(20);

    PRLayoutPanel1.SetName("PRLayoutPanel1");
    PRLayoutPanel1.SetParent(&PRPage1);
    PRLayoutPanel1.SetAlign(alClient);

    PRJpegImage1.SetName("PRJpegImage1");
    PRJpegImage1.SetParent(&PRLayoutPanel1);
    PRJpegImage1.SetBounds(44, 44, 640, 960);
    PRJpegImage1.SharedImage = true;
    PRJpegImage1.SetStretch(true);
}

std::unique_ptr<TJPEGImage> TExportPage::Encode(const TGraphic& graphic) {
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->SetCompressionQuality(80);
    jpeg->SetGrayscale(false);
    const auto* shownJpeg = dynamic_cast<const TJPEGImage*>(&graphic);
    const bool fits = graphic.Width() <= kJpegMaxSide && graphic.Height() <= kJpegMaxSide;
    if (const TBitmap* own = fits ? OwnRasterCopy(graphic) : nullptr) {
        // Drawing it on white would copy it unchanged: its own pixels are compressed.
        jpeg->CompressFrom(*own);
    } else if (fits && shownJpeg && shownJpeg->CanDecodeRows()) {
        // Each decoded row is compressed at once: no picture-sized buffer at all.
        jpeg->CompressRows(graphic.Width(), graphic.Height(), [&](const std::function<void(const uint8_t*)>& emit) {
            shownJpeg->DecodeRows([&](int, const uint8_t* bgr) { emit(bgr); });
        });
    } else if (const TBitmap* rows = fits ? OwnOpaqueRows(graphic) : nullptr) {
        // Its pixels but for their fourth byte: compressed row by row from them.
        jpeg->CompressRows(rows->Width(), rows->Height(),
                           [&](const std::function<void(const uint8_t*)>& emit) { BitmapRows(*rows, emit); });
    } else if (constexpr uint64_t kBandBytes = uint64_t{64} << 20;
               fits && !graphic.Empty() &&
               TBitmap::StrideFor(graphic.Width(), pf24bit) * static_cast<uint64_t>(graphic.Height()) > kBandBytes) {
        // A large drawn picture (a turned photo, a metafile's canvas) is
        // compressed band by band as it is drawn: no copy of the whole.
        jpeg->CompressRows(graphic.Width(), graphic.Height(), [&](const std::function<void(const uint8_t*)>& emit) {
            DrawInBands(graphic, kBandBytes, emit);
        });
    } else {
        // The raster copy is handed over, not copied, and freed as soon as it
        // is compressed: the PDF only needs the JPEG data. A 24-megapixel
        // export then holds one picture-sized buffer at a time.
        jpeg->AssignBitmap(FitJpegLimit(MakeRasterCopy(graphic)));
        jpeg->FreeBitmap();
    }
    return jpeg;
}

void TExportPage::Export(const TGraphic& graphic, const std::string& path) {
    // Straight into the holder: the picture is a JPEG picture anyway, and
    // handing it over spares a third copy of the pixels.
    PRJpegImage1.PictureHolder().SetGraphic(Encode(graphic));
    PRJpegImage1.Repaint();

    PReport1.SetFileName(path);
    PReport1.StartDocument();
    PReport1.PrintPage(PRPage1);
    PReport1.FinishDocument();
}

void TExportPage::StartDocument(const std::string& path) {
    PReport1.SetFileName(path);
    PReport1.StartDocument();
}

void TExportPage::AddPage(std::unique_ptr<TJPEGImage> jpeg) {
    // The item's image is made once per document under the item's name, so
    // each page's picture gets a name of its own; the first page's is the
    // one-page export's.
    PRJpegImage1.SetName("PRJpegImage" + std::to_string(PReport1.PagesPrinted() + 1));
    PRJpegImage1.PictureHolder().SetGraphic(std::move(jpeg));
    PRJpegImage1.Repaint();
    PReport1.PrintPage(PRPage1);
}

void TExportPage::AddPageAsIs(std::unique_ptr<TJPEGImage> jpeg, const TJpegFacts& facts) {
    AddPage(std::move(jpeg));
    // The image was made with the re-encoded export's colour space; data
    // kept as it is may be grey or CMYK.
    TPdfStream* image = PReport1.Document()->FindXObject(PRJpegImage1.Name());
    if (!image) return;
    TPdfDictionary& attrs = image->Attributes();
    if (facts.Components == 1) attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceGray"));
    if (facts.Components == 4) {
        attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceCMYK"));
        if (facts.Adobe) {
            auto decode = std::make_unique<TPdfArray>();
            for (int i = 0; i < 4; ++i) {
                decode->Append(std::make_unique<TPdfNumber>(1));
                decode->Append(std::make_unique<TPdfNumber>(0));
            }
            attrs.Put("Decode", std::move(decode));
        }
    }
}

void TExportPage::FinishDocument() {
    PRJpegImage1.SetName("PRJpegImage1");
    PReport1.FinishDocument();
}
