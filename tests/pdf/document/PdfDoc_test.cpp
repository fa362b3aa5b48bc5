/*
 * Follows a document through its life: the empty state, NewDocument, pages, fonts and images,
 * saving and release. Objects get their numbers in the order they are registered, so many checks
 * rest on exact numbers and entry counts, and an extra or reordered registration shows up as a
 * failure. One test compares a whole saved file byte for byte; the others look at single objects
 * through the cross-reference table or at the errors raised when a call comes in the wrong state.
 */
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfFont.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/objects/PdfXref.h"

using namespace pdf_test;

namespace {

class PdfDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda keeps its own copy of the counter. The first reading, taken by NewDocument,
        // gives kCreated and every later one kSaved, so creation and modification dates can be
        // told apart and a second save sees the same time as the first.
        int calls = 0;
        doc.SetClock([calls]() mutable { return calls++ == 0 ? kCreated : kSaved; });
    }
    TPdfDictionary* Obj(int n) { return dynamic_cast<TPdfDictionary*>(doc.Xref()->ObjectAt(n)); }
    TPdfDoc doc;
};

// The export's document: catalog, info, page tree, page, contents, font, image.
TEST_F(PdfDocTest, TypicalDocumentExactBytes) {
    doc.NewDocument();
    doc.GetRoot()->SetPageMode(pmUseNone);
    doc.GetRoot()->SetPageLayout(plSinglePage);
    TPdfInfo* info = doc.GetInfo();
    info->SetAuthor("Auteur");
    // The date is the one already there, but setting it again moves the key behind Author, as the
    // expected info object shows.
    info->SetCreationDate(kCreated);
    info->SetCreator("IMAFOLIO");
    info->SetKeywords("");
    info->SetSubject("Sujet");
    info->SetTitle("Titre \xC3\xA9t\xC3\xA9");
    doc.AddPage();
    doc.GetCanvas()->SetPageWidth(794);
    doc.GetCanvas()->SetPageHeight(1123);
    doc.AddImage("PRJpegImage1", FakeJpegImage(640, 480, "JPEGDATA"));
    doc.GetCanvas()->DrawXObject(77, 326, 640, 480, "PRJpegImage1");
    const std::string file = Save(doc);

    // One string per object, in number order. Length counts only the stream's data: the contents
    // have 10 bytes for the font line, 2 for q, 22 for cm, 17 for Do and 2 for Q, which makes 53.
    // The newline before endstream is added by the writer and not counted.
    const std::string objs[] = {
        "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n/PageLayout /SinglePage\r\n>>\r\nendobj\r\n",
        "2 0 obj\r\n<<\r\n/Producer (Papyrine version 0.9)\r\n/Author (Auteur)\r\n/CreationDate (D:20010713123451)\r\n"
        "/Creator (IMAFOLIO)\r\n/Keywords ()\r\n/Subject (Sujet)\r\n/Title (Titre \xE9t\xE9)\r\n"
        "/ModDate (D:20010713123502)\r\n>>\r\nendobj\r\n",
        "3 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids [4 0 R ]\r\n/Count 1\r\n>>\r\nendobj\r\n",
        "4 0 obj\r\n<<\r\n/Type /Page\r\n/Parent 3 0 R\r\n/MediaBox [0 0 794 1123 ]\r\n/Resources <<\r\n"
        "/Font <<\r\n/F0 6 0 R\r\n>>\r\n/XObject <<\r\n/PRJpegImage1 7 0 R\r\n>>\r\n/ProcSet [/PDF /Text /ImageC ]\r\n>>\r\n"
        "/Contents 5 0 R\r\n>>\r\nendobj\r\n",
        "5 0 obj\r\n<<\r\n/Length 53\r\n/Filter []\r\n>>\r\nstream\r\n"
        "/F0 10 Tf\nq\n640 0 0 480 77 326 cm\n/PRJpegImage1 Do\nQ\n\nendstream\r\nendobj\r\n",
        "6 0 obj\r\n<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Encoding /WinAnsiEncoding\r\n/FirstChar 32\r\n"
        "/LastChar 255\r\n/BaseFont /Helvetica\r\n/Name /F0\r\n>>\r\nendobj\r\n",
        "7 0 obj\r\n<<\r\n/Length 8\r\n/Filter [/DCTDecode ]\r\n/Type /XObject\r\n/Subtype /Image\r\n"
        "/ColorSpace /DeviceRGB\r\n/Width 640\r\n/Height 480\r\n/BitsPerComponent 8\r\n/Name /PRJpegImage1\r\n>>\r\n"
        "stream\r\nJPEGDATA\nendstream\r\nendobj\r\n",
    };
    std::string expected = "%PDF-1.2 \r\n";
    std::string table = "xref\r\n0 8\r\n0000000000 65535 f\r\n";
    for (const auto& o : objs) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte; the header is 11 bytes long, so object 1 starts at 0000000011. With its line end
        // each entry is exactly 20 bytes, as the PDF format requires.
        table += ZeroPad(static_cast<long long>(expected.size()), 10) + " 00000 n\r\n";
        expected += o;
    }
    // Has to be read before the table is appended, since startxref gives the position of the word
    // xref.
    const size_t xrefAt = expected.size();
    expected += table;
    expected += "trailer\r\n<<\r\n/Size 8\r\n/Root 1 0 R\r\n/Info 2 0 R\r\n>>\r\nstartxref\r\n" +
                std::to_string(xrefAt) + "\r\n%%EOF\r\n";
    EXPECT_EQ(file, expected);
    EXPECT_EQ(Save(doc), file) << "saving again gives the same bytes";
}

TEST_F(PdfDocTest, SkeletonNumbering) {
    doc.NewDocument();
    // The count includes the free entry 0, so three objects make four entries.
    EXPECT_EQ(doc.Xref()->EntryCount(), 4);
    EXPECT_EQ(TypeNameOf(*Obj(1)), "Catalog");
    EXPECT_NE(Obj(2)->Lookup("Producer"), nullptr);
    EXPECT_EQ(TypeNameOf(*Obj(3)), "Pages");

    doc.SetUseOutlines(true);
    EXPECT_EQ(doc.Xref()->EntryCount(), 4) << "takes effect at the next NewDocument only";
    doc.NewDocument();
    EXPECT_EQ(doc.Xref()->EntryCount(), 5);
    // The outline root is registered right after the catalog, which pushes info and the page tree
    // up by one.
    EXPECT_EQ(TypeNameOf(*Obj(2)), "Outlines");
    EXPECT_NE(Obj(3)->Lookup("Producer"), nullptr);
    EXPECT_EQ(TypeNameOf(*Obj(4)), "Pages");
    EXPECT_EQ(ValueOf(*Obj(1)), "<<\r\n/Type /Catalog\r\n/Outlines 2 0 R\r\n/Pages 4 0 R\r\n>>");
    doc.AddPage();
    EXPECT_EQ(ValueOf(*Obj(2)), "<<\r\n/Type /Outlines\r\n>>");
    Save(doc);
    // Count is filled in by saving; before that the outline dictionary holds only its type.
    EXPECT_EQ(ValueOf(*Obj(2)), "<<\r\n/Type /Outlines\r\n/Count 0\r\n>>");
}

// Both pages use the same Arial object, so the second page adds two entries, not three.
TEST_F(PdfDocTest, TwoPagesAndRestart) {
    doc.NewDocument();
    doc.AddPage();
    doc.AddPage();
    // Page 4, contents 5, font 6, page 7, contents 8.
    EXPECT_EQ(doc.Xref()->EntryCount(), 9);
    EXPECT_EQ(ValueOf(*Obj(3)), "<<\r\n/Type /Pages\r\n/Kids [4 0 R 7 0 R ]\r\n/Count 2\r\n>>");
    auto* c2 = dynamic_cast<TPdfStream*>(doc.Xref()->ObjectAt(8));
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(Bytes(c2->Data()), "/F0 10 Tf\n");
    EXPECT_EQ(ValueOf(*Obj(7)->LookupDictionary("Resources")->LookupDictionary("Font")), "<<\r\n/F0 6 0 R\r\n>>");
    EXPECT_EQ(ValueOf(*Obj(4)).find("_Font"), std::string::npos) << "hidden state is never written";
    // The entry is still found by lookup; it is only left out when the dictionary is written.
    ASSERT_NE(Obj(4)->LookupName("_Font"), nullptr);
    EXPECT_EQ(Obj(4)->LookupName("_Font")->Value(), "Arial");

    doc.NewDocument();
    EXPECT_EQ(doc.Xref()->EntryCount(), 4);
    EXPECT_EQ(doc.Fonts().size(), 0u);
    EXPECT_FALSE(doc.GetCanvas()->HasPage());
}

// The cache goes by the exact spelling asked for, so "arial" makes a second font object although
// both map to Helvetica. A refused name leaves no entry behind, so it does not add to the list of
// fonts.
TEST_F(PdfDocTest, FontsCachedExactlyAndNamedInOrder) {
    doc.NewDocument();
    TPdfFont* a = doc.GetFont("Arial");
    EXPECT_EQ(doc.GetFont("Arial"), a);
    TPdfFont* b = doc.GetFont("arial");
    EXPECT_NE(a, b);
    EXPECT_EQ(a->Dictionary()->LookupName("Name")->Value(), "F0");
    EXPECT_EQ(b->Dictionary()->LookupName("Name")->Value(), "F1");
    EXPECT_EQ(b->Dictionary()->LookupName("BaseFont")->Value(), "Helvetica");
    ExpectError<Exception>([&] { doc.GetFont("Symbol"); }, "CreateFont --InvalidFontName:Symbol");
    EXPECT_EQ(doc.Fonts().size(), 2u);
}

TEST_F(PdfDocTest, XObjectRegistry) {
    doc.NewDocument();
    TPdfImage* first = doc.AddImage("Img1", FakeJpegImage(1, 1, "a"));
    // Number 4 follows directly on the skeleton, as no page has been added.
    EXPECT_EQ(first->Number(), 4);
    ExpectError<Exception>([&] { doc.AddImage("Img1", FakeJpegImage(2, 2, "b")); },
                           "AddImage --the image named Img1 is already exists..");
    EXPECT_EQ(doc.FindXObject("Img1"), first);
    EXPECT_EQ(doc.FindXObject("img1"), nullptr);
    ExpectError<Exception>([&] { doc.AddImage("X", nullptr); }, "AddImage --the image is not valid TPdfImage..");
    // An XObject of the right class but with the subtype Form: AddImage goes by the dictionary's
    // entries as well as the C++ type.
    auto form = std::make_unique<TPdfImage>();
    form->Attributes().Put("Type", std::make_unique<TPdfName>("XObject"));
    form->Attributes().Put("Subtype", std::make_unique<TPdfName>("Form"));
    ExpectError<Exception>([&] { doc.AddImage("X", std::move(form)); }, "AddImage --the image is not valid TPdfImage..");

    ExpectError<EPdfInvalidValue>([&] { doc.RegisterXObject(std::unique_ptr<TPdfStream>(), "Y"); },
                                  "RegisterXObject --AObject is null");
    ExpectError<EPdfInvalidValue>([&] { doc.RegisterXObject(std::make_unique<TPdfStream>(), "Y"); },
                                  "RegisterXObject --not XObject");
    // Passes the type check, so that the duplicate name is the only reason left to refuse it.
    auto dup = std::make_unique<TPdfStream>();
    dup->Attributes().Put("Type", std::make_unique<TPdfName>("XObject"));
    ExpectError<EPdfInvalidValue>([&] { doc.RegisterXObject(std::move(dup), "Img1"); },
                                  "RegisterXObject --dupulicate name: Img1");
    const int count = doc.Xref()->EntryCount();
    doc.RegisterXObject(first, "Other");  // already named: nothing more happens
    EXPECT_EQ(doc.FindXObject("Other"), nullptr);
    EXPECT_EQ(doc.Xref()->EntryCount(), count);
    // Four skeleton entries plus the first image. Had a refused object been given a number, the
    // numbering would have a gap or an object that nothing uses.
    EXPECT_EQ(doc.Xref()->EntryCount(), 5) << "refused objects were not registered";
}

// Before NewDocument and after ReleaseDocument the document is in the same empty state, where
// these calls throw instead of creating something on demand.
TEST_F(PdfDocTest, ErrorsOfTheEmptyState) {
    ExpectError<EPdfInvalidOperation>([&] { doc.GetCanvas(); }, "GetCanvas --Document is null");
    ExpectError<EPdfInvalidOperation>([&] { doc.GetInfo(); }, "GetInfo --this method can not use this state..");
    ExpectError<EPdfInvalidOperation>([&] { doc.GetRoot(); }, "GetRoot --this method can not use this state..");
    ExpectError<EPdfInvalidOperation>([&] { doc.GetOutlineRoot(); }, "GetOutlineRoot --document is null..");
    ExpectError<EPdfInvalidOperation>([&] { doc.GetFont("Arial"); }, "GetFont --document is null.");
    ExpectError<EPdfInvalidOperation>([&] { doc.AddPage(); }, "AddPage --current pages null.");
    TMemoryStream m;
    ExpectError<EPdfInvalidOperation>([&] { doc.SaveToStream(m); }, "SaveToStream --there is no document to save.");
    EXPECT_THROW(doc.FindXObject("x"), EPdfInvalidOperation);
    EXPECT_THROW(doc.AddImage("x", FakeJpegImage(1, 1, "")), EPdfInvalidOperation);

    doc.NewDocument();
    ExpectError<EPdfInvalidOperation>([&] { doc.GetOutlineRoot(); }, "GetOutlineRoot --not use outline mode..");
    // A document without a page cannot be saved either. The check comes before the first byte is
    // written, so the target stream stays empty.
    ExpectError<EPdfInvalidOperation>([&] { doc.SaveToStream(m); }, "GetPage --the Page is nil");
    EXPECT_EQ(m.Size(), 0);
    doc.ReleaseDocument();
    EXPECT_FALSE(doc.HasDocument());
    ExpectError<EPdfInvalidOperation>([&] { doc.AddPage(); }, "AddPage --current pages null.");
}

// OpenVirtualPage needs no NewDocument before it. Drawing on such a page still enters the image in
// the page's resources, but the operators are dropped, even the opening font line, so the saved
// contents have length 0.
TEST_F(PdfDocTest, VirtualPageWritesNothingButCanBeSaved) {
    TPdfCanvas* canvas = doc.OpenVirtualPage();
    doc.AddImage("Img", FakeJpegImage(1, 1, "z"));
    canvas->DrawXObject(0, 0, 10, 10, "Img");
    EXPECT_TRUE(canvas->IsVirtual());
    EXPECT_EQ(canvas->Contents()->Data().Size(), 0);
    EXPECT_NE(canvas->GetPage()->LookupDictionary("Resources")->LookupDictionary("XObject")->Lookup("Img"), nullptr);
    const std::string file = Save(doc);
    EXPECT_NE(file.find("/Length 0\r\n/Filter []\r\n>>\r\nstream\r\n\nendstream"), std::string::npos);
}

}  // namespace
