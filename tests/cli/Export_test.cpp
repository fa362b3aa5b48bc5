/*
 * Exports pictures to one-page PDF files, through TExportPage directly and through RunCli, and
 * checks the result by reading the written bytes back as text. Exact strings, object numbers and
 * cross-reference offsets are compared, so a change in the writer's spacing or object order shows
 * up here. The failure tests look at the target folder afterwards: the earlier file must survive
 * and no extra file may remain. The last tests compare exporting a picture from its own pixels
 * with exporting a drawn copy of it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "cli/ExportPage.h"
#include "cli/RasterCopy.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::string FileText(const std::string& path) {
    auto b = ReadFileBytes(path);
    return {b.begin(), b.end()};
}

// The bytes between "stream\r\n" and "\nendstream" of object n.
std::string StreamOf(const std::string& pdf, int n) {
    // The leading line break keeps a search for object 5 from stopping inside "15 0 obj". Object n
    // has to exist and own a stream: the next search simply runs forward from here and would
    // otherwise pick up text from elsewhere.
    size_t obj = pdf.find("\r\n" + std::to_string(n) + " 0 obj\r\n");
    // 8 is the length of "stream\r\n", so start lands on the first data byte.
    size_t start = pdf.find("stream\r\n", obj) + 8;
    size_t end = pdf.find("\nendstream", start);
    return pdf.substr(start, end - start);
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets callers compare against a fixed list.
    // Subfolders are listed too, but not entered.
    std::sort(names.begin(), names.end());
    return names;
}

struct ProposalCase {
    const char* entry;
    TSaveProposal want;
};

TEST(ProposeSavePath, FolderAndNameWithThePdfExtension) {
    // Only the last extension is replaced, so archive.tar.gz gives archive.tar.pdf. A name without
    // one gains .pdf, a file in the root keeps "/" as its folder, and a bare name has an empty
    // folder.
    const ProposalCase cases[] = {
        {"/photos/vacances.jpg", {"/photos", "vacances.pdf"}},
        {"/photos/archive.tar.gz", {"/photos", "archive.tar.pdf"}},
        {"/photos/README", {"/photos", "README.pdf"}},
        {"/top.png", {"/", "top.pdf"}},
        {"local.bmp", {"", "local.pdf"}},
        {"", {"", ".pdf"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProposeSavePath(c.entry), c.want) << c.entry;
}

// A picture size in pixels and the matrix line expected for it: drawn width, two zeros, drawn
// height, then the left and bottom edges measured from the page's lower left corner.
struct MatrixCase {
    int w, h;
    const char* line;
};

TEST(ExportPage, PicturesArePlacedFittedAndCentredInTheBox) {
    // The box is 640 x 960, its top left at 77, 77 on a page 1123 high. 4000 x 3000 shrinks to 640
    // x 480, leaving 240 above, so the bottom edge is 1123 - 77 - 240 - 480 = 326. 300 x 200 is
    // not enlarged, only centred: 77 + 170 = 247. The odd sizes pin the rounding: 1001 / 2 = 500.5
    // gives 500, while 961 * 640 / 641 = 959.5008 gives 960, so neither plain truncation nor
    // rounding halves up would pass.
    const MatrixCase cases[] = {
        {4000, 3000, "640 0 0 480 77 326 cm"}, {3000, 4000, "640 0 0 853 77 140 cm"},
        {1000, 3000, "320 0 0 960 237 86 cm"}, {300, 200, "300 0 0 200 247 466 cm"},
        {1280, 1001, "640 0 0 500 77 316 cm"}, {640, 960, "640 0 0 960 77 86 cm"},
        {641, 961, "640 0 0 960 77 86 cm"},
    };
    std::string dir = MakeTempDir("export_matrix");
    // One page serves all the cases, so a position left over from the previous picture would show
    // in the next matrix.
    TExportPage page;
    for (const auto& c : cases) {
        TBitmap pic(c.w, c.h);
        std::string path = dir + "/m.pdf";
        page.Export(pic, path);
        // Object 5 holds the page's drawing commands.
        EXPECT_EQ(StreamOf(FileText(path), 5),
                  std::string("/F0 10 Tf\nq\n") + c.line + "\n/PRJpegImage1 Do\nQ\n")
            << c.w << " x " << c.h;
    }
}

TEST(ExportPage, ComponentsCarryTheirSettings) {
    TExportPage page;
    EXPECT_EQ(page.PRLayoutPanel1.BoundsRect(), Rect(33, 33, 761, 1102));
    // The image sits inside the panel, so its place on the page is the sum of both corners, 33 +
    // 44 = 77, and its size is 640 x 960.
    EXPECT_EQ(page.PRJpegImage1.BoundsRect(), Rect(44, 44, 684, 1004));
    EXPECT_EQ(page.PReport1.Author(), "Orvandel");
    EXPECT_EQ(page.PReport1.Creator(), "JpegImageExample");
    EXPECT_EQ(DateTimeToPdf(page.PReport1.CreationDate()), (TPdfDateTime{2001, 7, 13, 12, 34, 51}));
}

TEST(ExportPage, FileHasTheSevenObjectsInOrderWithTheirOffsets) {
    std::string dir = MakeTempDir("export_layout");
    TExportPage page;
    // A fixed clock makes the modification date predictable; the creation date is a setting of the
    // component and does not follow the clock.
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    TBitmap pic(30, 20);
    pic.Canvas().FillRect(Rect(0, 0, 30, 20), RGBColor(200, 10, 10));
    page.Export(pic, dir + "/out.pdf");
    std::string pdf = FileText(dir + "/out.pdf");
    ASSERT_EQ(pdf.rfind("%PDF-1.2 \r\n", 0), 0u);

    // The search runs from the end because the compressed image data before the table may hold any
    // bytes.
    size_t xref = pdf.rfind("\r\nxref\r\n");
    ASSERT_NE(xref, std::string::npos);
    size_t startxref = pdf.rfind("startxref\r\n");
    // 11 skips "startxref\r\n". The recorded offset must point at the word xref itself, hence 2
    // past the line break that was matched.
    EXPECT_EQ(std::stoul(pdf.substr(startxref + 11)), xref + 2);
    std::string table = pdf.substr(xref + 8);
    EXPECT_EQ(table.rfind("0 8\r\n0000000000 65535 f\r\n", 0), 0u) << table.substr(0, 40);
    size_t previous = 0;
    for (int n = 1; n <= 7; ++n) {
        // Each entry is exactly 20 bytes and "0 8\r\n" takes 5, with entry 0 being the free one.
        // Object 1 is therefore read at 25 and object 7 at 145.
        std::string entry = table.substr(5 + 20 * n, 20);
        size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(entry.substr(10), " 00000 n\r\n") << n;
        EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0)
            << "object " << n << " at " << offset;
        // Strictly growing offsets prove that the objects are stored in number order.
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    EXPECT_NE(pdf.find("/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n/PageLayout /SinglePage\r\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/Producer (Papyrine version 0.9)\r\n/Author (Orvandel)\r\n"
                       "/CreationDate (D:20010713123451)\r\n/Creator (JpegImageExample)\r\n/Keywords ()\r\n"
                       "/Subject ()\r\n/Title ()\r\n/ModDate (D:20240229235958)\r\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 794 1123 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/PRJpegImage1 7 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/F0 6 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 30\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Height 20\r\n"), std::string::npos);
    std::string jpeg = StreamOf(pdf, 7);
    ASSERT_GE(jpeg.size(), 4u);
    // Object 7 must be a complete JPEG, from its start marker FF D8 to its end marker FF D9, with
    // no stray bytes around it.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.pdf"}) << "no temporary file is left";
}

TEST(ExportPage, UnwritableTargetGivesTheMessageAndKeepsTheOldFile) {
    std::string dir = MakeTempDir("export_fail");
    TExportPage page;
    TBitmap pic(8, 8);
    std::string missing = dir + "/no/such/folder/x.pdf";
    try {
        page.Export(pic, missing);
        FAIL() << "exported into a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + missing);
    }

    // A target that cannot be replaced (a folder of that name) and one in a
    // read-only folder both leave what was there untouched.
    std::string blocked = dir + "/blocked.pdf";
    std::filesystem::create_directory(blocked);
    EXPECT_THROW(page.Export(pic, blocked), Exception);
    EXPECT_TRUE(std::filesystem::is_directory(blocked));

    std::string ro = dir + "/ro";
    std::filesystem::create_directory(ro);
    WriteFileBytes(ro + "/old.pdf", {'o', 'l', 'd'});
    // Without write permission no file can be created or replaced in the folder, though it can
    // still be listed and read.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // A privileged user is not stopped by folder permissions. The export then succeeds and
    // overwrites old.pdf, so the checks below would be meaningless and the test is skipped.
    bool refused = false;
    try {
        page.Export(pic, ro + "/old.pdf");
    } catch (const Exception& e) {
        refused = true;
        EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + ro + "/old.pdf");
    }
    // Permissions come back before the skip, which leaves the function, and before the final
    // export, which needs to write here.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
    if (!refused) GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(FileText(ro + "/old.pdf"), "old");
    EXPECT_EQ(FilesIn(ro), std::vector<std::string>{"old.pdf"});
    // Also shows that the missing folders were not created and that the blocked export left
    // nothing beside its target.
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"blocked.pdf", "ro"}));

    // The page works again after a failure, and replaces an existing file.
    page.Export(pic, ro + "/old.pdf");
    EXPECT_EQ(FileText(ro + "/old.pdf").rfind("%PDF-1.2", 0), 0u);
}

// A write that fails half way (the file size limit stands in for a full
// disk, and holds for every user) leaves the earlier file and no temporary.
TEST(ExportPage, WriteFailingHalfWayKeepsTheOldFileAndLeavesNoTemporary) {
    std::string dir = MakeTempDir("export_full");
    std::string target = dir + "/old.pdf";
    WriteFileBytes(target, {'o', 'l', 'd'});
    // The size limit is set in a child process, so the test runner can still write its own files.
    // The child reports only through its exit status.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal kills a process that exceeds the limit; ignored, the write
        // returns an error that the export can handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &lim);
        TExportPage page;
        TBitmap pic(300, 300);
        // A busy pattern compresses badly, which keeps the output above 2000 bytes. A plain
        // picture might fit under the limit, and the export would then succeed.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) pic.SetPixelColor(x, y, RGBColor(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y)));
        try {
            page.Export(pic, target);
        } catch (const EStreamError&) {
            // _exit skips exit handlers and buffered output inherited from the parent, so the
            // child does not act as a second test runner.
            _exit(0);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Reading the exit code is only meaningful if the child ended by itself and not through a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the export did not fail, 2: not a stream error";
    EXPECT_EQ(FileText(target), "old");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.pdf"});
}

TEST(CliExport, WritesBesideThePictureReportsFailuresAndGoesOn) {
    std::string dir = MakeTempDir("cli_export");
    TBitmap pic(12, 9);
    TMemoryStream bmp;
    pic.SaveToStream(bmp);
    bmp.SaveToFile(dir + "/a.bmp");
    bmp.SaveToFile(dir + "/b.bmp");
    // Starts like a bitmap but ends after four bytes, so the failure comes from reading it. Placed
    // between two good pictures, it shows that the run continues past an error.
    WriteFileBytes(dir + "/broken.bmp", {'B', 'M', 1, 2});
    std::ostringstream out, err;
    int rc = RunCli({"export", dir + "/a.bmp", dir + "/broken.bmp", dir + "/b.bmp"}, out, err);
    // A single failed picture makes the whole run return 1, even though the others were written.
    EXPECT_EQ(rc, 1);
    std::string report = err.str();
    EXPECT_EQ(report.rfind(dir + "/broken.bmp: ", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/b.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/broken.pdf"));

    std::filesystem::create_directory(dir + "/out");
    std::ostringstream err2;
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", "--out-dir", dir + "/out"}, out, err2), 0) << err2.str();
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/a.pdf"));
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", "-o", dir + "/named.pdf"}, out, err2), 0) << err2.str();
    EXPECT_TRUE(std::filesystem::exists(dir + "/named.pdf"));
    // One output name cannot serve two pictures without joining them, so this counts as wrong
    // usage, status 2, as does giving no picture at all.
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", dir + "/b.bmp", "-o", dir + "/x.pdf"}, out, err2), 2);
    EXPECT_EQ(RunCli({"export"}, out, err2), 2);

    // Apart from the time of saving, the file is the one the window writes.
    TExportPage page;
    page.Export(pic, dir + "/window.pdf");
    auto strip = [](std::string s) {
        size_t p = s.find("/ModDate (D:");
        // 28 covers the 12 characters of the key and opening, 14 digits, the closing bracket and
        // the carriage return. Dates have a fixed length, so the offsets in both files still
        // agree.
        return s.erase(p, 28);
    };
    EXPECT_EQ(strip(FileText(dir + "/window.pdf")), strip(FileText(dir + "/named.pdf")));
}

}  // namespace

namespace {

// Shows another picture only by drawing it, so that the export has to make
// its raster copy: what every export did before pictures could be
// compressed from their own pixels.
class TDrawnOnly : public TGraphicKind<TDrawnOnly> {
public:
    explicit TDrawnOnly(const TGraphic* inner = nullptr) : inner_(inner) {}
    const char* ClassName() const override { return "TDrawnOnly"; }
    int Width() const override { return inner_->Width(); }
    int Height() const override { return inner_->Height(); }
    bool Transparent() const override { return inner_->Transparent(); }
    void Draw(TCanvas& c, const TRect& r) const override { inner_->Draw(c, r); }
    void LoadFromStream(TStream&) override {}

private:
    // Borrowed, not owned: the wrapped picture must outlive this object and be set before its size
    // is asked for or it is drawn.
    const TGraphic* inner_;
};

// Every fixture picture gives the same PDF bytes whether it is compressed
// from its own pixels or from a raster copy drawn on white.
TEST(ExportPage, PicturesCompressedInPlaceGiveTheSameFileAsTheirRasterCopy) {
    RegisterPictureFormats();
    std::string dir = MakeTempDir("export_inplace");
    TExportPage page;
    // Both exports of a picture must carry the same date, or the byte comparison would fail
    // whenever the second changes between them.
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    int inPlace = 0, compared = 0;
    for (const char* folder : {"png", "tiff", "bmp", "psd", "tga", "pcx", "sgi", "pnm", "gif", "jpg"}) {
        for (const auto& e : std::filesystem::directory_iterator(testing_support::DataPath(folder))) {
            TPicture pic;
            try {
                pic.LoadFromFile(e.path().string());
            } catch (const std::exception&) {
                // Fixtures that cannot be loaded are passed over, since only the export is under
                // test here.
                continue;
            }
            const TGraphic* g = pic.Graphic();
            if (!g || g->Empty()) continue;
            // A non-null result means the picture's own pixels can be used; counting these shows
            // that the direct path really ran.
            if (OwnRasterCopy(*g)) ++inPlace;
            page.Export(*g, dir + "/direct.pdf");
            TDrawnOnly drawn(g);
            page.Export(drawn, dir + "/drawn.pdf");
            EXPECT_EQ(FileText(dir + "/direct.pdf"), FileText(dir + "/drawn.pdf")) << e.path();
            ++compared;
        }
    }
    UnregisterPictureFormats();
    // These floors stop the test from passing when the fixtures are missing or nearly all skipped,
    // or when hardly any picture takes the direct path.
    EXPECT_GT(compared, 100);
    EXPECT_GT(inPlace, 30);
}

TEST(OwnRasterCopy, OnlyOpaqueTwentyFourBitStillPictures) {
    TBitmap rgb(4, 3);
    // The very same object comes back, not a copy. A transparent, palette, 32-bit or empty bitmap
    // gives null instead.
    EXPECT_EQ(OwnRasterCopy(rgb), &rgb);
    TBitmap keyed(4, 3);
    keyed.SetTransparent(true);
    EXPECT_EQ(OwnRasterCopy(keyed), nullptr);
    TBitmap pal(4, 3, pf8bit);
    EXPECT_EQ(OwnRasterCopy(pal), nullptr);
    TBitmap wide(4, 3, pf32bit);
    EXPECT_EQ(OwnRasterCopy(wide), nullptr);
    TBitmap none;
    EXPECT_EQ(OwnRasterCopy(none), nullptr);
}

}  // namespace
