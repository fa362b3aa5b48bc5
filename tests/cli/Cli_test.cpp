/*
 * Runs the command line in process: RunCli gets an argument list and two string streams, and its
 * exit code, output text and the files on disk are checked against exact expectations. The
 * expected codes are 0 for success, 1 when a picture or an output fails, and 2 for a usage error.
 * Most cases go through a fixture that gives each test its own temporary folder, builds small BMP
 * files there and clears the streams before each run. The signal test works in a forked child
 * instead, and the line filter and the name escaping are also tested directly, without a command.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "cli/CliReporter.h"
#include "cli/StderrFilter.h"
#include "export/ExportPage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/FileReplacement.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FileText;
using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// The broken picture stands between two good ones, so b.pdf shows that a failure does not stop the
// pictures after it. The exit code is still 1, and the failed picture leaves no PDF behind.
TEST(CliExport, WritesBesideThePictureReportsFailuresAndGoesOn) {
    std::string dir = MakeTempDir("cli_export");
    TBitmap pic(12, 9);
    TMemoryStream bmp;
    pic.SaveToStream(bmp);
    bmp.SaveToFile(dir + "/a.bmp");
    bmp.SaveToFile(dir + "/b.bmp");
    // Only the BMP signature and two more bytes, so the file is recognised by its first letters
    // but ends inside its header.
    WriteFileBytes(dir + "/broken.bmp", {'B', 'M', 1, 2});
    std::ostringstream out, err;
    int rc = RunCli({"export", dir + "/a.bmp", dir + "/broken.bmp", dir + "/b.bmp"}, out, err);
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
    // Two pictures and one -o without --one-file is a usage error, hence 2 and not the 1 of a
    // picture that fails.
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", dir + "/b.bmp", "-o", dir + "/x.pdf"}, out, err2), 2);
    EXPECT_EQ(RunCli({"export"}, out, err2), 2);

    // Apart from the time of saving, the file is the one the window writes
    // for that picture.
    TExportPage page;
    // The title has to be the picture's name without its extension, as the command gives it for
    // a.bmp; another title would make the two files differ in the comparison below.
    page.Details.Title = "a";
    page.Export(pic, dir + "/window.pdf");
    auto strip = [](std::string s) {
        // Cuts each key and the 16 characters after it: 28 - 12 is 16, so 28 characters go for
        // "/ModDate (D:", which is 12 long, and 33 for "/CreationDate (D:", which is 17 long. That
        // covers the 14 digits of a PDF date down to the second. Only the first occurrence is cut,
        // and a key that is absent makes erase throw, which fails the test.
        for (const char* key : {"/ModDate (D:", "/CreationDate (D:"}) s.erase(s.find(key), 28 - 12 + std::string(key).size());
        return s;
    };
    EXPECT_EQ(strip(FileText(dir + "/window.pdf")), strip(FileText(dir + "/named.pdf")));
}

// Each test gets a new folder from SetUp, so the listings and exact paths in one test do not
// depend on files another one wrote. The out and err members hold the text of the latest Run only.
class Cli : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("cli"); }

    // A BMP of w x h in one colour.
    std::string Picture(const std::string& name, int w = 12, int h = 9, TColor c = RGBColor(30, 120, 200)) {
        TBitmap pic(w, h);
        pic.Canvas().FillRect(Rect(0, 0, w, h), c);
        TMemoryStream bmp;
        pic.SaveToStream(bmp);
        // Lets a test ask for a name such as "d1/p.bmp" without making the folder first; for a
        // plain name the parent is the test folder, which is already there.
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        bmp.SaveToFile(Path(name));
        return Path(name);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    int Run(const std::vector<std::string>& args, bool progress = false) {
        // Without this the text of earlier runs would stay in front, and the checks that compare a
        // whole stream or its first line would see the wrong run.
        out.str(""), err.str("");
        return RunCli(args, out, err, progress);
    }
    // Every file under the folder with its content, to see that nothing changed.
    std::map<std::string, std::string> Listing() const {
        // Keyed by full path with the content as value, so comparing two listings shows a file
        // that was added, removed or changed. Empty folders do not appear in it.
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file()) files[e.path().string()] = FileText(e.path().string());
        return files;
    }

    std::string dir;
    std::ostringstream out, err;
};

// Every case runs against the same folder. The listing is taken once the two pictures exist, and
// comparing it after each usage error shows that arguments are checked before any output is
// opened, even when a valid picture and a valid -o come first.
TEST_F(Cli, UsageErrorsExitWith2AndWriteNothing) {
    const std::string a = Picture("a.bmp"), b = Picture("b.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string message;  // the first line on stderr
    };
    // The texts fix some details of the parser. An option is recognised after a picture as well as
    // before it. A repeated option is reported by the spelling used the second time, so -o
    // followed by --output= names --output, while a bad number is reported under -j even when it
    // was given as --jobs=. Paper names are case-sensitive: "A4" is refused.
    const Case cases[] = {
        {{"export", "--bogus", a}, "export: unknown option --bogus"},
        {{"export", a, "-x"}, "export: unknown option -x"},
        {{"export", a, "--out-dir"}, "export: option --out-dir needs a value"},
        {{"export", a, "-o", ""}, "export: option -o needs a value that is not empty"},
        {{"export", a, "--out-dir", ""}, "export: option --out-dir needs a value that is not empty"},
        {{"export", a, "--out-dir="}, "export: option --out-dir needs a value that is not empty"},
        {{"export", a, "-o", Path("x.pdf"), "-o", Path("y.pdf")}, "export: option -o given twice"},
        {{"export", a, "-o", Path("x.pdf"), "--output=" + Path("y.pdf")}, "export: option --output given twice"},
        {{"export", a, "--keep-jpeg", "--keep-jpeg"}, "export: option --keep-jpeg given twice"},
        {{"export", a, "--one-file=yes", "-o", Path("x.pdf")}, "export: option --one-file takes no value"},
        {{"export", a, "-j", "0"}, "export: option -j needs a whole number of at least 1, not 0"},
        {{"export", a, "--jobs=two"}, "export: option -j needs a whole number of at least 1, not two"},
        {{"export", a, "-j"}, "export: option -j needs a value"},
        {{"export", a, "--paper", "a5"}, "export: option --paper takes a4, letter or picture, not a5"},
        {{"export", a, "--paper", "A4"}, "export: option --paper takes a4, letter or picture, not A4"},
        {{"export", a, b, "-o", Path("x.pdf")}, "export: -o takes one picture, or several with --one-file"},
        {{"export", a, "--one-file"}, "export: --one-file needs -o OUT.pdf"},
        {{"export", a, "-o", Path("x.pdf"), "--out-dir", dir}, "export: -o and --out-dir do not go together"},
        {{"export"}, "export: no picture given"},
        {{"export", "--", "--bogus"}, ""},  // a picture of that name: not a usage error
        {{"info", "--bogus", a}, "info: unknown option --bogus"},
        {{"info"}, "info: no picture given"},
        {{"raster", a}, "raster: expected PICTURE OUT.ppm"},
        {{"raster", "-q", a, Path("a.ppm")}, "raster: unknown option -q"},
        {{"raster", a, Path("a.ppm"), "--page", "0"}, "raster: option --page needs a whole number of at least 1, not 0"},
        {{"raster", a, Path("a.ppm"), "--page=2x"}, "raster: option --page needs a whole number of at least 1, not 2x"},
        {{"raster", a, Path("a.ppm"), "--page=-1"}, "raster: option --page needs a whole number of at least 1, not -1"},
        {{"raster", a, Path("a.ppm"), "--page"}, "raster: option --page needs a value"},
        {{"bogus"}, "unknown command: bogus"},
        {{}, "Usage: imafolio-cli COMMAND [OPTION]... ARGUMENT..."},
    };
    const auto before = Listing();
    for (const auto& c : cases) {
        int rc = Run(c.args);
        std::string first = err.str().substr(0, err.str().find('\n'));
        // The empty message marks the one case that is no usage error: after "--" the text
        // "--bogus" is a file name, so the run gets as far as opening it and ends with 1 and the
        // reader's message.
        if (c.message.empty()) {
            EXPECT_EQ(rc, 1) << err.str();
            EXPECT_EQ(first, "--bogus: Impossible d'ouvrir le fichier --bogus.");
            continue;
        }
        EXPECT_EQ(rc, 2) << c.message;
        EXPECT_EQ(first, c.message);
        EXPECT_TRUE(out.str().empty()) << c.message;
        EXPECT_EQ(Listing(), before) << c.message;
    }
    // A command's usage error names the command's help.
    Run({"export", "--bogus", a});
    EXPECT_NE(err.str().find("Try 'imafolio-cli export --help'."), std::string::npos) << err.str();
}

// Covers both sides of page numbers: info adds "pages=" only for a document of several pages, and
// raster accepts 1 up to that count, with 0 and text refused earlier as usage errors.
TEST_F(Cli, RasterDrawsThePageAskedForAndInfoCountsThem) {
    const std::string pages = testing_support::DataPath("tiff/pages-three.tif");
    EXPECT_EQ(Run({"info", pages, Picture("a.bmp")}), 0) << err.str();
    EXPECT_EQ(out.str(), pages + ": TTIFFGraphic 70x46 pf24bit pages=3\n" + Path("a.bmp") + ": TBitmap 12x9 pf24bit\n");
    // Pages of other sizes, the third one grey.
    const std::pair<const char*, const char*> sizes[] = {{"1", "70 46"}, {"2", "40 30"}, {"003", "30 40"}};
    for (const auto& [page, size] : sizes) {
        ASSERT_EQ(Run({"raster", pages, Path("p.ppm"), "--page", page}), 0) << err.str();
        const std::string ppm = FileText(Path("p.ppm"));
        // Compares the part of the file before the maximum value, for example "P6\n70 46" for page
        // 1. The grey page must also come out as P6, the colour kind, and not as a grey map.
        EXPECT_EQ(ppm.substr(0, ppm.find("\n255\n")), std::string("P6\n") + size) << page;
    }
    // A page past the last, of a document or of a picture of one page: the
    // message, and nothing written.
    std::filesystem::remove(Path("p.ppm"));
    // A page that is too high can only be known once the picture is read, so it gives 1 and a
    // message with the picture's name, not the 2 of a malformed number.
    EXPECT_EQ(Run({"raster", pages, Path("p.ppm"), "--page", "4"}), 1);
    EXPECT_EQ(err.str(), pages + ": L'image n'a pas de page 4 : elle en compte 3.\n");
    EXPECT_EQ(Run({"raster", Picture("a.bmp"), Path("p.ppm"), "--page=2"}), 1);
    EXPECT_EQ(err.str(), Path("a.bmp") + ": L'image n'a pas de page 2 : elle en compte 1.\n");
    EXPECT_FALSE(std::filesystem::exists(Path("p.ppm")));
}

// The same options are given with "=", glued to the short letter, and as a separate word, before
// and after the picture, and each form must lead to the file it names.
TEST_F(Cli, OptionsTakeEveryUsualFormAndHelpAndVersionGoToStdout) {
    const std::string a = Picture("a.bmp"), dash = Picture("-dash.bmp");
    std::filesystem::create_directory(Path("out"));
    EXPECT_EQ(Run({"export", "--out-dir=" + Path("out"), a}), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(Path("out/a.pdf")));
    EXPECT_EQ(Run({"export", a, "--output=" + Path("eq.pdf"), "-j2"}), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(Path("eq.pdf")));
    // The job count is larger than a 64-bit integer can hold and must still be accepted: it is a
    // whole number of at least 1, so an overflow while reading it may not turn into a usage error.
    EXPECT_EQ(Run({"export", "-o" + Path("glued.pdf"), a, "--jobs=99999999999999999999"}), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(Path("glued.pdf")));
    // After "--" a name that starts with "-" is a picture.
    EXPECT_EQ(Run({"export", "--out-dir", Path("out"), "--", dash}), 0) << err.str();
    EXPECT_TRUE(std::filesystem::exists(Path("out/-dash.pdf")));

    const auto before = Listing();
    for (const char* cmd : {"export", "info", "raster"}) {
        EXPECT_EQ(Run({cmd, "--help"}), 0) << cmd;
        EXPECT_EQ(out.str().rfind(std::string("Usage: imafolio-cli ") + cmd + " ", 0), 0u) << out.str();
        EXPECT_TRUE(err.str().empty()) << cmd;
        // Help wins over the other checks: "raster" with a single argument is a usage error by
        // itself, yet with -h it ends with 0.
        EXPECT_EQ(Run({cmd, a, "-h"}), 0) << cmd;
    }
    EXPECT_EQ(Listing(), before) << "help writes nothing";
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str(), "imafolio-cli 1.0\n");
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(out.str().rfind("Usage: imafolio-cli COMMAND", 0), 0u);
}

// Two rules are tested: a PDF may not land on a file that is being read, and two pictures of one
// run may not write the same PDF. In the second case the first picture keeps the name and the
// later one is refused.
TEST_F(Cli, AnOutputThatIsAnInputOrAnEarlierOutputIsRefused) {
    const std::string a = Picture("a.bmp", 12, 9, RGBColor(200, 0, 0));
    const std::string c1 = Picture("c.bmp"), c2 = Picture("c.dib");
    const std::string d1 = Picture("d1/p.bmp"), d2 = Picture("d2/p.bmp"), other = Picture("d2/q.bmp");
    // A hard link gives the picture a second name with nothing in common in the path, so comparing
    // paths as text would not find that the output is the input.
    ASSERT_EQ(::link(a.c_str(), Path("hard.pdf").c_str()), 0);
    std::filesystem::create_directory(Path("out"));
    const std::string aBytes = FileText(a);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> messages;  // stderr, line by line
        std::vector<std::string> written;   // PDFs that must exist afterwards
    };
    // In the first four cases the output is the input under the same name, a hard link, a path
    // with "/./", and a link that is itself one of the pictures of --one-file. In the others the
    // names collide: c.bmp and c.dib both give c.pdf, d1/p.bmp and d2/p.bmp both give out/p.pdf
    // while q.bmp is still written, and the last gives the same picture twice. That one also shows
    // that a folder ending in "/" gets no second slash.
    const Case cases[] = {
        {{"export", a, "-o", a}, {a + ": the PDF " + a + " would replace the picture itself; not written"}, {}},
        {{"export", a, "-o", Path("hard.pdf")},
         {a + ": the PDF " + Path("hard.pdf") + " would replace the picture itself; not written"}, {}},
        {{"export", a, "-o", dir + "/./a.bmp"},
         {a + ": the PDF " + dir + "/./a.bmp would replace the picture itself; not written"}, {}},
        {{"export", a, Path("hard.pdf"), "--one-file", "-o", Path("hard.pdf")},
         {a + ": the PDF " + Path("hard.pdf") + " would replace the picture itself; not written"}, {}},
        {{"export", c1, c2},
         {c2 + ": the PDF " + Path("c.pdf") + " is already the output of " + c1 + "; not written"}, {Path("c.pdf")}},
        {{"export", d1, d2, other, "--out-dir", Path("out")},
         {d2 + ": the PDF " + Path("out") + "/p.pdf is already the output of " + d1 + "; not written"},
         {Path("out/p.pdf"), Path("out/q.pdf")}},
        {{"export", d1, "--out-dir", Path("d1/"), "-j", "1", d1},
         {d1 + ": the PDF " + Path("d1/") + "p.pdf is already the output of " + d1 + "; not written"},
         {Path("d1/p.pdf")}},
    };
    for (const auto& c : cases) {
        // Removes what an earlier run may have left, so that a PDF found afterwards was written by
        // this case.
        for (const auto& w : c.written) std::filesystem::remove(w);
        EXPECT_EQ(Run(c.args), 1) << c.messages[0];
        std::vector<std::string> lines;
        std::istringstream in(err.str());
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        EXPECT_EQ(lines, c.messages);
        for (const auto& w : c.written) EXPECT_EQ(FileText(w).rfind("%PDF-1.2", 0), 0u) << w;
        EXPECT_EQ(FileText(a), aBytes);
        // Both names are read because they can come apart: replacing hard.pdf by a rename would
        // leave a.bmp intact and only change what hard.pdf refers to.
        EXPECT_EQ(FileText(Path("hard.pdf")), aBytes);
    }
    // The raster command does not write over its picture either.
    EXPECT_EQ(Run({"raster", a, Path("hard.pdf")}), 1);
    EXPECT_EQ(err.str(), a + ": the PPM " + Path("hard.pdf") + " would replace the picture itself; not written\n");
    EXPECT_EQ(FileText(a), aBytes);
}

// Pins the exact text, in which the picture's path as given comes first, then the message with its
// full stop. This holds even when the output is at fault: in the last case the line starts with
// a.bmp although it is the PDF's folder that does not exist, and that folder is not created.
TEST_F(Cli, MessagesAreTheWindowsFullStopIncluded) {
    WriteFileBytes(Path("broken.bmp"), {'B', 'M', 1, 2});
    EXPECT_EQ(Run({"export", Path("broken.bmp")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n");
    EXPECT_EQ(Run({"info", Path("missing.bmp")}), 1);
    EXPECT_EQ(err.str(), Path("missing.bmp") + ": Impossible d'ouvrir le fichier " + Path("missing.bmp") + ".\n");
    EXPECT_EQ(Run({"raster", Path("broken.bmp"), Path("x.ppm")}), 1);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n");
    EXPECT_EQ(Run({"export", Picture("a.bmp"), "-o", Path("no/such/x.pdf")}), 1);
    EXPECT_EQ(err.str(), Path("a.bmp") + ": Impossible de créer le fichier " + Path("no/such/x.pdf") + ".\n");
}

TEST_F(Cli, PortableMapsOfEveryKindReadOrRefused) {
    // An arbitrary map under a pixel map's name is read for what it is; a
    // kind no reader knows is an error, never a picture of no size.
    const std::string pam = "P7\nWIDTH 3\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n" + std::string(18, 'x');
    // The 18 bytes are the complete raster: 3 x 2 pixels of 3 samples, one byte each.
    WriteFileBytes(Path("arbitrary.ppm"), std::vector<uint8_t>(pam.begin(), pam.end()));
    EXPECT_EQ(Run({"info", Path("arbitrary.ppm")}), 0) << err.str();
    EXPECT_NE(out.str().find("3x2"), std::string::npos) << out.str();
    const std::string other = "P9\n3 2\n255\n" + std::string(18, 'x');
    WriteFileBytes(Path("other.pnm"), std::vector<uint8_t>(other.begin(), other.end()));
    EXPECT_EQ(Run({"info", Path("other.pnm")}), 1);
    EXPECT_EQ(err.str(), Path("other.pnm") + ": PPM: unknown kind P9.\n");
    // One pixel with a maximum value of 0, a divisor that scaling samples could not use; the
    // header has to be refused before any pixel is drawn.
    const std::string zero = "P5\n1 1\n0\n\x01";
    WriteFileBytes(Path("zero.pgm"), std::vector<uint8_t>(zero.begin(), zero.end()));
    EXPECT_EQ(Run({"raster", Path("zero.pgm"), Path("zero-out.ppm")}), 1);
    EXPECT_EQ(err.str(), Path("zero.pgm") + ": PPM: invalid maximum value 0.\n");
}

// The child starts a replacement of t.pdf and is ended by a signal before anything completes it.
// The parent then checks that the old content is still there and that t.pdf is the only name in
// the folder.
TEST_F(Cli, AnEndingSignalRemovesTheTemporaryFileAndKeepsTheOldOne) {
    WriteFileBytes(Path("t.pdf"), {'o', 'l', 'd'});
    for (int sig : {SIGINT, SIGTERM}) {
        pid_t pid = fork();
        if (pid == 0) {
            // Called in the child only, so the signal handling of the test program itself does not
            // change. It comes before the replacement is opened, so the temporary file is covered
            // from the moment it exists.
            RemoveTemporaryFilesOnSignals();
            TFileReplacement file(Path("t.pdf"));
            file.Stream().WriteString(std::string(200000, 'x'));
            ::raise(sig);
            // Reached only if the signal did not end the process; the parent then sees a normal
            // exit with 3 and its WIFSIGNALED check fails.
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        // The child must die of the very signal it got, not exit with a code after cleaning up, so
        // that a shell or a calling program can tell it was interrupted.
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(FileText(Path("t.pdf")), "old");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"t.pdf"});
    }
}

}  // namespace

// What the libraries write on their own is dropped; anything else, the
// program's own lines among it, passes.
TEST(StderrFilter, DropsTheLibrariesOwnLinesOnly) {
    // The pairs hold a line and whether it is to be dropped. The last three must pass although
    // they resemble noise: one speaks of JPEG XL but starts with a file name, one is a sanitizer
    // report that must not be lost, and one begins with "lib/j" without being a decoder's source
    // position.
    const std::pair<const char*, bool> cases[] = {
        {"libpng error: IDAT: CRC error\n", true},
        {"./lib/jxl/decode.cc:2143: missing input\n", true},
        {"./lib/jxl/dec_frame.cc:717: JXL_FAILURE: Error in AC group\n", true},
        {"Unknown OBU type 14 of size 58\n", true},
        {"Error parsing frame header\n", true},
        {"a.jxl: JPEG XL: damaged data.\n", false},
        {"AddressSanitizer: heap-buffer-overflow\n", false},
        {"lib/jpeg is not a library line\n", false},
    };
    for (const auto& [line, noise] : cases) EXPECT_EQ(TStderrFilter::IsLibraryNoise(line), noise) << line;
}

// Control bytes and bytes that are not UTF-8 are shown as \xNN; letters of
// every script pass as they are.
TEST(Printable, EscapesWhatATerminalWouldActOn) {
    // The decision is made per character, but the escaping per byte: the C1 control U+009B is
    // valid UTF-8 and still becomes "\xc2\x9b". The explicit length 8 keeps the zero byte inside
    // the string, where a plain literal would end at it. "\x9b" and "2J" are separate literals
    // because the hex escape would otherwise take in the 2.
    const std::pair<std::string, std::string> cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"\x1b[31mred.jpg", "\\x1b[31mred.jpg"},
        {"a\nb: forged line", "a\\x0ab: forged line"},
        {std::string("nul\0.jpg", 8), "nul\\x00.jpg"},
        {"tab\tdel\x7f", "tab\\x09del\\x7f"},
        {"Été à Noël — 写真.jpg", "Été à Noël — 写真.jpg"},
        {"c1\xc2\x9b" "2J", "c1\\xc2\\x9b2J"},     // CSI as a C1 control
        {"latin1 \xe9t\xe9", "latin1 \\xe9t\\xe9"},  // not UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
    };
    for (const auto& [in, shown] : cases) EXPECT_EQ(Printable(in), shown) << shown;
}

// Counts newline characters, so a last line without one is not counted; a message of one complete
// line gives 1.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A name holding an escape sequence or a newline is shown escaped in every
// line the command line prints: info's line, its message, export's.
TEST_F(Cli, ControlBytesInNamesAreShownEscaped) {
    // A valid picture under a hostile name, so the escaped form is checked on stdout too, in the
    // line info prints on success.
    const std::string good = Picture("\x1b]0;title\x07\nok.bmp");
    const std::string bad = Path("\x1b[2Jbroken\n.bmp");
    WriteFileBytes(bad, {'B', 'M', 1, 2, 3});
    EXPECT_EQ(Run({"info", good, bad}), 1);
    EXPECT_EQ(out.str(), dir + "/\\x1b]0;title\\x07\\x0aok.bmp: TBitmap 12x9 pf24bit\n");
    EXPECT_EQ(err.str().rfind(dir + "/\\x1b[2Jbroken\\x0a.bmp: ", 0), 0u) << err.str();
    EXPECT_EQ(Lines(err.str()), 1) << err.str();
    EXPECT_EQ(Run({"export", bad, "--out-dir", Path("out")}), 1);
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
    EXPECT_EQ(Lines(err.str()), 1) << err.str();
    EXPECT_EQ(Run({"raster", bad, Path("x.ppm")}), 1);
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
    // An unknown option is repeated in its error message, so text from the arguments needs the
    // same escaping as a file name, on the usage path that ends with 2.
    EXPECT_EQ(Run({"info", "--\x1b[5m"}), 2);
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos) << err.str();
}

// A PNG or GIF cut short is exported with what arrived, and said to be cut,
// as a JPEG is; one cut before any row is refused.
TEST_F(Cli, PicturesCutShortAreExportedAndSaidToBeCut) {
    const auto png = testing_support::ReadFileBytes(testing_support::DataPath("png/basn2c08.png"));
    const auto gif = testing_support::ReadFileBytes(testing_support::DataPath("gif/16-colours.gif"));
    // Keeps the first 60 % of the PNG, and the first 96 bytes (0x60) of the GIF below, so that
    // each file ends after some of its rows.
    WriteFileBytes(Path("cut.png"), std::vector<uint8_t>(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() * 6 / 10)));
    WriteFileBytes(Path("cut.gif"), std::vector<uint8_t>(gif.begin(), gif.begin() + 0x60));
    for (const char* name : {"cut.png", "cut.gif"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Run({"export", Path(name), "-o", Path(std::string(name) + ".pdf")}), 0) << err.str();
        const std::string head = Path(name) + ": image tronquée : seules ";
        ASSERT_EQ(err.str().rfind(head, 0), 0u) << err.str();
        EXPECT_NE(err.str().find(" lignes sur "), std::string::npos) << err.str();
    }
    // Keeps 43 bytes: the 8-byte signature, the 25 bytes of the IHDR chunk (length 4, type 4, data
    // 13, CRC 4), then the next chunk's 8 bytes of length and type and 2 bytes of its data. The
    // size of the picture is known, but no row can be decoded from this.
    WriteFileBytes(Path("header.png"), std::vector<uint8_t>(png.begin(), png.begin() + 8 + 25 + 8 + 2));
    EXPECT_EQ(Run({"export", Path("header.png")}), 1);
}
