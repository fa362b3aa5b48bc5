/*
 * Exports pictures to PDF through RunCli and judges the files with outside programs: qpdf, the
 * poppler tools and Ghostscript. A document of many pages is rendered and compared page by page
 * with the separate export of each picture, a picture that cannot be read must drop out without
 * spoiling the rest, and a run with several jobs must write the same bytes as a run with one,
 * dates aside. The tests are skipped when one of the tools is not installed. The fixture's streams
 * hold the output of the latest run, as they are emptied before it.
 */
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

// The file without the times it was made and written at.
std::string WithoutDates(std::string pdf) {
    // For each key, the first entry is cut from its slash through the closing parenthesis, so two
    // files made at different moments can be compared as text.
    for (const char* key : {"/ModDate (D:", "/CreationDate (D:"}) {
        size_t p = pdf.find(key);
        if (p != std::string::npos) pdf.erase(p, pdf.find(')', p) + 1 - p);
    }
    return pdf;
}

int PageCount(const std::string& pdf) {
    std::string info;
    testing_support::Run("pdfinfo " + ShellQuote(pdf) + " 2>&1", &info);
    size_t at = info.find("Pages:");
    // The 6 skips "Pages:", and stoi passes over the blanks before the number. The -1 makes the
    // caller's comparison fail when pdfinfo printed no page count.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// qpdf, poppler and Ghostscript all read the file without a word.
void ExpectEveryReaderAccepts(const std::string& pdf) {
    std::string out;
    EXPECT_EQ(testing_support::Run("qpdf --check " + ShellQuote(pdf) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    // The order of the redirections matters: errors first go where the normal output went, then
    // the normal output is thrown away. The other way round, both would be lost and the check
    // would pass on anything.
    EXPECT_EQ(testing_support::Run("pdfinfo " + ShellQuote(pdf) + " 2>&1 >/dev/null", &out), 0);
    EXPECT_EQ(out, "") << "pdfinfo: " << out;
    // The nullpage device interprets the pages without producing an image, and -q silences the
    // banner, so whatever is printed is a complaint.
    EXPECT_EQ(testing_support::Run("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " + ShellQuote(pdf) + " 2>&1", &out), 0);
    EXPECT_EQ(out, "") << "gs: " << out;
}

// Page `page` rendered at 72 dpi, one pixel per point.
RgbImage RenderPage(const std::string& pdf, int page) {
    // With -singlefile, pdftoppm adds no page number of its own, which is why the name read back
    // is just this base plus ".ppm".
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
        // A skip here returns before the folder is made, and the test body does not run.
        for (const char* tool : {"qpdf", "pdftoppm", "pdfinfo", "gs"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
        dir = MakeTempDir("batch");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // A BMP whose size and colours follow n, so every page differs.
    std::string Picture(int n) {
        // The remainders keep the width in 40 to 739 and the height in 30 to 1029, so a picture is
        // never empty. Picture 1 is 77 by 83. Widths do not repeat before n reaches 700, so
        // swapped pages show up by size alone.
        int w = 40 + (n * 37) % 700, h = 30 + (n * 53) % 1000;
        TBitmap pic(w, h);
        pic.Canvas().FillRect(Rect(0, 0, w, h), RGBColor(uint8_t(n * 40), uint8_t(200 - n * 3), uint8_t(n * 90)));
        pic.Canvas().FillRect(Rect(w / 4, h / 4, w / 2, h / 2), RGBColor(uint8_t(n * 7), 20, 240));
        TMemoryStream bmp;
        pic.SaveToStream(bmp);
        // The name depends on n alone, so asking for the same n again rewrites the same file with
        // the same picture.
        std::string p = Path("pic" + std::to_string(n) + ".bmp");
        bmp.SaveToFile(p);
        return p;
    }
    // Progress is off by default because its text goes to `err`, which most tests compare exactly.
    int Cli(std::vector<std::string> args, bool progress = false) {
        out.str(""), err.str("");
        return RunCli(args, out, err, progress);
    }

    std::string dir;
    std::ostringstream out, err;
};

TEST_F(Batch, OneFileHoldsEachPictureAsItsOwnExportInArgumentOrder) {
    // 50 pages bring in two-digit page numbers, and 1 page is the case compared object by object
    // further down.
    for (int count : {1, 3, 50}) {
        std::vector<std::string> args = {"export"};
        std::vector<std::string> pictures;
        for (int n = 0; n < count; ++n) pictures.push_back(Picture(n));
        args.insert(args.end(), pictures.begin(), pictures.end());
        std::string album = Path("album" + std::to_string(count) + ".pdf");
        // With four jobs the pictures may finish in any order, yet the pages must follow the
        // arguments.
        args.insert(args.end(), {"--one-file", "-o", album, "-j", "4"});
        ASSERT_EQ(Cli(args), 0) << err.str();
        EXPECT_EQ(err.str(), "");
        ExpectEveryReaderAccepts(album);
        ASSERT_EQ(PageCount(album), count);
        // Every page as the one-page export of its picture renders it.
        ASSERT_EQ(testing_support::Run("pdftoppm -r 72 " + ShellQuote(album) + " " + ShellQuote(album + ".page")), 0);
        for (int n = 0; n < count; ++n) {
            // One name serves all pages; the file is rendered before the next turn overwrites it.
            std::string single = Path("single.pdf");
            ASSERT_EQ(Cli({"export", pictures[n], "-o", single}), 0) << err.str();
            char suffix[16];
            // pdftoppm pads page numbers to the width of the last one: page 7 of 50 ends in
            // "-07.ppm", page 3 of 3 in "-3.ppm". Counts of 100 or more would need a third digit.
            std::snprintf(suffix, sizeof suffix, count >= 10 ? "-%02d.ppm" : "-%d.ppm", n + 1);
            Diff d = Compare(ReadPnm(album + ".page" + suffix), RenderPage(single, 1), 0);
            EXPECT_EQ(d.over, 0u) << count << " pages, page " << n + 1 << " at " << d.where;
        }
    }
    // A document of one page holds the one-page export's objects; its
    // picture was written first, as the page was added, so qpdf lays both
    // out in one order to compare them.
    ASSERT_EQ(Cli({"export", Path("pic0.bmp"), "-o", Path("one.pdf"), "--title", "album1"}), 0);
    // The QDF form spells the objects out uncompressed and in a regular order, and --static-id
    // replaces the file identifier, which would otherwise differ between the two.
    for (const char* f : {"album1", "one"})
        ASSERT_EQ(testing_support::Run("qpdf --qdf --static-id --object-streams=disable " + ShellQuote(Path(std::string(f) + ".pdf")) +
                                       " " + ShellQuote(Path(std::string(f) + ".qdf"))),
                  0);
    EXPECT_EQ(WithoutDates(FileText(Path("album1.qdf"))), WithoutDates(FileText(Path("one.qdf"))));
    const std::string album = FileText(Path("album1.pdf"));
    // This looks at the file as written, since qpdf's reordering hides the order in the comparison
    // above. The line break before the number keeps "7 0 obj" from matching inside "17 0 obj".
    EXPECT_LT(album.find("\r\n7 0 obj\r\n"), album.find("\r\n1 0 obj\r\n")) << "the picture is written first";
}

TEST_F(Batch, OneFileLeavesOutAPictureThatFails) {
    std::string a = Picture(1), c = Picture(3);
    // The right signature but far too short for a header, so reading it fails.
    WriteFileBytes(Path("broken.bmp"), {'B', 'M', 1, 2});
    EXPECT_EQ(Cli({"export", a, Path("broken.bmp"), c, "--one-file", "-o", Path("album.pdf")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n");
    ExpectEveryReaderAccepts(Path("album.pdf"));
    // The exit code reports the failure, but the two good pictures still get their pages.
    EXPECT_EQ(PageCount(Path("album.pdf")), 2);

    // With no page to write, nothing is written, and an earlier file stays.
    WriteFileBytes(Path("kept.pdf"), {'o', 'l', 'd'});
    EXPECT_EQ(Cli({"export", Path("broken.bmp"), "--one-file", "-o", Path("kept.pdf")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n" + Path("kept.pdf") +
                             ": no picture could be exported; not written\n");
    // The old content would be gone if the output were opened for writing before a first page was
    // certain.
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
        // Folder and extension go into the name because a PDF is named after the picture without
        // its extension: shapes.wmf and shapes.emf would both write shapes.pdf. They become
        // wmf-shapes-wmf.wmf and wmf-shapes-emf.emf.
        flat.insert(flat.rfind('.'), "-" + flat.substr(flat.rfind('.') + 1));
        std::string name = Path(flat);
        std::filesystem::copy_file(DataPath(f), name);
        pictures.push_back(name);
    }
    std::filesystem::create_directory(Path("one"));
    std::filesystem::create_directory(Path("many"));
    std::vector<std::string> args = {"export"};
    args.insert(args.end(), pictures.begin(), pictures.end());
    // Works on a copy of `args`, so the options of one run do not leak into the next.
    auto with = [&](std::vector<std::string> more) {
        auto a = args;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    ASSERT_EQ(Cli(with({"-j", "1", "--out-dir", Path("one")})), 0) << err.str();
    // Progress is turned on for this run alone, and `err` is read below before another run empties
    // it.
    ASSERT_EQ(Cli(with({"-j", "6", "--out-dir", Path("many")}), true), 0) << err.str();
    for (const auto& p : pictures) {
        std::string name = std::filesystem::path(p).stem().string() + ".pdf";
        EXPECT_EQ(WithoutDates(FileText(Path("one/" + name))), WithoutDates(FileText(Path("many/" + name))))
            << name;
    }
    // The progress line counts the pictures done, each count once, and is
    // cleared at the end.
    std::string progress = err.str();
    const size_t total = pictures.size();
    for (size_t k = 1; k <= total; ++k) {
        // The opening bracket keeps "[1/16] " from being found inside "[11/16] ", so a second
        // match really is a repeated count.
        std::string count = "[" + std::to_string(k) + "/" + std::to_string(total) + "] ";
        size_t at = progress.find(count);
        EXPECT_NE(at, std::string::npos) << count;
        EXPECT_EQ(progress.find(count, at + 1), std::string::npos) << count;
    }
    // These four bytes return to the start of the line and erase it to its end.
    EXPECT_EQ(progress.substr(progress.size() - 4), "\r\x1b[K");
    // The line is redrawn in place, so a newline would leave stale counts on the screen.
    EXPECT_EQ(std::count(progress.begin(), progress.end(), '\n'), 0) << progress;
}

}  // namespace
