/*
 * Checks how canvas calls turn into PDF content operators, and which state and resources they
 * leave behind. The fixture opens a document with one page and one image; its tests then call the
 * canvas and compare the text gathered in the page's content stream, or the page's resource
 * dictionaries, with exact strings. Number formatting, a canvas without a page and the attribute
 * limits are tested apart from the fixture, as they need no drawn page.
 */
#include <gtest/gtest.h>

#include "pdf/CommaLocale.h"
#include <cmath>
#include <limits>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfFont.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfXref.h"

using namespace pdf_test;

namespace {

// The half is added to the hundredths whatever the sign, and the cut goes toward zero, so
// negatives come out smaller in size. 0.125 gives 12.5 + 0.5 = 13, hence 0.13; -2.5 gives -250 +
// 0.5 = -249.5, cut to -249, hence -2.49. 1.005f is stored slightly below 1.005, so it ends as 1.
TEST(FormatCanvasNumber, TwoDecimalsTruncatedAfterAddingAHalf) {
    struct {
        float v;
        const char* out;
    } cases[] = {{10, "10"},     {1.5f, "1.5"},      {0.125f, "0.13"}, {0.004f, "0"},     {-2.5f, "-2.49"},
                 {596, "596"},   {-1.224f, "-1.21"}, {0, "0"},         {-0.001f, "0"},    {-0.01f, "0"},
                 {0.1f, "0.1"},  {1.005f, "1"},      {-7, "-6.99"},    {123.456f, "123.46"},
                 {1e9f, "1000000000"}};
    for (const auto& c : cases) EXPECT_EQ(FormatCanvasNumber(c.v), c.out) << c.v;
    EXPECT_EQ(FormatCanvasNumber(std::numeric_limits<float>::quiet_NaN()), "0");
}

TEST(FormatCanvasNumber, PeriodUnderCommaLocale) {
    pdf_test::CommaLocale comma;
    // Without a real decimal comma the checks below would pass and prove nothing, so the test is
    // skipped instead.
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    struct {
        float v;
        const char* out;
    } cases[] = {{10, "10"}, {1.5f, "1.5"}, {0.125f, "0.13"}, {0.004f, "0"}, {-2.5f, "-2.49"}, {596, "596"}};
    for (const auto& c : cases) EXPECT_EQ(FormatCanvasNumber(c.v), c.out) << c.v;
}

class PdfCanvasTest : public ::testing::Test {
protected:
    // The order fixes the object numbers the tests expect: catalog, info and page tree take 1 to
    // 3, the page 4, its contents 5, Arial 6 and the image 7. The clock comes first because
    // NewDocument stamps the creation date.
    void SetUp() override {
        doc.SetClock([] { return kCreated; });
        doc.NewDocument();
        doc.AddPage();
        canvas = doc.GetCanvas();
        doc.AddImage("Img1", FakeJpegImage(4, 3, "jpg"));
    }
    std::string Content() { return Bytes(canvas->Contents()->Data()); }
    TPdfDictionary* Resources(const char* kind) {
        return canvas->GetPage()->LookupDictionary("Resources")->LookupDictionary(kind);
    }
    TPdfDoc doc;
    TPdfCanvas* canvas = nullptr;
};

TEST_F(PdfCanvasTest, NewPageSelectsArial) {
    EXPECT_EQ(Content(), "/F0 10 Tf\n");
    EXPECT_EQ(canvas->Attribute().Font()->Name(), "Arial");
    EXPECT_EQ(canvas->Attribute().FontSize(), 10);
    EXPECT_EQ(canvas->Attribute().HorizontalScaling(), 100);
}

// In PDF, W only marks the path as a clip and the next path-painting operator applies it, so n has
// to follow.
TEST_F(PdfCanvasTest, Operators) {
    canvas->SaveState();
    canvas->ConcatMatrix(1, 0, 0, 1.5f, -2.5f, 0.125f);
    canvas->AppendRect(10, 20, 30.25f, 40);
    canvas->ClipNonZero();
    canvas->EndPathNoPaint();
    canvas->PaintXObject("Img1");
    canvas->RestoreState();
    EXPECT_EQ(Content(), R"(/F0 10 Tf
q
1 0 0 1.5 -2.49 0.13 cm
10 20 30.25 40 re
W
n
/Img1 Do
Q
)");
}

// An image fills a unit square, so the matrix carries its size and position: x 98, y 271, width
// 400, height 300 become "400 0 0 300 98 271". The q and Q pair keeps one drawing's matrix from
// affecting the next.
TEST_F(PdfCanvasTest, DrawXObjectTwiceOneResource) {
    canvas->DrawXObject(98, 271, 400, 300, "Img1");
    canvas->DrawXObject(0, 0, 1, 1, "Img1");
    EXPECT_EQ(Content(), "/F0 10 Tf\nq\n400 0 0 300 98 271 cm\n/Img1 Do\nQ\nq\n1 0 0 1 0 0 cm\n/Img1 Do\nQ\n");
    EXPECT_EQ(ValueOf(*Resources("XObject")), "<<\r\n/Img1 7 0 R\r\n>>");
}

// The second group of four numbers is the clip rectangle. It is written before cm, so it is
// measured in page units and is not scaled with the image.
TEST_F(PdfCanvasTest, DrawXObjectExClips) {
    canvas->DrawXObjectEx(10, 20, 300, 200, 15, 25, 100.5f, 50, "Img1");
    EXPECT_EQ(Content(), R"(/F0 10 Tf
q
15 25 100.5 50 re
W
n
300 0 0 200 10 20 cm
/Img1 Do
Q
)");
}

// The name is looked up, case-sensitively, before the first operator goes out; a later failure
// would leave a q without its Q in the stream.
TEST_F(PdfCanvasTest, UnknownXObjectWritesNothing) {
    ExpectError<EPdfInvalidValue>([&] { canvas->DrawXObject(0, 0, 1, 1, "Nope"); }, "DrawXObject --XObject not found: Nope");
    ExpectError<EPdfInvalidValue>([&] { canvas->DrawXObjectEx(0, 0, 1, 1, 0, 0, 1, 1, "img1"); },
                                  "DrawXObjectEx --XObject not found: img1");
    EXPECT_EQ(Content(), "/F0 10 Tf\n");
    EXPECT_EQ(ValueOf(*Resources("XObject")), "<<\r\n>>");
}

TEST_F(PdfCanvasTest, UseFont) {
    canvas->UseFont("Arial", 10);
    EXPECT_EQ(Content(), "/F0 10 Tf\n") << "same font and size: nothing";
    canvas->UseFont("Arial", 12.5f);
    canvas->UseFont("Times-Bold", 12.5f);
    EXPECT_EQ(Content(), "/F0 10 Tf\n/F0 12.5 Tf\n/F1 12.5 Tf\n");
    // Times-Bold is object 8 because the fixture's image already holds 7.
    EXPECT_EQ(ValueOf(*Resources("Font")), "<<\r\n/F0 6 0 R\r\n/F1 8 0 R\r\n>>");
    ExpectError<EPdfInvalidValue>([&] { canvas->UseFont("FixedWidth", 400); }, "SetCharSpace --invalid font size");
    EXPECT_EQ(Content(), "/F0 10 Tf\n/F0 12.5 Tf\n/F1 12.5 Tf\n/F2 400 Tf\n");
    EXPECT_EQ(canvas->Attribute().Font()->Name(), "FixedWidth");
    EXPECT_EQ(canvas->Attribute().FontSize(), 12.5f);
}

// Each setter replaces its own MediaBox entry and keeps the other, so the height of 842 survives
// the change of width. With the array removed, both refuse rather than create one.
TEST_F(PdfCanvasTest, PageSize) {
    canvas->SetPageWidth(612);
    EXPECT_EQ(ValueOf(*canvas->GetPage()->Lookup("MediaBox")), "[0 0 612 842 ]");
    canvas->SetPageHeight(1123);
    EXPECT_EQ(ValueOf(*canvas->GetPage()->Lookup("MediaBox")), "[0 0 612 1123 ]");
    canvas->GetPage()->Remove("MediaBox");
    ExpectError<EPdfInvalidOperation>([&] { canvas->SetPageHeight(1); }, "Can not chenge width of this page..");
    ExpectError<EPdfInvalidOperation>([&] { canvas->SetPageWidth(1); }, "Can not chenge width of this page..");
}

// A new page starts again at Arial 10, whatever font was in use before. The earlier page keeps its
// font name under _Font in its own dictionary, and SwitchPage brings font and size back from the
// page without adding an operator.
TEST_F(PdfCanvasTest, SecondPageRestoresNothingButReselects) {
    canvas->UseFont("Times-Roman", 20);
    doc.AddPage();
    EXPECT_EQ(Content(), "/F0 10 Tf\n");
    TPdfDictionary* first = dynamic_cast<TPdfDictionary*>(doc.Xref()->ObjectAt(4));
    EXPECT_EQ(first->LookupName("_Font")->Value(), "Times-Roman");
    canvas->SwitchPage(first);
    EXPECT_EQ(canvas->Attribute().Font()->Name(), "Times-Roman");
    EXPECT_EQ(canvas->Attribute().FontSize(), 20);
    EXPECT_EQ(Content(), "/F0 10 Tf\n/F1 20 Tf\n") << "coming back writes nothing";
}

// The calls expected to throw on c all end in the same GetPage error, so they have to reach that
// check before changing the document.
TEST(PdfCanvas, WithoutPage) {
    TPdfDoc doc;
    doc.NewDocument();
    TPdfCanvas* c = doc.GetCanvas();
    ExpectError<EPdfInvalidOperation>([&] { c->GetPage(); }, "GetPage --the Page is nil");
    ExpectError<EPdfInvalidOperation>([&] { c->SetPageWidth(1); }, "GetPage --the Page is nil");
    ExpectError<EPdfInvalidOperation>([&] { c->UseFont("Arial", 1); }, "GetPage --the Page is nil");
    ExpectError<EPdfInvalidOperation>([&] { c->DrawXObject(0, 0, 1, 1, "x"); }, "GetPage --the Page is nil");
    EXPECT_TRUE(doc.Fonts().empty()) << "refused before any font was made";
    c->SaveState();  // no content stream: nothing happens
    TPdfCanvas orphan(nullptr);
    ExpectError<EPdfInvalidOperation>([&] { orphan.GetDoc(); }, "ERROR: GetDoc documant is nil.");
}

// The limits themselves are accepted and the first value past them is refused: character space
// takes -30 and 300 but not -30.5 or 300.5. NaN compares false with everything, so a plain "too
// low or too high" test would let it in. A refused value leaves the previous one in place, which
// is why 300 is still read back.
TEST(PdfCanvasAttribute, Ranges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    TPdfCanvasAttribute a;
    a.SetCharSpace(-30);
    a.SetCharSpace(300);
    ExpectError<EPdfInvalidValue>([&] { a.SetCharSpace(-30.5f); }, "SetCharSpace --invalid char space");
    ExpectError<EPdfInvalidValue>([&] { a.SetCharSpace(300.5f); }, "SetCharSpace --invalid char space");
    ExpectError<EPdfInvalidValue>([&] { a.SetCharSpace(nan); }, "SetCharSpace --invalid char space");
    EXPECT_EQ(a.CharSpace(), 300);
    a.SetHorizontalScaling(10);
    a.SetHorizontalScaling(300);
    ExpectError<EPdfInvalidValue>([&] { a.SetHorizontalScaling(9); }, "SetHorizontalScaling --invalid font size");
    ExpectError<EPdfInvalidValue>([&] { a.SetHorizontalScaling(301); }, "SetHorizontalScaling --invalid font size");
    EXPECT_EQ(a.HorizontalScaling(), 300);
    a.SetWordSpace(0);
    ExpectError<EPdfInvalidValue>([&] { a.SetWordSpace(-0.01f); }, "SetWordSpace --invalid word space");
    ExpectError<EPdfInvalidValue>([&] { a.SetWordSpace(nan); }, "SetWordSpace --invalid word space");
    a.SetFontSize(300);
    ExpectError<EPdfInvalidValue>([&] { a.SetFontSize(-1); }, "SetCharSpace --invalid font size");
    ExpectError<EPdfInvalidValue>([&] { a.SetFontSize(nan); }, "SetCharSpace --invalid font size");
    a.SetLeading(0);
    ExpectError<EPdfInvalidValue>([&] { a.SetLeading(300.01f); }, "SetLeading --invalid font size");
    EXPECT_EQ(a.FontSize(), 300);
}

}  // namespace
