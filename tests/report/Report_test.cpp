/*
 * Checks the path from report items to PDF output, along with the picture fitting and date
 * conversion it relies on. A test sets properties, calls StartDocument, prints pages with
 * PrintPage, and then either reads the content stream of the open document or calls FinishDocument
 * and searches the written file. Properties belong before StartDocument, since the setters refuse
 * while a document is open, but the file name may still change until the finish. Most item tests
 * share a fixture whose panel covers the page from its origin, so item positions are page
 * positions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfStream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"
#include "report/PRImage.h"
#include "report/PRJpegImage.h"
#include "report/PRLayoutPanel.h"
#include "report/PRPage.h"
#include "report/PReport.h"
#include "support/TestSupport.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "(no error)";
}

// Needs an open document, as it reads the stream the document's canvas is writing to; after
// FinishDocument the tests look at the file instead.
std::string ContentOf(const TPReport& report) {
    const auto& d = report.Document()->GetCanvas()->Contents()->Data().Data();
    return {d.begin(), d.end()};
}

std::string FileText(const std::string& path) {
    auto b = ReadFileBytes(path);
    return {b.begin(), b.end()};
}

// Resumes one character after each hit, so overlapping occurrences would count too.
size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

struct FitCase {
    int w, h;
    TFittedRect want;
};

// The smaller scale wins and pictures are never enlarged. For 1280 x 1001 the scale is 640 / 1280,
// the height 500.5 rounds to the even 500, and the top is (960 - 500) / 2 = 230. Centring offsets
// are truncated rather than rounded: 1 x 1 gives 639 / 2 = 319 and 959 / 2 = 479.
TEST(FitPicture, ReducesKeepingProportionsRoundingHalvesToEvenAndCentres) {
    const FitCase cases[] = {
        {4000, 3000, {0, 240, 640, 480}}, {3000, 4000, {0, 53, 640, 853}}, {1000, 3000, {160, 0, 320, 960}},
        {300, 200, {170, 380, 300, 200}}, {1280, 1001, {0, 230, 640, 500}}, {640, 960, {0, 0, 640, 960}},
        {641, 961, {0, 0, 640, 960}},     {1, 1, {319, 479, 1, 1}},          {640, 961, {0, 0, 639, 960}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FitPicture(c.w, c.h, 640, 960), c.want) << c.w << " x " << c.h;
    }
}

// A page of 842 units high with one panel, for the item tests.
struct PageFixture : ::testing::Test {
    TPReport report;
    TPRPage page;
    TPRLayoutPanel panel;
    PageFixture() {
        // A fixed clock keeps the time in the output the same from run to run.
        report.Clock = [] { return TPdfDateTime{2024, 5, 6, 7, 8, 9}; };
        panel.SetParent(&page);
        panel.SetBounds(0, 0, 596, 842);
    }
};

TEST_F(PageFixture, BitmapItemStretchedFillsItsBoxAndUnstretchedIsClipped) {
    TPRImage item;
    item.SetName("Img");
    item.SetParent(&panel);
    item.SetBounds(10, 20, 50, 50);
    TBitmap pic(200, 100);
    item.SetPicture(&pic);

    report.StartDocument();
    report.PrintPage(page);
    // PDF measures y from the bottom of the page: the box ends at 20 + 50 = 70 from the top, hence
    // 842 - 70 = 772.
    EXPECT_EQ(ContentOf(report), "/F0 10 Tf\nq\n50 0 0 50 10 772 cm\n/Img Do\nQ\n");

    item.SetStretch(false);
    report.StartDocument();
    report.PrintPage(page);
    // The clip is the item's box, while the picture keeps its own 200 x 100 and hangs from the
    // box's top: 842 - 20 - 100 = 722. The second StartDocument began afresh, so nothing of the
    // first print remains.
    EXPECT_EQ(ContentOf(report), "/F0 10 Tf\nq\n10 772 50 50 re\nW\nn\n200 0 0 100 10 722 cm\n/Img Do\nQ\n");
}

TEST_F(PageFixture, SharedItemMakesOneImageForThreePages) {
    TPRImage item;
    item.SetName("Shared");
    item.SetParent(&panel);
    TBitmap pic(4, 4);
    item.SetPicture(&pic);
    std::string dir = MakeTempDir("report_shared");
    report.SetFileName(dir + "/three.pdf");
    report.StartDocument();
    for (int i = 0; i < 3; ++i) report.PrintPage(page);
    EXPECT_EQ(report.PagesPrinted(), 3);
    report.FinishDocument();
    std::string pdf = FileText(dir + "/three.pdf");
    EXPECT_EQ(Count(pdf, "/Subtype /Image"), 1u);
    EXPECT_EQ(Count(pdf, "/Shared Do"), 3u);
    // The line end in the pattern keeps the "/Type /Pages" node out of the count.
    EXPECT_EQ(Count(pdf, "/Type /Page\r\n"), 3u);
}

TEST_F(PageFixture, NonSharedPrintsMakeOneImageEachUnderNumberedNames) {
    TPRImage item;
    item.SetName("Img");
    item.SetParent(&panel);
    item.SharedImage = false;
    TBitmap pic(4, 4);
    item.SetPicture(&pic);
    report.StartDocument();
    report.PrintPage(page);
    report.PrintPage(page);
    std::string dir = MakeTempDir("report_nonshared");
    report.SetFileName(dir + "/two.pdf");
    report.FinishDocument();
    std::string pdf = FileText(dir + "/two.pdf");
    EXPECT_EQ(Count(pdf, "/Subtype /Image"), 2u);
    std::vector<std::string> names;
    // Skipping the 7 characters of "/Name /" leaves the bare name, such as Img followed by digits;
    // substr(3) below then drops the Img.
    for (size_t p = pdf.find("/Name /Img"); p != std::string::npos; p = pdf.find("/Name /Img", p + 1))
        names.push_back(pdf.substr(p + 7, pdf.find_first_of("\r\n ", p + 7) - p - 7));
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    for (const auto& n : names) {
        std::string digits = n.substr(3);
        ASSERT_FALSE(digits.empty()) << n;
        EXPECT_LE(std::stol(digits), 65534) << n;
    }
}

// Three ways to print nothing: no picture set, a JPEG object without an image, and Printable
// turned off. The font line is what a new page starts with.
TEST_F(PageFixture, EmptyOrNonPrintableItemsAddNothing) {
    TPRImage empty;
    empty.SetName("Empty");
    empty.SetParent(&panel);
    TPRJpegImage hidden;
    hidden.SetName("Hidden");
    hidden.SetParent(&panel);
    TJPEGImage nothing;
    hidden.SetPicture(&nothing);
    TPRJpegImage off;
    off.SetName("Off");
    off.SetParent(&panel);
    TBitmap bmp(5, 5);
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    off.SetPicture(&jpeg);
    off.Printable = false;
    report.StartDocument();
    report.PrintPage(page);
    EXPECT_EQ(ContentOf(report), "/F0 10 Tf\n");
    EXPECT_EQ(report.Document()->FindXObject("Empty"), nullptr);
    // Called directly, so the panel's own check of Printable is bypassed.
    off.Print(report.Canvas(), off.BoundsRect());
    EXPECT_EQ(ContentOf(report), "/F0 10 Tf\n") << "a JPEG item checks Printable itself";
}

TEST_F(PageFixture, PictureSettersRefuseOtherKinds) {
    TPRImage bmpItem;
    TPRJpegImage jpegItem;
    TBitmap bmp(3, 3);
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    bmpItem.SetPicture(&bmp);
    // A refused picture leaves the holder as it was, here still with the bitmap. The messages are
    // compared exactly, trailing spaces included.
    EXPECT_EQ(MessageOf([&] { bmpItem.SetPicture(&jpeg); }), "only bitmap image is allowed.");
    EXPECT_STREQ(bmpItem.Picture().Graphic()->ClassName(), "TBitmap");
    EXPECT_EQ(MessageOf([&] { jpegItem.SetPicture(&bmp); }), "Seules les images jpeg sont autorisées !     ");
    EXPECT_EQ(jpegItem.Picture().Graphic(), nullptr);
    jpegItem.SetPicture(&jpeg);
    EXPECT_STREQ(jpegItem.Picture().Graphic()->ClassName(), "TJPEGImage");
    jpegItem.SetPicture(nullptr);
    EXPECT_EQ(jpegItem.Picture().Graphic(), nullptr);
}

TEST_F(PageFixture, SharedJpegItemPrintedTwiceWritesOneImageAndTwoBlocks) {
    TPRJpegImage item;
    item.SetName("Pic");
    item.SetParent(&panel);
    item.SetBounds(0, 0, 100, 100);
    TBitmap bmp(50, 20);
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    item.SetPicture(&jpeg);
    report.StartDocument();
    TPRCanvas& canvas = report.Canvas();
    report.PrintPage(page);
    item.Print(canvas, item.BoundsRect());
    // The 50 x 20 picture is centred unscaled in its 100 x 100 box: x is (100 - 50) / 2 = 25, and
    // its bottom lies 40 + 20 = 60 below the page top, so y is 842 - 60 = 782. Both blocks use the
    // same name, Pic.
    EXPECT_EQ(ContentOf(report), "/F0 10 Tf\nq\n50 0 0 20 25 782 cm\n/Pic Do\nQ\nq\n50 0 0 20 25 782 cm\n/Pic Do\nQ\n");
}

TEST(PReport, DefaultsAndRefusalsWhileADocumentIsOpen) {
    TPReport r;
    EXPECT_EQ(r.FileName(), "default.pdf");
    EXPECT_EQ(r.PageLayout(), plSinglePage);
    EXPECT_EQ(r.PageMode(), pmUseNone);
    // Counted in days from 30 December 1899, 40000 falls in July 2009, so a report starts with a
    // real date and not zero.
    EXPECT_GT(r.CreationDate(), 40000.0);
    // Full screen is no valid mode for leaving full screen; it is ignored without an exception,
    // unlike the refusals below.
    r.SetNonFullScreenPageMode(pmFullScreen);
    EXPECT_EQ(r.NonFullScreenPageMode(), pmUseNone);
    r.SetNonFullScreenPageMode(pmUseThumbs);
    EXPECT_EQ(r.NonFullScreenPageMode(), pmUseThumbs);
    r.SetTitle("before");
    r.StartDocument();
    struct Refusal {
        const char* message;
        std::function<void()> set;
    };
    const Refusal refusals[] = {
        {"SetAuthor --invalid operation.", [&] { r.SetAuthor("x"); }},
        {"SetCreationDate --invalid operation.", [&] { r.SetCreationDate(1); }},
        {"SetCreator --invalid operation.", [&] { r.SetCreator("x"); }},
        {"SetKeyWords --invalid operation.", [&] { r.SetKeywords("x"); }},
        {"SetModDate --invalid operation.", [&] { r.SetModDate(1); }},
        {"SetSubject --invalid operation.", [&] { r.SetSubject("x"); }},
        {"SetTitle --invalid operation.", [&] { r.SetTitle("x"); }},
        {"SetPageLayout --invalid operation.", [&] { r.SetPageLayout(plOneColumn); }},
        {"SetPageMode --invalid operation.", [&] { r.SetPageMode(pmUseOutlines); }},
        {"SetNonFullScreenPageMode --invalid operation.", [&] { r.SetNonFullScreenPageMode(pmUseNone); }},
        {"SetUseOutlines --invalid operation.", [&] { r.SetUseOutlines(true); }},
        {"SetViewerPreference --invalid operation.", [&] { r.SetViewerPreference({vpFitWindow}); }},
    };
    for (const auto& c : refusals) {
        try {
            c.set();
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const EPdfInvalidOperation& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    EXPECT_EQ(r.Title(), "before");
    r.SetFileName("elsewhere.pdf");
    EXPECT_EQ(r.FileName(), "elsewhere.pdf");
    // Cancelling closes the document, which makes the setters usable again.
    r.CancelDocument();
    r.SetTitle("after");
    EXPECT_EQ(r.Title(), "after");
}

TEST(PReport, FinishWithoutDocumentFails) {
    TPReport r;
    try {
        r.FinishDocument();
        FAIL();
    } catch (const EInvalidOperation& e) {
        EXPECT_EQ(e.Message(), "document is null..");
    }
}

// A second StartDocument drops the two pages already printed, hence a page count of 1, and the
// name set last decides where the file goes. CreationDate comes from the property and ModDate from
// the Clock.
TEST(PReport, WritesItsPropertiesAndOnlyTheLastStartedDocument) {
    std::string dir = MakeTempDir("report_props");
    TPReport r;
    r.Clock = [] { return TPdfDateTime{2024, 1, 2, 3, 4, 5}; };
    r.SetAuthor("Orvandel");
    r.SetCreationDate(37085.5242040046);
    TPRPage page;
    r.SetFileName(dir + "/ignored.pdf");
    r.StartDocument();
    r.PrintPage(page);
    r.PrintPage(page);
    r.StartDocument();
    r.PrintPage(page);
    r.SetFileName(dir + "/out.pdf");
    r.FinishDocument();
    EXPECT_FALSE(testing_support::Run("test -e " + dir + "/ignored.pdf") == 0);
    std::string pdf = FileText(dir + "/out.pdf");
    EXPECT_NE(pdf.find("/Count 1\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Producer (Papyrine version 0.9)\r\n/Author (Orvandel)\r\n"
                       "/CreationDate (D:20010713123451)\r\n/Creator ()\r\n/Keywords ()\r\n/Subject ()\r\n"
                       "/Title ()\r\n/ModDate (D:20240102030405)\r\n"),
              std::string::npos)
        << pdf.substr(0, 600);
    EXPECT_NE(pdf.find("/MediaBox [0 0 596 842 ]"), std::string::npos);
    EXPECT_EQ(MessageOf([&] { r.FinishDocument(); }), "document is null..");
}

TEST(DateTime, SerialDaysConvertToTheLocalCalendar) {
    // The whole part counts days and the fraction is the time of day: 0.5242040046 * 86400 is
    // about 45291 seconds, which is 12:34:51.
    EXPECT_EQ(DateTimeToPdf(37085.5242040046), (TPdfDateTime{2001, 7, 13, 12, 34, 51}));
    // The round trip must not lose a second to the inexact binary fraction.
    EXPECT_EQ(DateTimeToPdf(EncodeDateTime(2001, 7, 13, 12, 34, 51)), (TPdfDateTime{2001, 7, 13, 12, 34, 51}));
    EXPECT_EQ(DateTimeToPdf(0), (TPdfDateTime{1899, 12, 30, 0, 0, 0}));
}

}  // namespace
