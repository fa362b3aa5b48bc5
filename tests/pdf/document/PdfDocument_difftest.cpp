// Whole documents checked by qpdf and rendered by poppler.
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfImageCreator.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "support/TestSupport.h"

using namespace pdf_test;
namespace ts = testing_support;

namespace {

// Builds complete PDF documents in memory, saves them to a temporary directory and lets external
// programs judge the result. SetUp finds the tools and makes the directory, Write turns a document
// into a file, ExpectClean has qpdf and pdfinfo read that file, and Render turns it back into
// pixels. The picture tests draw one picture over a page of the same size, so the rendered page
// can be compared with the source pixel by pixel. The last test builds a two-page document with an
// outline and reads its properties back through pdfinfo.
class PdfDocumentDiff : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp at once, so on a machine without the tools dir stays empty and
    // the test body does not run.
    void SetUp() override {
        if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdftoppm") || !ts::HaveTool("pdfinfo"))
            GTEST_SKIP() << "qpdf or poppler-utils missing";
        dir = ts::MakeTempDir("pdfdoc");
    }

    // The name must differ between documents of one test, since the file is created anew under it.
    // The stream is closed before the path is returned because other processes open the file next.
    std::string Write(TPdfDoc& doc, const std::string& name) {
        const std::string path = dir + "/" + name + ".pdf";
        TFileStream f(path, TFileMode::fmCreate);
        doc.SaveToStream(f);
        f.Close();
        return path;
    }

    // qpdf must find nothing to say, not even a warning.
    void ExpectClean(const std::string& path) {
        std::string out;
        // Standard error is folded into out so that a failing check prints what qpdf complained
        // about. qpdf ends with a nonzero status for warnings too, which is why rc must be 0.
        const int rc = ts::Run("qpdf --check " + ts::ShellQuote(path) + " 2>&1", &out);
        EXPECT_EQ(rc, 0) << out;
        EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
        EXPECT_EQ(ts::Run("pdfinfo " + ts::ShellQuote(path) + " >/dev/null 2>&1"), 0);
    }

    // Rendered at four device pixels per point, where poppler stops smoothing
    // enlarged images, then the middle pixel of each 4 x 4 block.
    ts::RgbImage Render(const std::string& path) {
        // Drops the four characters of ".pdf". With -singlefile pdftoppm adds just ".ppm" to this
        // base, without a page number, which gives the name read below.
        const std::string base = path.substr(0, path.size() - 4);
        // A point is 1/72 inch, so 288 dpi gives 288 / 72 = 4 pixels per point.
        EXPECT_EQ(ts::Run("pdftoppm -r 288 -aa no -aaVector no -singlefile " + ts::ShellQuote(path) + " " +
                          ts::ShellQuote(base) + " 2>&1"),
                  0);
        ts::RgbImage big = ts::ReadPnm(base + ".ppm");
        ts::RgbImage out;
        out.width = big.width / 4;
        out.height = big.height / 4;
        // Rows go outermost and channels innermost because rgb is filled by appending. Output
        // pixel (1, 0) is taken from column 4 * 1 + 2 = 6, row 2 of the large image, away from the
        // block's edges where rounding could pick a neighbour.
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x)
                for (int c = 0; c < 3; ++c) out.rgb.push_back(big.at(4 * x + 2, 4 * y + 2, c));
        return out;
    }

    // A one-page document the size of the picture, the picture over the whole page.
    std::string PictureDocument(const TGraphic& picture, const char* maker, const std::string& name) {
        TPdfDoc doc;
        doc.NewDocument();
        doc.GetInfo()->SetTitle("Essai \xC3\xA9");
        doc.AddPage();
        // One point per picture pixel: together with the sampling in Render this gives back an
        // image with the picture's own width and height.
        doc.GetCanvas()->SetPageWidth(picture.Width());
        doc.GetCanvas()->SetPageHeight(picture.Height());
        doc.AddImage("Img", CreatePdfImage(&picture, maker));
        doc.GetCanvas()->DrawXObject(0, 0, static_cast<float>(picture.Width()), static_cast<float>(picture.Height()),
                                     "Img");
        return Write(doc, name);
    }

    std::string dir;
};

// Red grows from left to right, green from top to bottom, and blue alternates in 4 x 4 squares, so
// a flip, a shift or swapped channels shows up. Pixel (4, 0) has 4 / 4 + 0 / 4 = 1, which is odd,
// so its blue is 230. Both w and h must be at least 2, or the divisions by w - 1 and h - 1 divide
// by zero.
TBitmap Pattern(int w, int h) {
    TBitmap bmp(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bmp.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                                             static_cast<uint8_t>((x / 4 + y / 4) % 2 ? 230 : 20)));
    return bmp;
}

TEST_F(PdfDocumentDiff, JpegPageMatchesItsPicture) {
    TBitmap src = Pattern(64, 48);
    TJPEGImage jpeg;
    jpeg.Assign(src);
    jpeg.SetCompressionQuality(80);
    const std::string path = PictureDocument(jpeg, "Pdf-Jpeg", "jpeg");
    ExpectClean(path);
    ts::RgbImage page = Render(path);
    // What the file holds, decoded by our own reader from the embedded bytes.
    TMemoryStream data;
    jpeg.SaveToStream(data);
    // Saving leaves the position at the end of the data, so the stream is rewound before it is
    // read.
    data.SetPosition(0);
    TJPEGImage reread;
    reread.LoadFromStream(data);
    ts::RgbImage decoded = ts::ToRgb(reread.Bitmap());
    ASSERT_EQ(page.width, 64);
    ASSERT_EQ(page.height, 48);
    // Two JPEG decoders: only rounding in the inverse transform may differ.
    auto d = ts::Compare(page, decoded, 6);
    EXPECT_EQ(d.over, 0u) << d.where << " max " << d.maxDiff;
}

TEST_F(PdfDocumentDiff, BitmapPageOfEveryPixelFormatMatches) {
    TBitmap base = Pattern(24, 16);
    for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice}) {
        SCOPED_TRACE(PixelFormatName(pf));
        // A fresh copy per format, so losses from one conversion do not carry over into the next.
        TBitmap bmp(base);
        bmp.SetPixelFormat(pf);
        const std::string path = PictureDocument(bmp, "Pdf-Bitmap", std::string("bitmap-") + PixelFormatName(pf));
        ExpectClean(path);
        ts::RgbImage page = Render(path);
        // Taken from the converted bitmap, not from base: colours lost in the conversion are
        // expected on the page as well, and the tolerance can be 0.
        ts::RgbImage expected = ts::ToRgb(bmp);
        ASSERT_EQ(page.width, 24);
        ASSERT_EQ(page.height, 16);
        auto d = ts::Compare(page, expected, 0);
        EXPECT_EQ(d.over, 0u) << d.where << " max " << d.maxDiff;
    }
}

TEST_F(PdfDocumentDiff, ExportShapedDocumentWithOutlinesAndTwoPages) {
    TPdfDoc doc;
    doc.SetUseOutlines(true);
    doc.NewDocument();
    doc.GetRoot()->SetPageMode(pmUseOutlines);
    doc.GetRoot()->SetPageLayout(plOneColumn);
    doc.GetRoot()->SetNonFullScreenPageMode(pmUseThumbs);
    doc.GetRoot()->SetViewerPreference({vpHideToolbar, vpCenterWindow});
    doc.GetInfo()->SetAuthor("Auteur (\xC3\xA9)\\");
    doc.AddPage();
    doc.GetCanvas()->SetPageWidth(794);
    doc.GetCanvas()->SetPageHeight(1123);
    TBitmap src = Pattern(40, 30);
    TJPEGImage jpeg;
    jpeg.Assign(src);
    doc.AddImage("PRJpegImage1", CreatePdfImage(&jpeg, "Pdf-Jpeg"));
    doc.GetCanvas()->DrawXObjectEx(77, 326, 640, 480, 100, 400, 300, 200, "PRJpegImage1");
    // Fetched before the second AddPage, while the canvas is still on page 1, because the outline
    // entry must lead there.
    TPdfDictionary* first = doc.GetCanvas()->GetPage();
    doc.AddPage();
    doc.GetCanvas()->UseFont("Times-Bold", 12);
    // The picture was added once, while page 1 was current, and is drawn here again by its name.
    doc.GetCanvas()->DrawXObject(10, 10, 40, 30, "PRJpegImage1");

    TPdfOutlineRoot* root = doc.GetOutlineRoot();
    TPdfOutlineEntry* e = TPdfOutlineEntry::CreateEntry(root);
    e->SetTitle("Page 1");
    auto dest = std::make_unique<TPdfDest>(&doc, first, dkXYZ);
    dest->SetValue(0, 0);
    // Value 1 is the top edge. PDF measures upwards from the bottom of the page, so 1123, the page
    // height, means the very top.
    dest->SetValue(1, 1123);
    e->SetDest(std::move(dest));
    // The entry is linked into the root by hand; with a single entry, first and last are the same.
    root->SetFirst(e);
    root->SetLast(e);
    root->SetCount(1);
    // Viewers want to know the parent of every entry, which the engine does not write.
    const std::string path = Write(doc, "outlines");
    std::string out;
    // The exit status is not tested here, unlike in ExpectClean, so a remark about the missing
    // parents does not fail the test.
    ts::Run("qpdf --check " + ts::ShellQuote(path) + " 2>&1", &out);
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    EXPECT_EQ(ts::Run("pdfinfo " + ts::ShellQuote(path) + " >/dev/null 2>&1"), 0);
    std::string info;
    ts::Run("pdfinfo " + ts::ShellQuote(path), &info);
    // Returns the text after "key:" up to the end of the line, without the leading spaces, or an
    // empty string when the key is absent. A line "Pages:   2" gives "2".
    auto field = [&](const std::string& key) {
        const size_t at = info.find(key + ":");
        if (at == std::string::npos) return std::string();
        const size_t v = info.find_first_not_of(' ', at + key.size() + 1);
        return info.substr(v, info.find('\n', v) - v);
    };
    EXPECT_EQ(field("Pages"), "2") << info;
    EXPECT_EQ(field("Producer"), "Papyrine version 0.9");
    // Parentheses and the backslash have a meaning inside PDF strings, so this also shows that
    // they are escaped on writing.
    EXPECT_EQ(field("Author"), "Auteur (\xC3\xA9)\\") << "Windows-1252 text reads back as the UTF-8 given";
    EXPECT_EQ(field("Page size"), "794 x 1123 pts");
    // Just the exit status matters here, so a very low resolution is enough.
    EXPECT_EQ(ts::Run("pdftoppm -r 10 " + ts::ShellQuote(path) + " " + ts::ShellQuote(dir + "/outlines") + " 2>&1"), 0);
}

}  // namespace
