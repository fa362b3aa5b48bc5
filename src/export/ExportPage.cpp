#include "export/ExportPage.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include <lcms2.h>
#include <memory>

#include "export/RasterCopy.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfJpegImage.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfTrailer.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/objects/PdfXref.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FileRows.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/UprightGraphic.h"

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

std::string TruncationText(int rowsRead, int rows) {
    return "image tronquée : seules " + std::to_string(rowsRead) + " lignes sur " + std::to_string(rows) +
           " ont été lues";
}

std::string TruncationWarning(const TGraphic& graphic) {
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(&graphic);
    if (const auto* upright = dynamic_cast<const TUprightGraphic*>(&graphic))
        jpeg = dynamic_cast<const TJPEGImage*>(&upright->Inner());
    // Any other kind knows it from its reading.
    if (!jpeg) return graphic.Truncated() ? TruncationText(graphic.RowsDecoded(), graphic.Height()) : std::string();
    if (!jpeg->HasData()) return {};
    const TJpegDecodeCheck check = CheckJpegDecode(jpeg->Data(), jpeg->Budget());
    if (!check.Failure.empty() || check.RowsRead >= check.Rows) return {};
    return TruncationText(check.RowsRead, check.Rows);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool ParseExportPaper(const std::string& name, TExportPaper& paper) {
    if (name == "sheet") paper = TExportPaper::Sheet;
    else if (name == "a4") paper = TExportPaper::A4;
    else if (name == "letter") paper = TExportPaper::Letter;
    else if (name == "picture") paper = TExportPaper::Picture;
    else return false;
    return true;
}

const char* ExportPaperName(TExportPaper paper) {
    switch (paper) {
        case TExportPaper::A4: return "a4";
        case TExportPaper::Letter: return "letter";
        case TExportPaper::Picture: return "picture";
        case TExportPaper::Sheet: break;
    }
    return "sheet";
}

namespace {
constexpr int kSheetW = 794, kSheetH = 1123;
// Points per unit of a picture page: 72 / 96.
constexpr double kPictureScale = 0.75;

std::string Real(double v) { return FormatPdfReal(v); }
}  // namespace

TExportPage::TExportPage() {
    PReport1.SetFileName("export.pdf");
    PReport1.SetCreator("IMAFOLIO 1.0");
    PReport1.SetUseOutlines(false);

    PRPage1.SetName("PRPage1");
    PRLayoutPanel1.SetName("PRLayoutPanel1");
    PRLayoutPanel1.SetParent(&PRPage1);
    PRLayoutPanel1.SetAlign(alClient);
    PRJpegImage1.SetName("PRJpegImage1");
    PRJpegImage1.SetParent(&PRLayoutPanel1);
    PRJpegImage1.SharedImage = true;
    PRJpegImage1.SetStretch(true);
    LayOut(0, 0);
}

void TExportPage::LayOut(int w, int h) {
    if (Paper == TExportPaper::Picture && w > 0 && h > 0) {
        // The page's one-unit border goes round the picture and is cut
        // off by the page's size: the picture is all there is.
        PRPage1.SetMarginTop(0);
        PRPage1.SetMarginLeft(0);
        PRPage1.SetMarginRight(0);
        PRPage1.SetMarginBottom(0);
        PRPage1.SetBounds(0, 0, w + 2, h + 2);
        PRJpegImage1.SetBounds(0, 0, w, h);
        return;
    }
    PRPage1.SetBounds(0, 0, kSheetW, kSheetH);
    PRPage1.SetMarginTop(32);
    PRPage1.SetMarginLeft(32);
    PRPage1.SetMarginRight(32);
    PRPage1.SetMarginBottom(20);
    PRJpegImage1.SetBounds(44, 44, 640, 960);
}

void TExportPage::PrintOnPaper(int w, int h) {
    LayOut(w, h);
    PReport1.PrintPage(PRPage1);
    if (Paper == TExportPaper::Sheet) return;
    double pageW = 0, pageH = 0, scale = kPictureScale, dx = -kPictureScale, dy = -kPictureScale;
    if (Paper == TExportPaper::Picture) {
        pageW = w * kPictureScale;
        pageH = h * kPictureScale;
    } else {
        pageW = Paper == TExportPaper::A4 ? 595.28 : 612;
        pageH = Paper == TExportPaper::A4 ? 841.89 : 792;
        scale = std::min(pageW / kSheetW, pageH / kSheetH);
        dx = (pageW - kSheetW * scale) / 2;
        dy = (pageH - kSheetH * scale) / 2;
    }
    TPdfDoc& doc = *PReport1.Document();
    TPdfDictionary* page = doc.Canvas()->GetPage();
    // Readers take pages of at most 14400 units a side (200 inches): a larger
    // picture page counts in larger units (PDF 1.6), keeping its size.
    constexpr double kLargestSide = 14400;
    if (const double side = std::max(pageW, pageH); side > kLargestSide) {
        const double unit = side / kLargestSide;
        pageW /= unit, pageH /= unit, scale /= unit, dx /= unit, dy /= unit;
        page->Put("UserUnit", std::make_unique<TPdfReal>(unit));
        doc.RequireVersion(6);
    }
    auto box = std::make_unique<TPdfArray>(doc.Xref());
    for (double v : {0.0, 0.0, pageW, pageH}) box->Append(std::make_unique<TPdfReal>(v));
    page->Put("MediaBox", std::move(box));
    // The sheet's drawing, scaled onto the paper: written before it.
    auto* contents = dynamic_cast<TPdfStream*>(page->Lookup("Contents"));
    if (!contents) return;
    TMemoryStream& data = contents->Data();
    std::string drawn(reinterpret_cast<const char*>(data.Memory()), static_cast<size_t>(data.Size()));
    data.Clear();
    data.WriteString(Real(scale) + " 0 0 " + Real(scale) + " " + Real(dx) + " " + Real(dy) + " cm\n" + drawn);
}

std::unique_ptr<TJPEGImage> TExportPage::Encode(const TGraphic& graphic) {
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->SetCompressionQuality(80);
    jpeg->SetGrayscale(false);
    const auto* shownJpeg = dynamic_cast<const TJPEGImage*>(&graphic);
    const bool fits = graphic.Width() <= kJpegMaxSide && graphic.Height() <= kJpegMaxSide;
    if (const auto* fileRows = dynamic_cast<const TFileRows*>(&graphic)) {
        // A picture left in its file: its rows go from the file to the
        // compressor a band at a time.
        if (fits) {
            jpeg->CompressRows(graphic.Width(), graphic.Height(),
                               [&](const std::function<void(const uint8_t*)>& emit) { fileRows->Rows(emit); });
        } else {
            jpeg->AssignBitmap(FitJpegLimit(fileRows->Decoded()));
            jpeg->FreeBitmap();
        }
    } else if (const TBitmap* own = fits ? OwnRasterCopy(graphic) : nullptr) {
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

namespace {
// A stream without a filter says nothing of one: an archive's rule.
void DropEmptyFilter(TPdfObject* object) {
    if (auto* s = dynamic_cast<TPdfStream*>(object))
        if (const TPdfArray* filter = s->Attributes().LookupArray("Filter"); filter && filter->Count() == 0)
            s->Attributes().Remove("Filter");
}

// The local time's offset from UTC now, as XMP writes it: "+01:00".
std::string LocalZone() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Zones lie within a day of UTC.
    const long minutes = std::clamp<long>(tm.tm_gmtoff / 60, -24 * 60, 24 * 60);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', std::labs(minutes) / 60, std::labs(minutes) % 60);
    return buf;
}

std::string XmpDate(const TPdfDateTime& t, const std::string& zone) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
    std::string date(buf);
    date += zone;
    return date;
}

std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // XML 1.0 has no place for the other control characters.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
        }
    }
    return out;
}

// An ICC profile of sRGB, version 4.2 (what PDF 1.7 names), made by lcms2.
std::vector<uint8_t> SrgbProfile() {
    cmsHPROFILE h = cmsCreate_sRGBProfile();
    if (!h) return {};
    cmsSetProfileVersion(h, 4.2);
    cmsUInt32Number size = 0;
    std::vector<uint8_t> bytes;
    if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
    }
    cmsCloseProfile(h);
    return bytes;
}

// 16 bytes that tell this file from any other, as hexadecimal.
std::string FileIdentifier(const std::string& seed) {
    std::random_device random;
    std::string hex;
    char buf[4];
    uint64_t h = 1469598103934665603ull;
    for (char c : seed) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    for (int half = 0; half < 2; ++half) {
        uint64_t v = h ^ (uint64_t{random()} << 32 | random());
        for (int i = 0; i < 8; ++i, v >>= 8) {
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(v & 0xFF));
            hex += buf;
        }
        h = h * 6364136223846793005ull + 1442695040888963407ull;
    }
    return hex;
}
}  // namespace

void TExportPage::Describe(const std::string& path) {
    // A document a failed write left open would keep its properties fixed.
    PReport1.CancelDocument();
    // Made now, as the modification date is when it is written.
    TPdfDateTime now = PReport1.Clock ? PReport1.Clock() : TPdfDateTime::Now();
    created_ = now;
    zone_ = LocalZone();
    // PDF writes the offset as +01'00'.
    PReport1.DateZone = PdfA ? zone_.substr(0, 3) + "'" + zone_.substr(4, 2) + "'" : std::string();
    PReport1.SetCreationDate(EncodeDateTime(now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second));
    std::string title = Details.Title;
    if (title.empty()) {
        std::string name = ProposeSavePath(path).FileName;
        title = name.substr(0, name.size() - 4);
    }
    PReport1.SetTitle(title);
    PReport1.SetAuthor(Details.Author);
    PReport1.SetSubject(Details.Subject);
    PReport1.SetKeywords(Details.Keywords);
}

void TExportPage::Export(const TGraphic& graphic, const std::string& path) {
    // Straight into the holder: the picture is a JPEG picture anyway, and
    // handing it over spares a third copy of the pixels.
    PRJpegImage1.PictureHolder().SetGraphic(Encode(graphic));
    PRJpegImage1.Repaint();

    PReport1.SetFileName(path);
    Describe(path);
    PReport1.StartDocument();
    BeginArchival();
    PrintOnPaper(graphic.Width(), graphic.Height());
    Finish();
}

void TExportPage::BeginArchival() {
    if (!PdfA) return;
    TPdfDoc& doc = *PReport1.Document();
    doc.RequireVersion(7);
    doc.SetArchivalHeader(true);
    // Nothing on the page is text: the default font would be a font that is
    // not embedded.
    doc.SetDefaultFont(false);
    // Empty entries have nothing to agree with in the metadata.
    TPdfDictionary* info = doc.Info()->Dictionary();
    for (auto [key, value] : {std::pair{"Author", &Details.Author}, {"Subject", &Details.Subject},
                              {"Keywords", &Details.Keywords}})
        if (value->empty()) info->Remove(key);
    TPdfXref* xref = doc.Xref();
    auto* profile = xref->Add(std::make_unique<TPdfStream>(xref));
    profile->Attributes().Put("N", std::make_unique<TPdfNumber>(3));
    const std::vector<uint8_t> srgb = SrgbProfile();
    profile->Data().WriteBuffer(srgb.data(), static_cast<int64_t>(srgb.size()));
    auto intent = std::make_unique<TPdfDictionary>(xref);
    intent->Put("Type", std::make_unique<TPdfName>("OutputIntent"));
    intent->Put("S", std::make_unique<TPdfName>("GTS_PDFA1"));
    intent->Put("OutputConditionIdentifier", std::make_unique<TPdfText>("sRGB IEC61966-2.1"));
    intent->Put("Info", std::make_unique<TPdfText>("sRGB IEC61966-2.1"));
    intent->Put("DestOutputProfile", static_cast<const TPdfObject*>(profile));
    auto intents = std::make_unique<TPdfArray>(xref);
    intents->Append(std::move(intent));
    doc.Root()->Dictionary()->Put("OutputIntents", std::move(intents));
}

void TExportPage::FinishArchival() {
    if (!PdfA) return;
    TPdfDoc& doc = *PReport1.Document();
    // The modification date is fixed now, so the metadata says the same.
    const TPdfDateTime written = PReport1.Clock ? PReport1.Clock() : TPdfDateTime::Now();
    doc.SetClock([written] { return written; });
    const std::string title = XmlEscaped(PReport1.Title());
    std::string xmp =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
        "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "<dc:format>application/pdf</dc:format>\n"
        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
    if (!Details.Author.empty())
        xmp += "<dc:creator><rdf:Seq><rdf:li>" + XmlEscaped(Details.Author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    if (!Details.Subject.empty())
        xmp += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + XmlEscaped(Details.Subject) +
               "</rdf:li></rdf:Alt></dc:description>\n";
    if (!Details.Keywords.empty()) xmp += "<pdf:Keywords>" + XmlEscaped(Details.Keywords) + "</pdf:Keywords>\n";
    const auto* producer = dynamic_cast<const TPdfText*>(doc.Info()->Dictionary()->Lookup("Producer"));
    xmp += "<pdf:Producer>" + XmlEscaped(producer ? AnsiToUtf8(producer->Value()) : std::string()) +
           "</pdf:Producer>\n"
           "<xmp:CreatorTool>" + XmlEscaped(PReport1.Creator()) + "</xmp:CreatorTool>\n"
           "<xmp:CreateDate>" + XmpDate(created_, zone_) + "</xmp:CreateDate>\n"
           "<xmp:ModifyDate>" + XmpDate(written, zone_) + "</xmp:ModifyDate>\n"
           "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n"
           "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    TPdfXref* xref = doc.Xref();
    auto* metadata = xref->Add(std::make_unique<TPdfStream>(xref));
    metadata->Attributes().Put("Type", std::make_unique<TPdfName>("Metadata"));
    metadata->Attributes().Put("Subtype", std::make_unique<TPdfName>("XML"));
    metadata->Data().WriteString(xmp);
    doc.Root()->Dictionary()->Put("Metadata", static_cast<const TPdfObject*>(metadata));

    auto id = std::make_unique<TPdfArray>(xref);
    std::string hex = "<";
    hex += FileIdentifier(PReport1.FileName() + XmpDate(written, zone_));
    hex += '>';
    for (int i = 0; i < 2; ++i) {
        auto part = std::make_unique<TPdfBinary>();
        part->Data().WriteString(hex);
        id->Append(std::move(part));
    }
    doc.Trailer()->Attributes().Put("ID", std::move(id));
    for (int i = 1; i < xref->EntryCount(); ++i) DropEmptyFilter(xref->Entry(i).Target());
}

void TExportPage::Finish() {
    FinishArchival();
    PReport1.FinishDocument();
}

void TExportPage::StartDocument(const std::string& path) {
    PReport1.SetFileName(path);
    Describe(path);
    PReport1.StartDocument();
    BeginArchival();
    if (WriteAsMade) PReport1.WriteAsMade();
}

void TExportPage::AddPage(std::unique_ptr<TJPEGImage> jpeg) {
    PlacePage(std::move(jpeg));
    // The page's image holds the data now: a document written as made
    // keeps no second copy of it until the next page.
    if (WriteAsMade) PRJpegImage1.PictureHolder().SetGraphic(nullptr);
    WriteAhead(PReport1.Document()->FindXObject(PRJpegImage1.Name()));
}

void TExportPage::WriteAhead(TPdfObject* object) {
    if (!object) return;
    if (PdfA) DropEmptyFilter(object);
    PReport1.Document()->WriteAhead(object);
}

void TExportPage::PlacePage(std::unique_ptr<TJPEGImage> jpeg) {
    // The item's image is made once per document under the item's name, so
    // each page's picture gets a name of its own; the first page's is the
    // one-page export's.
    PRJpegImage1.SetName("PRJpegImage" + std::to_string(PReport1.PagesPrinted() + 1));
    const bool turned = PRJpegImage1.Orientation() >= 5;
    const int w = turned ? jpeg->Height() : jpeg->Width(), h = turned ? jpeg->Width() : jpeg->Height();
    PRJpegImage1.PictureHolder().SetGraphic(std::move(jpeg));
    PRJpegImage1.Repaint();
    PrintOnPaper(w, h);
}

void TExportPage::AddPageAsIs(std::unique_ptr<TJPEGImage> jpeg, const TJpegFacts& facts, int orientation) {
    // The page's image is made here, to be given the picture's data itself
    // once the page is printed rather than a copy of it.
    TJPEGImage* kept = jpeg.get();
    auto made = TPdfJpegImage::CreateImage({}, kept->Width(), kept->Height());
    const TPdfImage* madeImage = made.get();
    PRJpegImage1.SetNextImage(std::move(made));
    PRJpegImage1.SetOrientation(orientation);
    try {
        PlacePage(std::move(jpeg));
    } catch (...) {
        PRJpegImage1.SetNextImage(nullptr);
        PRJpegImage1.SetOrientation(1);
        throw;
    }
    PRJpegImage1.SetNextImage(nullptr);
    PRJpegImage1.SetOrientation(1);
    TPdfDoc& doc = *PReport1.Document();
    TPdfStream* image = doc.FindXObject(PRJpegImage1.Name());
    if (image && image == madeImage) {
        image->Data() = TMemoryStream(kept->TakeData());
        PRJpegImage1.PictureHolder().SetGraphic(nullptr);
    }
    if (!image) return;
    // What follows the end marker is no part of the picture.
    if (facts.End > 0 && static_cast<int64_t>(facts.End) < image->Data().Size())
        image->Data().SetSize(static_cast<int64_t>(facts.End));
    // DCTDecode takes progressive data from PDF 1.3 on.
    if (facts.Progressive) doc.RequireVersion(3);
    // The image was made with the re-encoded export's colour space; data
    // kept as it is may be grey or CMYK, or carry its own profile.
    TPdfDictionary& attrs = image->Attributes();
    if (facts.Components == 1) attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceGray"));
    if (facts.Components == 4) attrs.Put("ColorSpace", std::make_unique<TPdfName>("DeviceCMYK"));
    if (!facts.Icc.empty() && IccComponents(facts.Icc) == facts.Components) {
        TPdfXref* xref = doc.Xref();
        auto* profile = xref->Add(std::make_unique<TPdfStream>(xref));
        profile->Attributes().Put("N", std::make_unique<TPdfNumber>(facts.Components));
        profile->Data().WriteBuffer(facts.Icc.data(), static_cast<int64_t>(facts.Icc.size()));
        auto space = std::make_unique<TPdfArray>(xref);
        space->Append(std::make_unique<TPdfName>("ICCBased"));
        space->Append(static_cast<const TPdfObject*>(profile));
        attrs.Put("ColorSpace", std::move(space));
        doc.RequireVersion(3);
        WriteAhead(profile);
    }
    if (facts.Components == 4) {
        if (facts.Adobe) {
            auto decode = std::make_unique<TPdfArray>();
            for (int i = 0; i < 4; ++i) {
                decode->Append(std::make_unique<TPdfNumber>(1));
                decode->Append(std::make_unique<TPdfNumber>(0));
            }
            attrs.Put("Decode", std::move(decode));
        }
    }
    WriteAhead(image);
}

void TExportPage::FinishDocument() {
    PRJpegImage1.SetName("PRJpegImage1");
    Finish();
}
