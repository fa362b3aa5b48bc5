/*
 * Exports pictures to PDF files in temporary folders and reads the files back as raw text to check
 * their layout, contents and behaviour on failure. A document is made either by one Export call or
 * by StartDocument, AddPage with an encoded picture, and FinishDocument, and the two ways must
 * give the same bytes. Such comparisons hold only with the clock and the title fixed, since both
 * are written into the file. In a one-page export read here, object 5 is the page's content and
 * object 7 the JPEG. Small GIF and PPM writers supply pictures too large for JPEG, and the last
 * tests compare direct compression with a drawn copy.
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

#include "export/ExportPage.h"
#include "export/RasterCopy.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "platform/core/Stream.h"
#include "pdf/document/PdfDoc.h"
#include "pdf/objects/PdfStream.h"
#include "report/PRJpegImage.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FileText;
using testing_support::FilesIn;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The bytes between "stream\r\n" and "\nendstream" of object n.
std::string StreamOf(const std::string& pdf, int n) {
    // The line break in front keeps "5 0 obj" from being found inside "15 0 obj". The object must
    // exist and hold a stream; the 8 added below is the length of "stream\r\n".
    size_t obj = pdf.find("\r\n" + std::to_string(n) + " 0 obj\r\n");
    size_t start = pdf.find("stream\r\n", obj) + 8;
    size_t end = pdf.find("\nendstream", start);
    return pdf.substr(start, end - start);
}

struct ProposalCase {
    const char* entry;
    TSaveProposal want;
};

TEST(ProposeSavePath, FolderAndNameWithThePdfExtension) {
    // Only the last extension is replaced, so archive.tar.gz becomes archive.tar.pdf, and a name
    // without one gains it. A file in the root keeps "/" as its folder, while a bare name has an
    // empty folder.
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

// The expected line gives the drawn width and height, then the left and bottom edges, counted from
// the bottom of the page as PDF does.
struct MatrixCase {
    int w, h;
    const char* line;
};

TEST(ExportPage, PicturesArePlacedFittedAndCentredInTheBox) {
    // The box is 640 x 960 with its corner 77 from the left and top of a page 1123 high. A 4000 x
    // 3000 picture shrinks to 640 x 480, leaves 240 above it, and so has its bottom at 1123 - 77 -
    // 240 - 480 = 326. Smaller pictures are not enlarged: 300 x 200 stays as it is. Sizes are
    // rounded: 959.5008 gives 960, but the exact half 500.5 gives 500.
    const MatrixCase cases[] = {
        {4000, 3000, "640 0 0 480 77 326 cm"}, {3000, 4000, "640 0 0 853 77 140 cm"},
        {1000, 3000, "320 0 0 960 237 86 cm"}, {300, 200, "300 0 0 200 247 466 cm"},
        {1280, 1001, "640 0 0 500 77 316 cm"}, {640, 960, "640 0 0 960 77 86 cm"},
        {641, 961, "640 0 0 960 77 86 cm"},
    };
    std::string dir = MakeTempDir("export_matrix");
    // One page serves all the sizes and rewrites the same file, so a placement left over from the
    // previous picture would show in the next.
    TExportPage page;
    for (const auto& c : cases) {
        TBitmap pic(c.w, c.h);
        std::string path = dir + "/m.pdf";
        page.Export(pic, path);
        EXPECT_EQ(StreamOf(FileText(path), 5),
                  std::string("/F0 10 Tf\nq\n") + c.line + "\n/PRJpegImage1 Do\nQ\n")
            << c.w << " x " << c.h;
    }
}

TEST(ExportPage, ComponentsCarryTheirSettings) {
    TExportPage page;
    // These two rectangles give the numbers in the placement tests: the picture starts at 33 + 44
    // = 77 on the page, and its box measures 684 - 44 = 640 by 1004 - 44 = 960.
    EXPECT_EQ(page.PRLayoutPanel1.BoundsRect(), Rect(33, 33, 761, 1102));
    EXPECT_EQ(page.PRJpegImage1.BoundsRect(), Rect(44, 44, 684, 1004));
    EXPECT_EQ(page.PReport1.Author(), "");
    EXPECT_EQ(page.PReport1.Creator(), "IMAFOLIO 1.0");
}

TEST(ExportPage, FileHasTheSevenObjectsInOrderWithTheirOffsets) {
    std::string dir = MakeTempDir("export_layout");
    TExportPage page;
    // A fixed clock makes the dates in the file predictable, so they can be compared as text
    // below.
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    TBitmap pic(30, 20);
    pic.Canvas().FillRect(Rect(0, 0, 30, 20), RGBColor(200, 10, 10));
    page.Export(pic, dir + "/out.pdf");
    std::string pdf = FileText(dir + "/out.pdf");
    ASSERT_EQ(pdf.rfind("%PDF-1.2 \r\n", 0), 0u);

    // The leading line break tells the table's own "xref" from the one inside "startxref". The
    // recorded offset points at the word itself, hence the 2 added in the comparison below.
    size_t xref = pdf.rfind("\r\nxref\r\n");
    ASSERT_NE(xref, std::string::npos);
    size_t startxref = pdf.rfind("startxref\r\n");
    EXPECT_EQ(std::stoul(pdf.substr(startxref + 11)), xref + 2);
    std::string table = pdf.substr(xref + 8);
    // Eight entries are the free entry 0 and the seven objects.
    EXPECT_EQ(table.rfind("0 8\r\n0000000000 65535 f\r\n", 0), 0u) << table.substr(0, 40);
    size_t previous = 0;
    for (int n = 1; n <= 7; ++n) {
        // The line "0 8" with its line break takes 5 bytes and each entry 20, so the entry of
        // object 1 starts at 25. An entry holds a ten-digit offset followed by 10 more characters.
        std::string entry = table.substr(5 + 20 * n, 20);
        size_t offset = std::stoul(entry.substr(0, 10));
        EXPECT_EQ(entry.substr(10), " 00000 n\r\n") << n;
        EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0)
            << "object " << n << " at " << offset;
        // Offsets that grow with the number prove that the objects lie in the file in numerical
        // order.
        EXPECT_GT(offset, previous);
        previous = offset;
    }
    EXPECT_NE(pdf.find("/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n/PageLayout /SinglePage\r\n"),
              std::string::npos);
    // Made at the time of the export, by this program, titled as the file.
    EXPECT_NE(pdf.find("/Producer (Papyrine version 0.9)\r\n/Author ()\r\n"
                       "/CreationDate (D:20240229235958)\r\n/Creator (IMAFOLIO 1.0)\r\n/Keywords ()\r\n"
                       "/Subject ()\r\n/Title (out)\r\n/ModDate (D:20240229235958)\r\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 794 1123 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/PRJpegImage1 7 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/F0 6 0 R"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 30\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/Height 20\r\n"), std::string::npos);
    std::string jpeg = StreamOf(pdf, 7);
    ASSERT_GE(jpeg.size(), 4u);
    // FF D8 opens a JPEG and FF D9 closes it, so these two checks show that the stream holds the
    // picture from end to end with nothing around it.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.pdf"}) << "no temporary file is left";
}

// The details given are the document's; the title is the file's name
// when none is given; the creation date is the time of the export.
TEST(ExportPage, TheInformationDictionarySaysWhatTheDocumentIs) {
    std::string dir = MakeTempDir("export_info");
    TExportPage page;
    TPdfDateTime now{2025, 1, 2, 3, 4, 5};
    // The clock reads now by reference, so changing the variable later moves the time for the
    // second document made by the same page.
    page.PReport1.Clock = [&] { return now; };
    page.Export(TBitmap(8, 8), dir + "/Été à Kyōto.pdf");
    std::string pdf = FileText(dir + "/Été à Kyōto.pdf");
    // The title is the file name without its extension. The letter ō (014D) does not fit in one
    // byte, so the whole title is written as UTF-16 in hexadecimal after the mark FEFF. In the
    // second document é does fit, and goes out as the single byte E9 in a plain string.
    EXPECT_NE(pdf.find("/Author ()\r\n/CreationDate (D:20250102030405)\r\n/Creator (IMAFOLIO 1.0)\r\n/Keywords ()\r\n"
                       "/Subject ()\r\n/Title <FEFF00C9007400E9002000E00020004B0079014D0074006F>\r\n"
                       "/ModDate (D:20250102030405)\r\n"),
              std::string::npos)
        << pdf.substr(0, 400);
    now = {2025, 6, 7, 8, 9, 10};
    // The details are set before the document is started, and the title given here wins over the
    // name b.
    page.Details = {"Mon titre", "Zoé", "Sujet", "mer, été"};
    page.StartDocument(dir + "/b.pdf");
    page.AddPage(TExportPage::Encode(TBitmap(8, 8)));
    page.FinishDocument();
    pdf = FileText(dir + "/b.pdf");
    EXPECT_NE(pdf.find("/Author (Zo\xE9)\r\n/CreationDate (D:20250607080910)\r\n/Creator (IMAFOLIO 1.0)\r\n"
                       "/Keywords (mer, \xE9t\xE9)\r\n/Subject (Sujet)\r\n/Title (Mon titre)\r\n"),
              std::string::npos)
        << pdf.substr(0, 400);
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
    // The folder can still be read and entered but nothing in it can be created or replaced,
    // although old.pdf itself keeps its rights.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    bool refused = false;
    try {
        page.Export(pic, ro + "/old.pdf");
    } catch (const Exception& e) {
        refused = true;
        EXPECT_EQ(e.Message(), "Impossible de créer le fichier " + ro + "/old.pdf");
    }
    // The rights come back before any check or skip can leave the test, otherwise the folder would
    // stay locked. A user such as root is not stopped by them, so no refusal is then a reason to
    // skip, not a failure.
    std::filesystem::permissions(ro, std::filesystem::perms::owner_all);
    if (!refused) GTEST_SKIP() << "running with rights that ignore folder permissions";
    EXPECT_EQ(FileText(ro + "/old.pdf"), "old");
    EXPECT_EQ(FilesIn(ro), std::vector<std::string>{"old.pdf"});
    // Listing the outer folder as well shows that the export onto a folder's name left no
    // temporary file beside it.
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
    // The size limit applies to a whole process and its hard part cannot be raised again by an
    // ordinary user, so the export runs in a child and the parent looks at what remains.
    pid_t pid = fork();
    if (pid == 0) {
        // By default this signal kills a process that writes past the limit. Ignored, it lets the
        // write fail with an error, which the export must turn into an exception.
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &lim);
        TExportPage page;
        TBitmap pic(300, 300);
        // Uneven colours compress badly, which pushes the JPEG well past the 2000 bytes allowed; a
        // plain picture might fit and make the test pass nothing.
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 300; ++x) pic.SetPixelColor(x, y, RGBColor(uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y)));
        try {
            page.Export(pic, target);
        } catch (const EStreamError&) {
            // The child leaves through _exit so that it neither runs the rest of the tests nor
            // flushes output buffers copied from the parent. Its status tells the outcome: 0 for
            // the expected error, 1 for no error, 2 for another one.
            _exit(0);
        } catch (...) {
            _exit(2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the export did not fail, 2: not a stream error";
    EXPECT_EQ(FileText(target), "old");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"old.pdf"});
}

// A GIF of w x h in two colours (red left of the middle, blue right of it),
// written with a clear code after every two pixels so the codes stay 3 bits.
std::vector<uint8_t> TwoColourGif(int w, int h) {
    // Sizes are stored low byte first, and 0x80 announces a shared table of two colours, red as 0
    // and blue as 1.
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
                              0x80, 0, 0, 255, 0, 0, 0, 0, 255};
    // The closing 2 is the starting code size. It makes 4 the clear code and 5 the end code, and
    // codes begin 3 bits wide.
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 0, 2});
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](uint32_t code) {
        // Codes are packed from the low bit up. The first three, 4, 0 and 0, make 9 bits: the byte
        // 0x04 goes out and one bit waits for the next code.
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            packed.push_back(uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The count runs on across rows, so the clear codes come after every second pixel even
            // when the width is odd.
            if (n++ % 2 == 0) put(4);
            put(x < w / 2 ? 0 : 1);
        }
    put(5);
    if (bits) packed.push_back(uint8_t(acc));
    // GIF data travels in blocks of at most 255 bytes, each preceded by its length; 600 bytes
    // would become blocks of 255, 255 and 90. A length of zero ends the data, and 0x3B the file.
    for (size_t i = 0; i < packed.size(); i += 255) {
        size_t len = std::min<size_t>(255, packed.size() - i);
        g.push_back(uint8_t(len));
        g.insert(g.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                 packed.begin() + static_cast<std::ptrdiff_t>(i + len));
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
}

std::vector<uint8_t> TwoColourPpm(int w, int h) {
    std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<uint8_t> p(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.insert(p.end(), {uint8_t(x < w / 2 ? 255 : 0), 0, uint8_t(x < w / 2 ? 0 : 255)});
    return p;
}

std::string MatrixOf(int w, int h) {
    // The expected line uses the program's own FitPicture, so it checks where a fitted picture is
    // put; the fitting itself is held by the written-out numbers of the placement test.
    TFittedRect f = FitPicture(w, h, 640, 960);
    return std::to_string(f.W) + " 0 0 " + std::to_string(f.H) + " " + std::to_string(77 + f.DX) + " " +
           std::to_string(1123 - 77 - f.DY - f.H) + " cm";
}

// The JPEG format holds at most 65,500 pixels a side here: a larger picture
// goes in reduced to that on its long side, the page placing it as before.
TEST(ExportPage, PicturesBeyondTheJpegLimitAreReducedToItAndPlacedAsBefore) {
    RegisterPictureFormats();
    std::string dir = MakeTempDir("export_limit");
    WriteFileBytes(dir + "/wide.gif", TwoColourGif(65535, 4));
    WriteFileBytes(dir + "/wide.ppm", TwoColourPpm(70000, 10));
    WriteFileBytes(dir + "/tall.ppm", TwoColourPpm(3, 65600));
    WriteFileBytes(dir + "/limit.ppm", TwoColourPpm(65500, 2));
    struct Case {
        const char* file;
        int w, h;          // the picture
        int jpegW, jpegH;  // what the PDF holds
    };
    // The short side shrinks in the same proportion and is rounded: 10 x 65500 / 70000 = 9.36
    // gives 9, and 4 x 65500 / 65535 = 3.998 gives 4. The last picture lies exactly on the limit
    // and must stay as it is.
    const Case cases[] = {
        {"wide.gif", 65535, 4, 65500, 4},
        {"wide.ppm", 70000, 10, 65500, 9},
        {"tall.ppm", 3, 65600, 3, 65500},
        {"limit.ppm", 65500, 2, 65500, 2},
    };
    TExportPage page;
    for (const auto& c : cases) {
        TPicture pic;
        pic.LoadFromFile(dir + "/" + c.file);
        ASSERT_EQ(pic.Width(), c.w) << c.file;
        std::string out = dir + "/out.pdf";
        page.Export(*pic.Graphic(), out);
        std::string pdf = FileText(out);
        EXPECT_NE(pdf.find("/Width " + std::to_string(c.jpegW) + "\r\n"), std::string::npos) << c.file;
        EXPECT_NE(pdf.find("/Height " + std::to_string(c.jpegH) + "\r\n"), std::string::npos) << c.file;
        // The matrix comes from the size of the original picture, not of the reduced JPEG, whose
        // rounded sides would change the proportions.
        EXPECT_EQ(StreamOf(pdf, 5), "/F0 10 Tf\nq\n" + MatrixOf(c.w, c.h) + "\n/PRJpegImage1 Do\nQ\n") << c.file;
        // Reduced smoothly: the two halves keep their colours.
        const TBitmap& shown = dynamic_cast<const TJPEGImage&>(*page.PRJpegImage1.Picture().Graphic()).Bitmap();
        int midY = shown.Height() / 2;
        TColor left = shown.PixelColor(shown.Width() / 4, midY), right = shown.PixelColor(shown.Width() * 3 / 4, midY);
        // In the picture 3 wide the sampled columns are 0 and 2, right beside the colour edge at
        // 1, so its colours are not judged. The loose bounds elsewhere allow for JPEG loss.
        if (c.w > 3) {
            EXPECT_GT(RedOf(left), 200) << c.file;
            EXPECT_LT(BlueOf(left), 60) << c.file;
            EXPECT_GT(BlueOf(right), 200) << c.file;
            EXPECT_LT(RedOf(right), 60) << c.file;
        }
    }
}

// Pages of several pictures in one document are the one-page export's
// pages, each with its picture under a name of its own.
TEST(ExportPage, ADocumentOfSeveralPagesLaysEachOutAsTheOnePageExport) {
    std::string dir = MakeTempDir("export_pages");
    const std::pair<int, int> sizes[] = {{300, 200}, {4000, 3000}, {1000, 3000}};
    TExportPage page;
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    page.StartDocument(dir + "/album.pdf");
    for (auto [w, h] : sizes) page.AddPage(TExportPage::Encode(TBitmap(w, h)));
    page.FinishDocument();
    std::string pdf = FileText(dir + "/album.pdf");
    EXPECT_NE(pdf.find("/Count 3"), std::string::npos);
    for (size_t i = 0; i < 3; ++i) {
        std::string name = "/PRJpegImage" + std::to_string(i + 1);
        // With several pages the object numbers are not assumed: the content is found by its
        // drawing command, and the search then goes back to the start of that stream.
        size_t at = pdf.find(name + " Do");
        ASSERT_NE(at, std::string::npos) << name;
        size_t start = pdf.rfind("stream\r\n", at) + 8;
        EXPECT_EQ(pdf.substr(start, pdf.find("\nendstream", start) - start),
                  "/F0 10 Tf\nq\n" + MatrixOf(sizes[i].first, sizes[i].second) + "\n" + name + " Do\nQ\n");
        EXPECT_NE(pdf.find("/Name " + name + "\r\n"), std::string::npos) << name;
    }
    // The names given to later pages must not stay on the component, since a one-page export
    // expects its picture to be called PRJpegImage1.
    EXPECT_EQ(page.PRJpegImage1.Name(), "PRJpegImage1");

    // One page made this way is the one-page export, byte for byte.
    page.Details.Title = "same";
    TBitmap pic(30, 20);
    pic.Canvas().FillRect(Rect(0, 0, 30, 20), RGBColor(200, 10, 10));
    page.Export(pic, dir + "/one.pdf");
    page.StartDocument(dir + "/paged.pdf");
    page.AddPage(TExportPage::Encode(pic));
    page.FinishDocument();
    EXPECT_EQ(FileText(dir + "/one.pdf"), FileText(dir + "/paged.pdf"));
}

// The window exports every picture through one page: one exported on
// another paper leaves nothing behind, the next sheet is the file a fresh
// page writes.
TEST(ExportPage, AnExportOnOtherPaperLeavesTheNextSheetAsBefore) {
    std::string dir = MakeTempDir("export_papers");
    auto clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    TBitmap pic(300, 200);
    pic.Canvas().FillRect(Rect(0, 0, 300, 200), RGBColor(20, 120, 200));
    TExportPage fresh;
    fresh.PReport1.Clock = clock;
    fresh.Details.Title = "photo";
    fresh.Export(pic, dir + "/sheet.pdf");
    const std::string sheet = FileText(dir + "/sheet.pdf");
    for (TExportPaper other : {TExportPaper::A4, TExportPaper::Letter, TExportPaper::Picture}) {
        TExportPage page;
        page.PReport1.Clock = clock;
        page.Details.Title = "photo";
        page.Paper = other;
        // A tall narrow picture on another paper differs in every measure from the sheet that
        // follows, so anything left behind changes the next file. The check after it makes sure
        // that the other paper really was used.
        page.Export(TBitmap(40, 900), dir + "/other.pdf");
        EXPECT_TRUE(FileText(dir + "/other.pdf").find("/MediaBox [0 0 794 1123 ]") == std::string::npos)
            << ExportPaperName(other);
        page.Paper = TExportPaper::Sheet;
        page.Export(pic, dir + "/again.pdf");
        EXPECT_TRUE(FileText(dir + "/again.pdf") == sheet) << ExportPaperName(other);
    }
}

// A picture page larger than readers take (14400 units a side) counts in
// larger units and keeps its size.
TEST(ExportPage, APicturePageBeyondTheReadersLimitCountsInLargerUnits) {
    std::string dir = MakeTempDir("export_userunit");
    TExportPage page;
    page.Paper = TExportPaper::Picture;
    // A pixel counts 0.75 units, so 38400 pixels would need 28800. With units twice as large the
    // page is 14400 wide and 100 x 0.375 = 37.5 high. The picture of 19200 pixels reaches exactly
    // 14400 and needs no larger unit.
    page.Export(TBitmap(38400, 100), dir + "/wide.pdf");
    std::string pdf = FileText(dir + "/wide.pdf");
    // UserUnit came with PDF 1.6, so a file using it must announce that version instead of the
    // usual 1.2.
    EXPECT_EQ(pdf.rfind("%PDF-1.6 \r\n", 0), 0u);
    EXPECT_NE(pdf.find("/MediaBox [0 0 14400 37.5 ]"), std::string::npos);
    EXPECT_NE(pdf.find("/UserUnit 2\r\n"), std::string::npos);
    EXPECT_NE(StreamOf(pdf, 5).find("0.375 0 0 0.375 -0.375 -0.375 cm\n"), std::string::npos) << StreamOf(pdf, 5);
    page.Export(TBitmap(19200, 100), dir + "/limit.pdf");
    pdf = FileText(dir + "/limit.pdf");
    EXPECT_EQ(pdf.find("/UserUnit"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox [0 0 14400 75 ]"), std::string::npos);
}

// Written as made, a document keeps none of its pictures' data: each goes
// to the file with its page, and the file reads as the one written at the end.
TEST(ExportPage, PicturesWrittenAsMadeLeaveTheDocumentAndTheFileIsWhole) {
    std::string dir = MakeTempDir("export_asmade");
    TExportPage page;
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    page.Details.Title = "same";
    const std::pair<int, int> sizes[] = {{300, 200}, {1000, 3000}, {64, 64}};
    std::vector<int> numbers;
    // The first pass writes everything at the end and gives the file to compare with; the second
    // writes the pictures as they are added.
    for (bool asMade : {false, true}) {
        page.WriteAsMade = asMade;
        page.StartDocument(dir + (asMade ? "/made.pdf" : "/end.pdf"));
        for (size_t i = 0; i < 3; ++i) {
            TBitmap pic(sizes[i].first, sizes[i].second);
            pic.Canvas().FillRect(Rect(0, 0, pic.Width(), pic.Height()), RGBColor(uint8_t(40 * i), 90, 200));
            page.AddPage(TExportPage::Encode(pic));
            const TPdfStream* image = page.PReport1.Document()->FindXObject("PRJpegImage" + std::to_string(i + 1));
            ASSERT_NE(image, nullptr);
            // The stream object stays in the document in both passes, but its bytes are gone right
            // after AddPage only when pictures are written as made.
            EXPECT_EQ(image->Data().Bytes().empty(), asMade) << i;
            if (asMade) numbers.push_back(image->Number());
        }
        // The temporary file it is made in has no name where the file system
        // allows it, else one beside end.pdf; the target is not there yet.
        if (asMade) EXPECT_LE(FilesIn(dir).size(), 2u);
        if (asMade) EXPECT_FALSE(std::filesystem::exists(dir + "/made.pdf"));
        page.FinishDocument();
    }
    std::string made = FileText(dir + "/made.pdf"), end = FileText(dir + "/end.pdf");
    // The objects come in a different order in the two files, so the files are compared by total
    // size and picture by picture, not as a whole.
    EXPECT_EQ(made.size(), end.size());
    EXPECT_EQ(made.rfind("%PDF-1.2 \r\n", 0), 0u);
    ASSERT_EQ(numbers.size(), 3u);
    for (int n : numbers) {
        // Each picture once, with the same bytes.
        size_t at = made.find("\r\n" + std::to_string(n) + " 0 obj\r\n");
        ASSERT_NE(at, std::string::npos) << n;
        EXPECT_EQ(StreamOf(made, n), StreamOf(end, n)) << n;
        // Pictures written with their pages come before object 1, which shows that they did not
        // wait for the end of the document.
        EXPECT_LT(at, made.find("\r\n1 0 obj\r\n")) << n;
    }
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"end.pdf", "made.pdf"}));

    // Given up, the file written so far goes and an earlier one stays.
    WriteFileBytes(dir + "/kept.pdf", {'o', 'l', 'd'});
    page.WriteAsMade = true;
    page.StartDocument(dir + "/kept.pdf");
    page.AddPage(TExportPage::Encode(TBitmap(40, 30)));
    page.PReport1.CancelDocument();
    EXPECT_EQ(FileText(dir + "/kept.pdf"), "old");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"end.pdf", "kept.pdf", "made.pdf"}));
}

}  // namespace

namespace {

// Shows another picture only by drawing it, so that the export has to make
// its raster copy: what every export did before pictures could be
// compressed from their own pixels.
class TDrawnOnly : public TGraphicKind<TDrawnOnly> {
public:
    // The picture is borrowed, not owned, and must outlive this object. One made without a picture
    // must not be asked for its size or drawn, as those calls go straight to the pointer.
    explicit TDrawnOnly(const TGraphic* inner = nullptr) : inner_(inner) {}
    const char* ClassName() const override { return "TDrawnOnly"; }
    int Width() const override { return inner_->Width(); }
    int Height() const override { return inner_->Height(); }
    bool Transparent() const override { return inner_->Transparent(); }
    void Draw(TCanvas& c, const TRect& r) const override { inner_->Draw(c, r); }
    void LoadFromStream(TStream&) override {}

private:
    const TGraphic* inner_;
};

// Every fixture picture gives the same PDF bytes whether it is compressed
// from its own pixels or from a raster copy drawn on white.
TEST(ExportPage, PicturesCompressedInPlaceGiveTheSameFileAsTheirRasterCopy) {
    RegisterPictureFormats();
    std::string dir = MakeTempDir("export_inplace");
    TExportPage page;
    page.PReport1.Clock = [] { return TPdfDateTime{2024, 2, 29, 23, 59, 58}; };
    page.Details.Title = "same";
    // Files that do not load are passed over, so the counts at the end guard against a run that
    // compares next to nothing, or in which the direct path is hardly used.
    int inPlace = 0, compared = 0;
    for (const char* folder : {"png", "tiff", "bmp", "psd", "tga", "pcx", "sgi", "pnm", "gif", "jpg"}) {
        for (const auto& e : std::filesystem::directory_iterator(testing_support::DataPath(folder))) {
            TPicture pic;
            try {
                pic.LoadFromFile(e.path().string());
            } catch (const std::exception&) {
                continue;
            }
            const TGraphic* g = pic.Graphic();
            if (!g || g->Empty()) continue;
            if (OwnRasterCopy(*g)) ++inPlace;
            page.Export(*g, dir + "/direct.pdf");
            // The wrapper points at the graphic held by pic, so both live within the same turn of
            // the loop.
            TDrawnOnly drawn(g);
            page.Export(drawn, dir + "/drawn.pdf");
            EXPECT_EQ(FileText(dir + "/direct.pdf"), FileText(dir + "/drawn.pdf")) << e.path();
            ++compared;
        }
    }
    UnregisterPictureFormats();
    EXPECT_GT(compared, 100);
    EXPECT_GT(inPlace, 30);
}

TEST(OwnRasterCopy, OnlyOpaqueTwentyFourBitStillPictures) {
    TBitmap rgb(4, 3);
    // The result is the very picture passed in, not a duplicate, so it is valid only as long as
    // that picture. A null result means that the export has to draw a copy first, as for
    // transparent, 8-bit, 32-bit and empty bitmaps.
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
