#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

std::string WithoutModDate(std::string pdf) {
    size_t p = pdf.find("/ModDate (D:");
    if (p != std::string::npos) pdf.erase(p, 28);
    return pdf;
}

int PageCount(const std::string& pdf) {
    std::string info;
    testing_support::Run("pdfinfo " + ShellQuote(pdf) + " 2>&1", &info);
    size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// qpdf, poppler and Ghostscript all read the file without a word.
void ExpectEveryReaderAccepts(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(testing_support::Run("qpdf --check " + ShellQuote(pdf) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    EXPECT_EQ(testing_support::Run("pdfinfo " + ShellQuote(pdf) + " 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(out, "") << "pdfinfo: " << out;
    EXPECT_EQ(testing_support::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + ShellQuote(pdf) + " 2>&1", &out), 0);
    EXPECT_EQ(out, "") << "gs: " << out;
}

// Page `page` rendered at 72 dpi, one pixel per point.
RgbImage RenderPage(const std::string& pdf, int page) {
    std::string base = pdf + ".p" + std::to_string(page);
    EXPECT_EQ(testing_support::Run("pdftoppm -r 72 -f " + std::to_string(page) + " -l " + std::to_string(page) + " -singlefile " +
                  ShellQuote(pdf) + " " + ShellQuote(base)),
              0);
    return ReadPnm(base + ".ppm");
}

RgbImage Crop(const RgbImage& page, int left, int top, int w, int h) {
    RgbImage r{w, h, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) r.rgb.push_back(page.at(left + x, top + y, c));
    return r;
}

double MeanDifference(const RgbImage& a, const RgbImage& b) {
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdftoppm", "pdfinfo", "gs"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
        dir = MakeTempDir("batch");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // A BMP whose size and colours follow n, so every page differs.
    std::string Picture(int n) {
        int w = 40 + (n * 37) % 700, h = 30 + (n * 53) % 1000;
        TBitmap pic(w, h);
        pic.Canvas().FillRect(Rect(0, 0, w, h), RGBColor(uint8_t(n * 40), uint8_t(200 - n * 3), uint8_t(n * 90)));
        pic.Canvas().FillRect(Rect(w / 4, h / 4, w / 2, h / 2), RGBColor(uint8_t(n * 7), 20, 240));
        TMemoryStream bmp;
        pic.SaveToStream(bmp);
        std::string p = Path("pic" + std::to_string(n) + ".bmp");
        bmp.SaveToFile(p);
        return p;
    }
    int Cli(std::vector<std::string> args, bool progress = false) {
        out.str(""), err.str("");
        return RunCli(args, out, err, progress);
    }

    std::string dir;
    std::ostringstream out, err;
};

TEST_F(Batch, OneFileHoldsEachPictureAsItsOwnExportInArgumentOrder) {
    for (int count : {1, 3, 50}) {
        std::vector<std::string> args = {"export"};
        std::vector<std::string> pictures;
        for (int n = 0; n < count; ++n) pictures.push_back(Picture(n));
        args.insert(args.end(), pictures.begin(), pictures.end());
        std::string album = Path("album" + std::to_string(count) + ".pdf");
        args.insert(args.end(), {"--one-file", "-o", album, "-j", "4"});
        ASSERT_EQ(Cli(args), 0) << err.str();
        EXPECT_EQ(err.str(), "");
        ExpectEveryReaderAccepts(album);
        ASSERT_EQ(PageCount(album), count);
        // Every page as the one-page export of its picture renders it.
        ASSERT_EQ(testing_support::Run("pdftoppm -r 72 " + ShellQuote(album) + " " + ShellQuote(album + ".page")), 0);
        for (int n = 0; n < count; ++n) {
            std::string single = Path("single.pdf");
            ASSERT_EQ(Cli({"export", pictures[n], "-o", single}), 0) << err.str();
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, count >= 10 ? "-%02d.ppm" : "-%d.ppm", n + 1);
            Diff d = Compare(ReadPnm(album + ".page" + suffix), RenderPage(single, 1), 0);
            EXPECT_EQ(d.over, 0u) << count << " pages, page " << n + 1 << " at " << d.where;
        }
    }
    // A document of one page is the one-page export itself.
    ASSERT_EQ(Cli({"export", Path("pic0.bmp"), "-o", Path("one.pdf")}), 0);
    EXPECT_EQ(WithoutModDate(FileText(Path("album1.pdf"))), WithoutModDate(FileText(Path("one.pdf"))));
}

TEST_F(Batch, OneFileLeavesOutAPictureThatFails) {
    std::string a = Picture(1), c = Picture(3);
    WriteFileBytes(Path("broken.bmp"), {'B', 'M', 1, 2});
    EXPECT_EQ(Cli({"export", a, Path("broken.bmp"), c, "--one-file", "-o", Path("album.pdf")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n");
    ExpectEveryReaderAccepts(Path("album.pdf"));
    EXPECT_EQ(PageCount(Path("album.pdf")), 2);

    // With no page to write, nothing is written, and an earlier file stays.
    WriteFileBytes(Path("kept.pdf"), {'o', 'l', 'd'});
    EXPECT_EQ(Cli({"export", Path("broken.bmp"), "--one-file", "-o", Path("kept.pdf")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n" + Path("kept.pdf") +
                             ": no picture could be exported; not written\n");
    EXPECT_EQ(FileText(Path("kept.pdf")), "old");
}

TEST_F(Batch, SeveralAtATimeWriteWhatOneAtATimeWritesAndCountDone) {
    // Raster pictures and metafiles, the latter drawn through Qt.
    std::vector<std::string> pictures;
    for (int n = 0; n < 10; ++n) pictures.push_back(Picture(n));
    for (const char* f : {"wmf/shapes.wmf", "wmf/shapes.emf", "gif/animated.gif", "jpg/baseline.jpg",
                          "jpg/progressive.jpg", "jpg/cmyk.jpg"}) {
        std::string flat = f;
        std::replace(flat.begin(), flat.end(), '/', '-');
        flat.insert(flat.rfind('.'), "-" + flat.substr(flat.rfind('.') + 1));
        std::string name = Path(flat);
        std::filesystem::copy_file(DataPath(f), name);
        pictures.push_back(name);
    }
    std::filesystem::create_directory(Path("one"));
    std::filesystem::create_directory(Path("many"));
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), pictures.begin(), pictures.end());
    auto with = [&](std::vector<std::string> more) {
        auto a = args;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    ASSERT_EQ(Cli(with({"-j", "1", "--out-dir", Path("one")})), 0) << err.str();
    ASSERT_EQ(Cli(with({"-j", "6", "--out-dir", Path("many")}), true), 0) << err.str();
    for (const auto& p : pictures) {
        std::string name = std::filesystem::path(p).stem().string() + ".pdf";
        EXPECT_EQ(WithoutModDate(FileText(Path("one/" + name))), WithoutModDate(FileText(Path("many/" + name))))
            << name;
    }
    // The progress line counts the pictures done, each count once, with the
    // rate and the time left, and is cleared at the end.
    std::string progress = err.str();
    const size_t total = pictures.size();
    for (size_t k = 1; k <= total; ++k) {
        std::string count = "\r\x1b[K" + std::to_string(k) + " / " + std::to_string(total) + " · ";
        size_t at = progress.find(count);
        EXPECT_NE(at, std::string::npos) << count;
        EXPECT_EQ(progress.find(count, at + 1), std::string::npos) << count;
    }
    EXPECT_EQ(progress.substr(progress.size() - 4), "\r\x1b[K");
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 0) << progress;
}

// JPEG files made by other programs: ImageMagick for colour, grey and
// CMYK (Adobe, inverted), libjpeg's cjpeg for a progressive one.
TEST_F(Batch, KeepJpegEmbedsBaselineDataAsItIsAndReEncodesTheRest) {
    if (!HaveTool("convert") || !HaveTool("cjpeg")) GTEST_SKIP() << "ImageMagick and cjpeg are needed";
    ASSERT_EQ(testing_support::Run("convert -size 200x150 plasma:fractal -seed 4 -blur 0x1 " + ShellQuote(Path("src.ppm"))), 0);
    struct Case {
        const char* name;
        const char* make;  // from src.ppm
        bool asIs;
        const char* colourSpace;
        bool decode;
        double meanTol;  // against ImageMagick's decode of the file, 0..255
    };
    const Case cases[] = {
        {"colour.jpg", "convert src.ppm -quality 90 colour.jpg", true, "/DeviceRGB", false, 4},
        {"grey.jpg", "convert src.ppm -colorspace Gray -quality 90 grey.jpg", true, "/DeviceGray", false, 4},
        {"cmyk.jpg", "convert src.ppm -colorspace CMYK -quality 90 cmyk.jpg", true, "/DeviceCMYK", true, 16},
        {"cjpeg.jpg", "cjpeg -quality 85 -outfile cjpeg.jpg src.ppm", true, "/DeviceRGB", false, 4},
        {"progressive.jpg", "cjpeg -progressive -quality 85 -outfile progressive.jpg src.ppm", false, "/DeviceRGB",
         false, 6},
    };
    std::filesystem::create_directory(Path("out"));
    std::vector<std::string> args = {"export", "--keep-jpeg", "--out-dir", Path("out"), "-j", "1"};
    for (const auto& c : cases) {
        ASSERT_EQ(testing_support::Run("cd " + ShellQuote(dir) + " && " + c.make), 0) << c.name;
        args.push_back(Path(c.name));
    }
    args.push_back(Picture(2));  // not JPEG at all
    ASSERT_EQ(Cli(args, true), 0) << err.str();
    EXPECT_NE(err.str().find("[5/6] " + Path("progressive.jpg") + " (re-encoded: progressive JPEG)\n"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("[6/6] " + Path("pic2.bmp") + " (re-encoded: not a JPEG file)\n"), std::string::npos)
        << err.str();
    for (const auto& c : cases) {
        std::string pdfPath = Path("out/" + std::filesystem::path(c.name).stem().string() + ".pdf");
        ExpectEveryReaderAccepts(pdfPath);
        std::string pdf = FileText(pdfPath);
        std::string jpeg = FileText(Path(c.name));
        EXPECT_EQ(pdf.find("stream\r\n" + jpeg + "\nendstream") != std::string::npos, c.asIs) << c.name;
        EXPECT_NE(pdf.find("/ColorSpace " + std::string(c.colourSpace) + "\r\n"), std::string::npos) << c.name;
        EXPECT_EQ(pdf.find("/Decode [1 0 1 0 1 0 1 0 ]") != std::string::npos, c.decode) << c.name;
        EXPECT_NE(pdf.find("200 0 0 150 297 491 cm"), std::string::npos) << c.name;
        RgbImage want = DecodeWithImageMagick(Path(c.name), "-colorspace sRGB");
        RgbImage got = Crop(RenderPage(pdfPath, 1), 297, 1123 - 491 - 150, 200, 150);
        EXPECT_LE(MeanDifference(got, want), c.meanTol) << c.name;
    }

    // One document of them all, in order.
    std::vector<std::string> all = {"export", "--keep-jpeg", "--one-file", "-o", Path("all.pdf")};
    for (const auto& c : cases) all.push_back(Path(c.name));
    ASSERT_EQ(Cli(all), 0) << err.str();
    ExpectEveryReaderAccepts(Path("all.pdf"));
    EXPECT_EQ(PageCount(Path("all.pdf")), 5);
    std::string album = FileText(Path("all.pdf"));
    EXPECT_NE(album.find("stream\r\n" + FileText(Path("cmyk.jpg")) + "\nendstream"), std::string::npos);
}

}  // namespace
