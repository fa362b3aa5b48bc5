/*
 * Turns drawing calls into the text operators of a PDF page's content stream and enters the fonts
 * and XObjects they use in that page's resources. SwitchPage comes first: it picks the page and
 * stream that later calls work on, and carries the text state from visit to visit through hidden
 * entries in the page. Operator text ends in WriteContent, which silently drops it when the canvas
 * is virtual or has no stream. Calls that need the page's dictionary, such as UseFont and the
 * DrawXObject family, throw when no page is set.
 */
#include "pdf/document/PdfCanvas.h"

#include <cmath>
#include <cstdint>

#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfFont.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfUtils.h"
#include "platform/core/Messages.h"

std::string FormatCanvasNumber(float v) {
    // Truncating after adding a half rounds positive values to the nearest
    // hundredth and negative ones a hundredth up; that is the format viewers
    // have always been given, so it is kept exactly.
    const long double t = std::trunc(static_cast<long double>(v) * 100.0L + 0.5L);
    // NaN and infinity have no form in PDF syntax, so they become 0.
    if (!std::isfinite(t)) return "0";
    // The cast below is undefined for values a long long cannot hold, so huge ones take the
    // general formatter well before that limit.
    if (std::fabs(t) >= 9e17L) return FormatPdfReal(static_cast<double>(t / 100.0L));
    const auto n = static_cast<long long>(t);
    // The sign is written apart from the digits because the whole part alone can lose it: -0.5
    // gives n = -49, whose whole part is 0, and comes out as "-0.49".
    const unsigned long long a = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    std::string s = n < 0 ? "-" : "";
    s += std::to_string(a / 100);
    const unsigned frac = static_cast<unsigned>(a % 100);
    if (frac != 0) {
        s += '.';
        s += static_cast<char>('0' + frac / 10);
        // A trailing zero is dropped but a leading one stays: 1250 gives "12.5", 1205 gives
        // "12.05".
        if (frac % 10) s += static_cast<char>('0' + frac % 10);
    }
    return s;
}

TPdfCanvas::TPdfCanvas(TPdfDoc* doc) : doc_(doc) {}

TPdfDictionary* TPdfCanvas::GetPage() const {
    if (!page_) throw EPdfInvalidOperation(pdfmsg::CanvasNoPage);
    return page_;
}

TPdfDoc* TPdfCanvas::GetDoc() const {
    if (!doc_) throw EPdfInvalidOperation(pdfmsg::CanvasNoDoc);
    return doc_;
}

// Unlike SwitchPage(nullptr), this saves nothing into the old page, which may no longer exist. The
// font pointer is dropped with it; the other text settings stay as they were.
void TPdfCanvas::Detach() {
    page_ = nullptr;
    contents_ = nullptr;
    attribute_.SetFont(nullptr);
}

void TPdfCanvas::SwitchPage(TPdfDictionary* page) {
    if (page_) {
        // Kept in the page itself, hidden, so coming back restores the text state.
        const TPdfFont* font = attribute_.Font();
        page_->PutHidden("_Font", std::make_unique<TPdfName>(font ? font->Name() : std::string()));
        page_->PutHidden("_Font_Size", std::make_unique<TPdfReal>(attribute_.FontSize()));
        page_->PutHidden("_Word_Space", std::make_unique<TPdfReal>(attribute_.WordSpace()));
        page_->PutHidden("_Char_Space", std::make_unique<TPdfReal>(attribute_.CharSpace()));
        page_->PutHidden("_HScalling", std::make_unique<TPdfNumber>(attribute_.HorizontalScaling()));
        page_->PutHidden("_Leading", std::make_unique<TPdfReal>(attribute_.Leading()));
    }
    page_ = page;
    // If Contents is missing or is not a stream, contents_ is null and later operators are dropped
    // without an error.
    contents_ = page ? dynamic_cast<TPdfStream*>(page->Lookup("Contents")) : nullptr;
    if (!page) return;

    // A hidden font entry means the canvas has left this page before. Only attribute_ is restored
    // and no Tf is written, since new operators follow those already in the page's stream.
    if (const TPdfName* fontName = page->LookupName("_Font")) {
        attribute_.SetFont(GetDoc()->GetFont(fontName->Value()));
        auto real = [&](const char* key) {
            const TPdfReal* r = page->LookupReal(key);
            return r ? static_cast<float>(r->Value()) : 0.0f;
        };
        attribute_.SetFontSize(real("_Font_Size"));
        attribute_.SetWordSpace(real("_Word_Space"));
        attribute_.SetCharSpace(real("_Char_Space"));
        const TPdfNumber* hs = page->LookupNumber("_HScalling");
        attribute_.SetHorizontalScaling(hs ? hs->Value() : 100);
        attribute_.SetLeading(real("_Leading"));
        return;
    }
    // The font is cleared before UseFont so that its early return cannot match the previous page's
    // Arial 10; otherwise this page would get neither the font resource nor a Tf operator.
    attribute_.SetFont(nullptr);
    if (GetDoc()->DefaultFont()) UseFont("Arial", 10);
    attribute_.SetCharSpace(0);
    attribute_.SetWordSpace(0);
    attribute_.SetHorizontalScaling(100);
    attribute_.SetLeading(0);
}

void TPdfCanvas::WriteContent(std::string_view text) {
    if (isVirtual_ || !contents_) return;
    contents_->Data().WriteString(text);
}

void TPdfCanvas::SaveState() { WriteContent("q\n"); }

void TPdfCanvas::RestoreState() { WriteContent("Q\n"); }

void TPdfCanvas::ConcatMatrix(float a, float b, float c, float d, float e, float f) {
    WriteContent(FormatCanvasNumber(a) + " " + FormatCanvasNumber(b) + " " + FormatCanvasNumber(c) + " " +
                 FormatCanvasNumber(d) + " " + FormatCanvasNumber(e) + " " + FormatCanvasNumber(f) + " cm\n");
}

void TPdfCanvas::AppendRect(float x, float y, float width, float height) {
    WriteContent(FormatCanvasNumber(x) + " " + FormatCanvasNumber(y) + " " + FormatCanvasNumber(width) + " " +
                 FormatCanvasNumber(height) + " re\n");
}

void TPdfCanvas::EndPathNoPaint() { WriteContent("n\n"); }

void TPdfCanvas::ClipNonZero() { WriteContent("W\n"); }

// The name must already carry its leading slash, as UseFont passes it; PaintXObject adds its own.
void TPdfCanvas::SelectFont(std::string_view resourceName, float size) {
    std::string line(resourceName);
    line += ' ';
    line += FormatCanvasNumber(size);
    line += " Tf\n";
    WriteContent(line);
}

void TPdfCanvas::PaintXObject(std::string_view name) {
    std::string line = "/";
    line += name;
    line += " Do\n";
    WriteContent(line);
}

namespace {
// The page's resource dictionary of one kind ("Font", "XObject"); made when a
// page built elsewhere lacks it.
TPdfDictionary* PageResource(TPdfDictionary* page, const char* kind) {
    TPdfDictionary* resources = page->LookupDictionary("Resources");
    if (!resources) resources = page->PutNew("Resources", std::make_unique<TPdfDictionary>(page->ObjectMgr()));
    TPdfDictionary* d = resources->LookupDictionary(kind);
    if (!d) d = resources->PutNew(kind, std::make_unique<TPdfDictionary>(page->ObjectMgr()));
    return d;
}
}  // namespace

void TPdfCanvas::UseFont(std::string_view registryName, float size) {
    TPdfDictionary* page = GetPage();
    TPdfFont* font = GetDoc()->GetFont(registryName);
    // Repeating the current font and size writes nothing. This relies on attribute_ matching what
    // the page's stream last selected.
    if (font == attribute_.Font() && size == attribute_.FontSize()) return;
    const TPdfName* key = font->Dictionary()->LookupName("Name");
    const std::string name = key ? key->Value() : std::string();
    TPdfDictionary* fonts = PageResource(page, "Font");
    if (!fonts->Lookup(name)) fonts->Put(name, font->Dictionary());
    if (contents_) SelectFont("/" + name, size);
    attribute_.SetFont(font);
    attribute_.SetFontSize(size);
}

// Changes the number in place, so the page must already have a MediaBox with a TPdfNumber at this
// index; otherwise it throws.
void TPdfCanvas::SetMediaBoxItem(int index, int value) {
    TPdfDictionary* page = GetPage();
    TPdfArray* box = page->LookupArray("MediaBox");
    TPdfNumber* n = box && box->Count() > index ? dynamic_cast<TPdfNumber*>(box->Item(index)) : nullptr;
    if (!n) throw EPdfInvalidOperation(pdfmsg::PageSizeNotChangeable);
    n->SetValue(value);
}

// Items 2 and 3 are the right and top edges, which equal width and height while the box starts at
// 0, 0.
void TPdfCanvas::SetPageWidth(int width) { SetMediaBoxItem(2, width); }

void TPdfCanvas::SetPageHeight(int height) { SetMediaBoxItem(3, height); }

void TPdfCanvas::AddXObjectResource(std::string_view name, const char* op) {
    TPdfDictionary* page = GetPage();
    TPdfStream* xobject = GetDoc()->FindXObject(name);
    // Thrown before the resources are touched; op only names the calling method in the message.
    if (!xobject) throw EPdfInvalidValue(FormatMessage(std::string(op) + pdfmsg::XObjectNotFound, name));
    TPdfDictionary* xobjects = PageResource(page, "XObject");
    if (!xobjects->Lookup(name)) xobjects->Put(name, xobject);
}

void TPdfCanvas::DrawXObject(float x, float y, float width, float height, std::string_view name) {
    // This throws for an unknown name, so the FindXObject result below can be used without a null
    // check.
    AddXObjectResource(name, "DrawXObject");
    const TPdfName* key = GetDoc()->FindXObject(name)->Attributes().LookupName("Name");
    SaveState();
    // Scales the unit square to the target rectangle: width 200, height 100 at (50, 60) sends
    // corner (1, 1) to (250, 160).
    ConcatMatrix(width, 0, 0, height, x, y);
    PaintXObject(key ? key->Value() : std::string(name));
    RestoreState();
}

void TPdfCanvas::DrawXObjectMatrix(float a, float b, float c, float d, float e, float f, std::string_view name) {
    AddXObjectResource(name, "DrawXObject");
    const TPdfName* key = GetDoc()->FindXObject(name)->Attributes().LookupName("Name");
    SaveState();
    // To the nearest hundredth either side of zero: a mirrored or turned
    // image has negative entries, which the canvas's number format would
    // move by a hundredth.
    std::string m;
    // For example, -0.5 becomes -50 and then -0.5 again, where FormatCanvasNumber would write
    // -0.49.
    for (float v : {a, b, c, d, e, f}) m += FormatPdfReal(std::round(static_cast<double>(v) * 100) / 100) + " ";
    WriteContent(m + "cm\n");
    PaintXObject(key ? key->Value() : std::string(name));
    RestoreState();
}

void TPdfCanvas::DrawXObjectEx(float x, float y, float width, float height, float clipX, float clipY,
                               float clipWidth, float clipHeight, std::string_view name) {
    AddXObjectResource(name, "DrawXObjectEx");
    const TPdfName* key = GetDoc()->FindXObject(name)->Attributes().LookupName("Name");
    SaveState();
    // The clip rectangle is in page coordinates, so it goes before the matrix, which would scale
    // it too. W takes effect only once a painting operator ends the path, hence the n after it;
    // the closing Q lifts the clip again.
    AppendRect(clipX, clipY, clipWidth, clipHeight);
    ClipNonZero();
    EndPathNoPaint();
    ConcatMatrix(width, 0, 0, height, x, y);
    PaintXObject(key ? key->Value() : std::string(name));
    RestoreState();
}
