/*
 * Builds a PDF document in memory and hands it to the file writer. NewDocument makes the
 * cross-reference table, header, trailer, catalog, information dictionary and root page node;
 * pages, fonts and XObjects are then added, and SaveToStream writes the result. The table owns the
 * indirect objects, while wrappers and fonts have lists of their own, and root_, info_ and
 * currentPages_ are plain pointers into these. After BeginOutput, objects can leave early through
 * WriteAhead, and SaveToStream writes what remains to the same stream. hasDocument_ becomes true
 * only once NewDocument has finished.
 */
#include "pdf/document/PdfDoc.h"

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfFont.h"
#include "pdf/document/PdfFontRegistry.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfFileWriter.h"
#include "pdf/objects/PdfHeader.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfTrailer.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfXref.h"
#include "pdf/objects/PdfXrefEntry.h"
#include "platform/core/Messages.h"

namespace {
constexpr const char* kProducer = "Papyrine version 0.9";
}

// One canvas serves each document opened in turn; ReleaseDocument detaches it and does not replace
// it.
TPdfDoc::TPdfDoc() : canvas_(std::make_unique<TPdfCanvas>(this)) {}

TPdfDoc::~TPdfDoc() { ReleaseDocument(); }

TPdfDateTime TPdfDoc::Now() const { return clock_ ? clock_() : TPdfDateTime::Now(); }

void TPdfDoc::RequireDocument(const char* operation) const {
    if (!hasDocument_) throw EPdfInvalidOperation(std::string(operation) + pdfmsg::DocumentIsNull);
}

TPdfDictionaryWrapper* TPdfDoc::AddWrapper(std::unique_ptr<TPdfDictionaryWrapper> wrapper) {
    // The list may move its pointers as it grows, but the wrappers stay where they are on the
    // heap, so the returned pointer holds until ReleaseDocument.
    wrapperList_.push_back(std::move(wrapper));
    return wrapperList_.back().get();
}

void TPdfDoc::NewDocument() {
    // A document that is still open is dropped here, saved or not.
    ReleaseDocument();
    // The table comes first because the trailer, the XObject list and the dictionaries are given a
    // pointer to it. The catalog must in turn precede the outlines and pages, which link
    // themselves into root_.
    xref_ = std::make_unique<TPdfXref>();
    header_ = std::make_unique<TPdfHeader>();
    trailer_ = std::make_unique<TPdfTrailer>(xref_.get());
    xobjectList_ = std::make_unique<TPdfArray>(xref_.get());
    MakeCatalog();
    if (useOutlines_) MakeOutlines();
    MakeInfo();
    info_->SetCreationDate(Now());
    currentPages_ = MakePages(nullptr);
    root_->SetPages(currentPages_);
    // Set last, so if a step above throws, the document counts as absent and the next release
    // frees what was made.
    hasDocument_ = true;
}

void TPdfDoc::MakeCatalog() {
    auto* d = xref_->Add(std::make_unique<TPdfDictionary>(xref_.get()));
    d->Put("Type", std::make_unique<TPdfName>("Catalog"));
    trailer_->Attributes().Put("Root", d);
    auto catalog = std::make_unique<TPdfCatalog>();
    catalog->AttachDictionary(d);
    // AddWrapper returns the very object it was given, so the downcast is exact.
    root_ = static_cast<TPdfCatalog*>(AddWrapper(std::move(catalog)));
}

void TPdfDoc::MakeOutlines() {
    outlineRoot_ = TPdfOutlineRoot::CreateRoot(this);
    root_->Dictionary()->Put("Outlines", outlineRoot_->Dictionary());
}

void TPdfDoc::MakeInfo() {
    auto* d = xref_->Add(std::make_unique<TPdfDictionary>(xref_.get()));
    d->Put("Producer", std::make_unique<TPdfText>(kProducer));
    trailer_->Attributes().Put("Info", d);
    auto info = std::make_unique<TPdfInfo>();
    info->AttachDictionary(d);
    info_ = static_cast<TPdfInfo*>(AddWrapper(std::move(info)));
}

TPdfDictionary* TPdfDoc::MakePages(TPdfDictionary* parent) {
    auto* node = xref_->Add(std::make_unique<TPdfDictionary>(xref_.get()));
    node->Put("Type", std::make_unique<TPdfName>("Pages"));
    node->Put("Kids", std::make_unique<TPdfArray>(xref_.get()));
    node->Put("Count", std::make_unique<TPdfNumber>(0));
    // With a Pages parent the node becomes one of its kids; otherwise it becomes the root of the
    // page tree.
    if (parent && TypeNameOf(*parent) == "Pages")
        AttachKid(parent, node);
    else
        root_->SetPages(node);
    return node;
}

// The node must already hold Kids and Count, as MakePages leaves it. Count is set from the length
// of Kids and not incremented, so the two stay in step.
void TPdfDoc::AttachKid(TPdfDictionary* pages, TPdfDictionary* kid) {
    TPdfArray* kids = pages->LookupArray("Kids");
    kids->Append(static_cast<const TPdfObject*>(kid));
    pages->LookupNumber("Count")->SetValue(kids->Count());
}

void TPdfDoc::ReleaseDocument() {
    // Whatever a half-made document left is freed too, so no flag is consulted.
    xobjectList_.reset();
    while (!fontList_.empty()) fontList_.pop_back();
    while (!wrapperList_.empty()) wrapperList_.pop_back();
    // The table goes after the fonts and wrappers, because these hold plain pointers to
    // dictionaries that it owns.
    xref_.reset();
    header_.reset();
    trailer_.reset();
    info_ = nullptr;
    root_ = nullptr;
    outlineRoot_ = nullptr;
    currentPages_ = nullptr;
    if (canvas_) canvas_->Detach();
    hasDocument_ = false;
    output_ = nullptr;
}

TPdfCanvas* TPdfDoc::OpenVirtualPage() {
    NewDocument();
    // Virtual before the page exists, so not even the font selection is written.
    canvas_->SetVirtual(true);
    AddPage();
    return canvas_.get();
}

void TPdfDoc::AddPage() {
    // currentPages_ is null until NewDocument has made the page tree, so this also covers the case
    // of no document.
    if (!currentPages_) throw EPdfInvalidOperation(pdfmsg::AddPageNoPages);
    TPdfXref* x = xref_.get();
    auto* page = x->Add(std::make_unique<TPdfDictionary>(x));
    AttachKid(currentPages_, page);
    page->Put("Type", std::make_unique<TPdfName>("Page"));
    page->Put("Parent", currentPages_);
    // The box is left, bottom, right, top in points; the initial defaults give 0 0 596 842, about
    // A4. The sizes are read now, so changing the defaults later affects only new pages.
    page->Put("MediaBox", TPdfArray::CreateFromIntegers(x, {0, 0, defaultPageWidth_, defaultPageHeight_}));
    auto* resources = page->PutNew("Resources", std::make_unique<TPdfDictionary>(x));
    resources->Put("Font", std::make_unique<TPdfDictionary>(x));
    resources->Put("XObject", std::make_unique<TPdfDictionary>(x));
    auto* procSet = resources->PutNew("ProcSet", std::make_unique<TPdfArray>(x));
    for (const char* p : {"PDF", "Text", "ImageC"}) procSet->Append(std::make_unique<TPdfName>(p));
    // PDF requires a stream to be an indirect object, so the contents are added to the table and
    // not placed directly in the page.
    auto* contents = x->Add(std::make_unique<TPdfStream>(x));
    page->Put("Contents", contents);
    // Comes last, so the canvas receives a page that already has its resources and content stream.
    canvas_->SwitchPage(page);
}

TPdfCanvas* TPdfDoc::GetCanvas() const {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::CanvasNoDocument);
    return canvas_.get();
}

TPdfInfo* TPdfDoc::GetInfo() {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::InfoNoDocument);
    if (!info_) MakeInfo();
    return info_;
}

TPdfCatalog* TPdfDoc::GetRoot() const {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::RootNoDocument);
    return root_;
}

TPdfOutlineRoot* TPdfDoc::GetOutlineRoot() const {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::OutlineRootNoDocument);
    // The root is made only in NewDocument, so SetUseOutlines(true) has to come before that call;
    // setting it later does not make one.
    if (!outlineRoot_) throw EPdfInvalidOperation(pdfmsg::OutlineRootNotOutlineMode);
    return outlineRoot_;
}

TPdfFont* TPdfDoc::GetFont(std::string_view name) {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::FontNoDocument);
    // This comparison respects letter case although the registry does not, so a name that differs
    // from a held font only in case goes on to CreateFont.
    for (const auto& f : fontList_)
        if (f->Name() == name) return f.get();
    return CreateFont(name);
}

// Makes another font even when one of this name is already held; GetFont is the call that reuses
// them.
TPdfFont* TPdfDoc::CreateFont(std::string_view name) {
    RequireDocument("CreateFont");
    const auto factory = TPdfFontRegistry::Find(name);
    if (!factory) throw Exception(pdfmsg::InvalidFontName + std::string(name));
    auto font = factory(xref_.get(), std::string(name));
    std::string resourceName = "F";
    // The number is the font's position in the list: the first is F0, the second F1. Fonts leave
    // the list only all together on release, so a number is not given twice within a document.
    resourceName += std::to_string(fontList_.size());
    font->Dictionary()->Put("Name", std::make_unique<TPdfName>(std::move(resourceName)));
    fontList_.push_back(std::move(font));
    return fontList_.back().get();
}

TPdfStream* TPdfDoc::FindXObject(std::string_view name) const {
    RequireDocument("FindXObject");
    for (int i = 0; i < xobjectList_->Count(); ++i) {
        auto* s = dynamic_cast<TPdfStream*>(xobjectList_->Item(i));
        // Items that are not streams, and streams without a Name, are passed over.
        if (!s) continue;
        const TPdfName* n = s->Attributes().LookupName("Name");
        if (n && n->Value() == name) return s;
    }
    return nullptr;
}

// The checks come before the object enters the table, so a refused one is freed with its pointer
// and leaves no entry behind. The other overload repeats them and then does the listing and
// naming.
TPdfStream* TPdfDoc::RegisterXObject(std::unique_ptr<TPdfStream> object, std::string_view name) {
    RequireDocument("RegisterXObject");
    if (!object) throw EPdfInvalidValue(pdfmsg::XObjectIsNull);
    if (TypeNameOf(object->Attributes()) != "XObject") throw EPdfInvalidValue(pdfmsg::NotXObject);
    if (!object->Attributes().Lookup("Name") && FindXObject(name))
        throw EPdfInvalidValue(FormatMessage(pdfmsg::DuplicateXObjectName, name));
    TPdfStream* raw = xref_->Add(std::move(object));
    RegisterXObject(raw, name);
    return raw;
}

void TPdfDoc::RegisterXObject(TPdfStream* object, std::string_view name) {
    RequireDocument("RegisterXObject");
    if (!object) throw EPdfInvalidValue(pdfmsg::XObjectIsNull);
    if (TypeNameOf(object->Attributes()) != "XObject") throw EPdfInvalidValue(pdfmsg::NotXObject);
    // The document cannot take a direct object it is only shown; the owning overload does that.
    if (object->Kind() != okIndirect) throw EPdfInvalidOperation(pdfmsg::XObjectNotRegistered);
    // An object that already has a Name is left as it is: the name argument is not used and the
    // list does not grow.
    if (object->Attributes().Lookup("Name")) return;
    if (FindXObject(name)) throw EPdfInvalidValue(FormatMessage(pdfmsg::DuplicateXObjectName, name));
    xobjectList_->Append(static_cast<const TPdfObject*>(object));
    object->Attributes().Put("Name", std::make_unique<TPdfName>(std::string(name)));
}

TPdfImage* TPdfDoc::AddImage(std::string_view name, std::unique_ptr<TPdfImage> image) {
    RequireDocument("AddImage");
    if (FindXObject(name))
        throw Exception(FormatMessage(pdfmsg::ImageAlreadyExists, name));
    // A null image leaves subtype null too, so one test below refuses a missing image, a wrong
    // type and a missing or wrong subtype with the same message.
    const TPdfName* subtype = image ? image->Attributes().LookupName("Subtype") : nullptr;
    if (!image || TypeNameOf(image->Attributes()) != "XObject" || !subtype || subtype->Value() != "Image")
        throw Exception(pdfmsg::InvalidPdfImage);
    TPdfImage* raw = xref_->Add(std::move(image));
    RegisterXObject(raw, name);
    return raw;
}

void TPdfDoc::RequireVersion(int minor) {
    RequireDocument("RequireVersion");
    header_->Require(minor);
}

void TPdfDoc::SetArchivalHeader(bool v) {
    RequireDocument("SetArchivalHeader");
    header_->SetArchival(v);
}

void TPdfDoc::BeginOutput(TStream& stream) {
    RequireDocument("BeginOutput");
    // Remembering the stream is what switches WriteAhead on and makes SaveToStream write only the
    // rest.
    output_ = &stream;
    TPdfFileWriter::WriteHeader(stream, *header_);
}

void TPdfDoc::WriteAhead(TPdfObject* object) {
    RequireDocument("WriteAhead");
    // Without BeginOutput this does nothing, so a caller need not ask which way the document is
    // being written.
    if (!output_ || !object || object->Kind() != okIndirect) return;
    TPdfXrefEntry& entry = xref_->Entry(object->Number());
    // An object from another document can carry a number that is also in use here, so the entry
    // must point to this very object.
    if (entry.Target() != object) return;
    TPdfFileWriter::WriteAhead(*output_, entry);
    if (auto* s = dynamic_cast<TPdfStream*>(object)) {
        // Its memory goes with the bytes taken.
        (void)s->Data().TakeData();
    }
}

void TPdfDoc::SaveToStream(TStream& stream) {
    if (!hasDocument_) throw EPdfInvalidOperation(pdfmsg::NothingToSave);
    // Once BeginOutput has run, only its stream will do, because the header and the objects
    // written ahead are already there.
    if (output_ && output_ != &stream) throw EPdfInvalidOperation(pdfmsg::NothingToSave);
    canvas_->GetPage();
    // The date, open action and outlines are brought up to date before writing, since the writer
    // is given the header, table and trailer and not these wrappers.
    GetInfo()->SetModDate(Now());
    root_->FlushOpenAction();
    if (useOutlines_ && outlineRoot_) outlineRoot_->Flush();
    if (output_)
        TPdfFileWriter::WriteRest(stream, *header_, *xref_, *trailer_);
    else
        TPdfFileWriter::WriteFile(stream, *header_, *xref_, *trailer_);
}
