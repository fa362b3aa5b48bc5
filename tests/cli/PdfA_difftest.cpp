/*
 * Exports a set of pictures through the command line twice, with and without --pdfa, and compares
 * the two results. The clause checker must pass the archival PDF and object to the normal one, and
 * page readers must draw both alike to within one level per channel. The fixture owns the
 * temporary directory and the two streams that the program writes to. Pictures are made there by
 * shell tools first, since each later export reads them by absolute path.
 */
#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using namespace testing_support;

// The clause checker beside the export's tests: pikepdf and qpdf's JSON.
const std::string kChecker = std::string(IMAFOLIO_TEST_DATA) + "/../export/pdfa_check.py";
// Debian's interpreter, where python3-pikepdf is installed.
const std::string kPython = "/usr/bin/python3";

class PdfA : public ::testing::Test {
protected:
    // A skip returns from here at once, so dir is set only when the tools are present. mutool is
    // not demanded: the test leaves that reader out when it is missing.
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdftoppm", "gs", "convert", "cjpeg"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
        // pikepdf is a module, not a program, so it is looked for by importing it with the same
        // interpreter that runs the checker.
        if (testing_support::Run(kPython + " -c 'import pikepdf' 2>/dev/null") != 0)
            GTEST_SKIP() << "python3-pikepdf is needed";
        dir = MakeTempDir("pdfa");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Both streams are emptied first, so err.str() in a failure message holds this run's words
    // only.
    int Cli(std::vector<std::string> args) {
        out.str(""), err.str("");
        return RunCli(args, out, err, false);
    }
    int Sh(const std::string& command) { return testing_support::Run("cd " + ShellQuote(dir) + " && " + command); }
    // What the checker finds wrong with the file; empty when every clause holds.
    std::string Faults(const std::string& pdf) {
        std::string said;
        int rc = testing_support::Run(kPython + " " + ShellQuote(kChecker) + " " + ShellQuote(pdf) + " 2>&1", &said);
        // The exit code is added whenever the checker fails or prints anything, so a checker that
        // dies silently still gives a non-empty answer.
        return rc == 0 && said.empty() ? std::string() : said + "(exit " + std::to_string(rc) + ")";
    }

    std::string dir;
    std::ostringstream out, err;
};

// Draws page one at 36 dpi into a file beside the PDF, named after the tool, so that readers don't
// overwrite each other's pages.
RgbImage Render(const std::string& tool, const std::string& pdf) {
    const std::string ppm = pdf + "." + tool + ".ppm";
    std::string cmd;
    // pdftoppm adds ".ppm" to the name it is given, so it gets the name without it:
    // "x.pdf.pdftoppm" becomes "x.pdf.pdftoppm.ppm", which is what ppm holds.
    if (tool == "pdftoppm")
        cmd = "pdftoppm -r 36 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(pdf + ".pdftoppm");
    else if (tool == "gs")
        cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r36 -dLastPage=1 -o " + ShellQuote(ppm) + " " +
              ShellQuote(pdf);
    else
        cmd = "mutool draw -r 36 -o " + ShellQuote(ppm) + " " + ShellQuote(pdf) + " 1";
    std::string said;
    // gtest's ASSERT macros need a function returning void, so a failing reader is recorded here
    // and the read below is still tried.
    EXPECT_EQ(testing_support::Run(cmd + " 2>&1", &said), 0) << tool << ": " << said;
    return ReadPnm(ppm);
}

TEST_F(PdfA, EveryClauseHoldsAndReadersDrawTheNormalExport) {
    ASSERT_EQ(Sh("convert -size 240x160 -seed 9 plasma:fractal -blur 0x1 src.ppm && convert src.ppm -quality 90 colour.jpg &&"
                 "convert src.ppm -colorspace Gray grey.jpg && convert src.ppm -colorspace CMYK cmyk.jpg &&"
                 "cjpeg -progressive -outfile progressive.jpg src.ppm && convert src.ppm tall.png"),
              0);
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    std::vector<std::string> pictures = {"colour.jpg", "grey.jpg", "cmyk.jpg", "progressive.jpg", "tall.png"};
    // Without both profiles the test goes on with five pictures instead of seven.
    if (std::filesystem::exists(icc + "esrgb.icc") && std::filesystem::exists(icc + "ps_cmyk.icc")) {
        ASSERT_EQ(Sh("convert colour.jpg -profile " + icc + "esrgb.icc icc-rgb.jpg && convert cmyk.jpg -profile " + icc +
                     "ps_cmyk.icc icc-cmyk.jpg"),
                  0);
        pictures.insert(pictures.end(), {"icc-rgb.jpg", "icc-cmyk.jpg"});
    }
    struct Run {
        std::string name;
        std::vector<std::string> options;
    };
    // The last run's accents, ampersand, angle brackets and quotes are characters that XML or PDF
    // strings must escape or encode.
    const Run runs[] = {
        {"plain", {}},
        {"kept", {"--keep-jpeg"}},
        {"a4", {"--paper", "a4", "--keep-jpeg"}},
        {"picture", {"--paper", "picture"}},
        {"described", {"--title", "Kyōto & <Nara>", "--author", "Zoé \"Z\"", "--subject", "Été", "--keywords", "temple, été"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        std::filesystem::create_directories(Path(run.name + "/a"));
        std::filesystem::create_directories(Path(run.name + "/n"));
        std::vector<std::string> archival = {"export", "--pdfa", "--out-dir", Path(run.name + "/a")};
        std::vector<std::string> normal = {"export", "--out-dir", Path(run.name + "/n")};
        archival.insert(archival.end(), run.options.begin(), run.options.end());
        normal.insert(normal.end(), run.options.begin(), run.options.end());
        for (const auto& p : pictures) archival.push_back(Path(p)), normal.push_back(Path(p));
        ASSERT_EQ(Cli(archival), 0) << err.str();
        ASSERT_EQ(Cli(normal), 0) << err.str();
        for (const auto& p : pictures) {
            SCOPED_TRACE(p);
            // Outputs are found by stem, "colour.jpg" giving "colour.pdf", so two pictures of one
            // run must not share a stem.
            const std::string stem = std::filesystem::path(p).stem().string();
            const std::string a = Path(run.name + "/a/" + stem + ".pdf"), n = Path(run.name + "/n/" + stem + ".pdf");
            EXPECT_EQ(Faults(a), "");
            EXPECT_NE(Faults(n), "") << "the normal export is no archival file";
            // Kept as it is, uncalibrated CMYK is no archive's: see below.
            const bool keep = std::find(run.options.begin(), run.options.end(), "--keep-jpeg") != run.options.end();
            // Only the drawing is passed over, in the "kept" and "a4" runs; the clauses were
            // checked above.
            if (keep && p == "cmyk.jpg") continue;
            for (const char* tool : {"pdftoppm", "gs", "mutool"}) {
                if (std::string(tool) == "mutool" && !HaveTool("mutool")) continue;
                Diff d = Compare(Render(tool, a), Render(tool, n), 1);
                EXPECT_EQ(d.over, 0u) << tool << " at " << d.where;
            }
        }
    }
    // An archive takes CMYK only with its profile: data without one is re-encoded.
    std::ostringstream progress;
    // Called directly because Cli passes false as the last argument and uses err, while the note
    // sought here is read from progress.
    ASSERT_EQ(RunCli({"export", "--pdfa", "--keep-jpeg", "-o", Path("c.pdf"), Path("cmyk.jpg")}, out, progress, true), 0);
    EXPECT_NE(progress.str().find("(re-encoded: CMYK without a profile)"), std::string::npos) << progress.str();
    EXPECT_EQ(Faults(Path("c.pdf")), "");

    // One document of them all.
    std::vector<std::string> all = {"export", "--pdfa", "--keep-jpeg", "--one-file", "-o", Path("all.pdf")};
    // Here the pictures with and without profiles, CMYK among them, must satisfy the clauses
    // together in one file.
    for (const auto& p : pictures) all.push_back(Path(p));
    ASSERT_EQ(Cli(all), 0) << err.str();
    EXPECT_EQ(Faults(Path("all.pdf")), "");
}

}  // namespace
