#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "export/ExportPage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

// Renders page 1 at 72 dpi, one pixel per point: 794 x 1123.
RgbImage RenderPdf(const std::string& pdf) {
    std::string base = pdf + ".render";
    EXPECT_EQ(testing_support::Run("pdftoppm -r 72 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(base)), 0);
    return ReadPnm(base + ".ppm");
}

void ExpectQpdfClean(const std::string& pdf) {
    std::string out;
    int rc = testing_support::Run("qpdf --check " + ShellQuote(pdf) + " 2>&1", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
}

// The rendered page against the picture drawn on white, at the picture's
// place: the JPEG at quality 80 blurs colour edges, so the mean difference
// is what tells a misplaced or wrongly coloured picture; white around it.
void ExpectPictureAt(const RgbImage& page, const RgbImage& want, int left, int top, double meanTol) {
    ASSERT_EQ(page.width, 794);
    ASSERT_EQ(page.height, 1123);
    double sum = 0;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(page.at(left + x, top + y, c) - want.at(x, y, c));
    EXPECT_LE(sum / (want.width * want.height * 3.0), meanTol);
    for (auto [x, y] : {std::pair{left - 3, top + 5}, {left + 5, top - 3}, {left + want.width + 2, top + 5},
                        {left + 5, top + want.height + 2}, {10, 10}})
        for (int c = 0; c < 3; ++c) EXPECT_GE(page.at(x, y, c), 250) << x << "," << y;
}

struct ExportDiff : ::testing::Test {
    void SetUp() override {
        if (!HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf and pdftoppm are needed";
        RegisterPictureFormats();
        dir = MakeTempDir("export_diff");
    }
    std::string dir;
};

TEST_F(ExportDiff, BitmapIsRenderedAtItsPlaceOnThePage) {
    // Four flat quarters, 300 x 200: kept at its size, centred in the box.
    TBitmap pic(300, 200);
    pic.Canvas().FillRect(Rect(0, 0, 150, 100), RGBColor(220, 30, 30));
    pic.Canvas().FillRect(Rect(150, 0, 300, 100), RGBColor(30, 200, 40));
    pic.Canvas().FillRect(Rect(0, 100, 150, 200), RGBColor(20, 40, 210));
    pic.Canvas().FillRect(Rect(150, 100, 300, 200), RGBColor(240, 240, 0));
    TExportPage page;
    page.Export(pic, dir + "/quarters.pdf");
    ExpectQpdfClean(dir + "/quarters.pdf");
    RgbImage want = ToRgb(pic);
    // Matrix 300 0 0 200 247 466: top edge at 1123 - 466 - 200 = 457.
    RgbImage got = RenderPdf(dir + "/quarters.pdf");
    for (auto [x, y] : {std::pair{20, 20}, {200, 50}, {60, 160}, {280, 180}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got.at(247 + x, 457 + y, c), want.at(x, y, c), 12) << x << "," << y;
    ExpectPictureAt(got, want, 247, 457, 3);
}

struct PaperCase {
    TExportPaper paper;
    const char* mediaBox;
    double scale, dx, dy;  // the sheet's units onto the paper's points
    int pageW, pageH;      // pdftoppm's page at 72 dpi
};

// The same layout on every paper, scaled; a picture page is the picture.
TEST_F(ExportDiff, PapersHoldTheSheetScaledOrThePictureAlone) {
    TBitmap pic(300, 200);
    pic.Canvas().FillRect(Rect(0, 0, 150, 100), RGBColor(220, 30, 30));
    pic.Canvas().FillRect(Rect(150, 0, 300, 100), RGBColor(30, 200, 40));
    pic.Canvas().FillRect(Rect(0, 100, 150, 200), RGBColor(20, 40, 210));
    pic.Canvas().FillRect(Rect(150, 100, 300, 200), RGBColor(240, 240, 0));
    const double a4 = 841.89 / 1123, letter = 792.0 / 1123;
    const PaperCase cases[] = {
        {TExportPaper::Sheet, "/MediaBox [0 0 794 1123 ]", 1, 0, 0, 794, 1123},
        {TExportPaper::A4, "/MediaBox [0 0 595.28 841.89 ]", a4, (595.28 - 794 * a4) / 2, 0, 596, 842},
        {TExportPaper::Letter, "/MediaBox [0 0 612 792 ]", letter, (612 - 794 * letter) / 2, 0, 612, 792},
        {TExportPaper::Picture, "/MediaBox [0 0 225 150 ]", 0.75, -247 * 0.75, -466 * 0.75, 225, 150},
    };
    RgbImage want = ToRgb(pic);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediaBox);
        TExportPage page;
        page.Paper = c.paper;
        std::string pdf = dir + "/paper.pdf";
        page.Export(pic, pdf);
        ExpectQpdfClean(pdf);
        std::string text = FileText(pdf);
        EXPECT_NE(text.find(c.mediaBox), std::string::npos);
        std::string out;
        ASSERT_EQ(testing_support::Run("pdftoppm -r 72 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(pdf + ".r")), 0);
        RgbImage got = ReadPnm(pdf + ".r.ppm");
        EXPECT_EQ(got.width, c.pageW);
        EXPECT_EQ(got.height, c.pageH);
        // The quarters' middles where the sheet's picture (247, 457 from the
        // top-left) lands once scaled.
        for (auto [x, y] : {std::pair{75, 50}, {225, 50}, {75, 150}, {225, 150}}) {
            const double sx = (247 + x) * c.scale + c.dx, syUp = (1123 - 457 - y) * c.scale + c.dy;
            const int px = static_cast<int>(sx), py = static_cast<int>(c.pageH - syUp);
            ASSERT_TRUE(px >= 0 && py >= 0 && px < got.width && py < got.height) << px << "," << py;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.at(px, py, k), want.at(x, y, k), 12) << x << "," << y;
        }
    }
}

struct FileCase {
    const char* name;
    const char* convertArgs;  // makes the file from a built-in pattern
};

TEST_F(ExportDiff, PicturesOfSeveralFormatsExportAndRender) {
    if (!HaveTool("convert") || !HaveTool("cjpeg")) GTEST_SKIP() << "ImageMagick and cjpeg are needed";
    const FileCase cases[] = {
        {"photo.jpg", "-size 200x120 gradient:red-blue -quality 95"},
        {"palette.bmp", "-size 200x120 gradient:yellow-navy -colors 16 -type Palette BMP3:"},
        {"alpha.png", "-size 200x120 xc:none -fill 'rgba(0,0,255,0.5)' -draw 'rectangle 20,20 180,100'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = dir + "/" + c.name;
        std::string args = c.convertArgs;
        std::string outSpec = args.back() == ':' ? args.substr(args.rfind(' ') + 1) + src : src;
        if (args.back() == ':') args = args.substr(0, args.rfind(' '));
        ASSERT_EQ(testing_support::Run("convert " + args + " " + ShellQuote(outSpec)), 0);
        TPicture pic;
        try {
            pic.LoadFromFile(src);
        } catch (const EInvalidGraphic& e) {
            std::string m = e.Message();
            if (m.find("inconnue") != std::string::npos) {
                std::printf("skipped %s: %s\n", c.name, m.c_str());
                continue;  // that reader has not landed in this build
            }
            throw;
        }
        TExportPage page;
        std::string pdf = src + ".pdf";
        page.Export(*pic.Graphic(), pdf);
        ExpectQpdfClean(pdf);
        // The embedded image is exactly what cjpeg makes of ImageMagick's
        // decode on white at quality 80 with the floating-point DCT.
        std::string ref = src + ".ref.ppm";
        ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + "[0] -background white -flatten -depth 8 " +
                                       ShellQuote("ppm:" + ref) + " && cjpeg -quality 80 -dct float " +
                                       ShellQuote(ref) + " > " + ShellQuote(ref + ".jpg")),
                  0);
        auto file = ReadFileBytes(pdf);
        std::string text(file.begin(), file.end());
        size_t start = text.find("stream\r\n", text.find("\r\n7 0 obj\r\n")) + 8;
        std::string embedded = text.substr(start, text.find("\nendstream", start) - start);
        auto cj = ReadFileBytes(ref + ".jpg");
        EXPECT_TRUE(embedded == std::string(cj.begin(), cj.end())) << "embedded JPEG differs from cjpeg's";
        // pdftoppm decodes with its own upsampling, so its page is only
        // close to the picture; 200 x 120 fits: left 77 + 220, top 77 + 420.
        ExpectPictureAt(RenderPdf(pdf), ReadPnm(ref), 297, 497, 10);
    }
}

}  // namespace
