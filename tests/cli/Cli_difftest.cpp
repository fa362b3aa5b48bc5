#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstring>
#include <sstream>

#include "pictures/HeifFixtures.h"
#include "support/TestSupport.h"
#include "support/WebPBuilder.h"

namespace {

using namespace testing_support;

class CliPictures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
        dir_ = MakeTempDir("clipics");
    }
    std::string Path(const std::string& n) const { return dir_ + "/" + n; }
    // Makes a picture with ImageMagick from a plasma of 61 x 43.
    std::string Make(const std::string& name, const std::string& opts, const std::string& prefix = "") {
        std::string p = Path(name);
        EXPECT_EQ(testing_support::Run("convert -size 61x43 -seed 9 plasma:fractal " + opts + " " + ShellQuote(prefix + p)), 0)
            << name;
        return p;
    }
    int Cli(std::vector<std::string> args) {
        out_.str(""), err_.str("");
        return RunCli(args, out_, err_);
    }
    std::string dir_;
    std::ostringstream out_, err_;
};

struct Made {
    const char* name;
    const char* opts;  // ImageMagick options; the output format comes from the name or a prefix
    const char* kind;
    const char* pixelFormat;
    int tolerance;
};

const Made kMade[] = {
    {"photo.jpg", "-quality 90", "TJPEGImage", "pf24bit", 2},
    {"photo.jpeg", "-quality 70 -sampling-factor 1x1", "TJPEGImage", "pf24bit", 2},
    {"gray.jpg", "-colorspace Gray", "TJPEGImage", "pf24bit", 2},
    {"p1.bmp", "-type Bilevel bmp3:", "TBitmap", "pf1bit", 0},
    {"p4.bmp", "-colors 12 -type Palette bmp3:", "TBitmap", "pf4bit", 0},
    {"p8.bmp", "-colors 200 -type Palette bmp3:", "TBitmap", "pf8bit", 0},
    {"rle8.bmp", "-colors 200 -type Palette -compress RLE bmp3:", "TBitmap", "pf8bit", 0},
    {"rle8few.rle", "-colors 12 -type Palette -compress RLE bmp3:", "TBitmap", "pf8bit", 0},
    {"rgb565.dib", "-define bmp:subtype=RGB565 bmp:", "TBitmap", "pf16bit", 0},
    {"rgb24.bmp", "-type TrueColor bmp3:", "TBitmap", "pf24bit", 0},
    {"rgb32.bmp", "-type TrueColorAlpha -channel A -evaluate set 100% +channel bmp:", "TBitmap", "pf32bit", 0},
    {"icon.ico", "-colors 14", "TIcon", "pf24bit", 0},
    {"noext", "-quality 90 jpg:", "TOleGraphic", "pf24bit", 2},
};

TEST_F(CliPictures, InfoAndRasterMatchImageMagick) {
    for (const auto& m : kMade) {
        std::string opts = m.opts, prefix;
        if (auto colon = opts.rfind(' '); opts.back() == ':') {
            prefix = opts.substr(colon == std::string::npos ? 0 : colon + 1);
            opts = colon == std::string::npos ? "" : opts.substr(0, colon);
        }
        std::string p = Path(m.name);
        ASSERT_EQ(testing_support::Run("convert -size 61x43 -seed 9 plasma:fractal " + opts + " " +
                                       ShellQuote(prefix + p)),
                  0)
            << m.name;
        ASSERT_EQ(Cli({"info", p}), 0) << m.name << ": " << err_.str();
        EXPECT_EQ(out_.str(), p + ": " + m.kind + " 61x43 " + m.pixelFormat + "\n");
        std::string ppm = p + ".ppm";
        ASSERT_EQ(Cli({"raster", p, ppm}), 0) << m.name << ": " << err_.str();
        RgbImage ref = DecodeWithImageMagick(p, "-background white -flatten");
        Diff d = Compare(ReadPnm(ppm), ref, m.tolerance);
        EXPECT_EQ(d.over, 0u) << m.name << " at " << d.where << " max " << d.maxDiff;
    }
}

TEST_F(CliPictures, DamagedTruncatedAndOversizedFilesFailWithTheirMessage) {
    auto bytes = [](const std::string& p) { return ReadFileBytes(p); };
    auto write = [&](const std::string& name, std::vector<uint8_t> b) {
        WriteFileBytes(Path(name), b);
        return Path(name);
    };
    auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(n);
        return b;
    };
    auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    const auto jpg = bytes(Make("ok.jpg", "-quality 90"));
    const auto bmp = bytes(Make("ok.bmp", "-type TrueColor", "bmp3:"));
    const auto ico = bytes(Make("ok.ico", "-colors 14"));
    // The frame header's size fields of the JPEG file.
    size_t sof = 0;
    for (size_t i = 2; i + 9 < jpg.size(); ++i)
        if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, 0u);
    auto bigJpg = jpg;
    bigJpg[sof + 5] = bigJpg[sof + 7] = 0xEA, bigJpg[sof + 6] = bigJpg[sof + 8] = 0x60;  // 60000 x 60000

    const size_t dibAt = ico[18] | (ico[19] << 8);  // the first image's header
    struct Bad {
        std::string path;
        std::string message;  // the start of what follows "PATH: "
    };
    const Bad cases[] = {
        // cut in its headers (a JPEG cut in its scan shows what arrived)
        {write("cut.jpg", cut(jpg, sof + 6)), "Erreur JPEG #"},
        {write("notjpeg.jpg", bmp), "Erreur JPEG #"},
        {write("big.jpg", bigJpg), "Image trop grande"},
        {write("cut.bmp", cut(bmp, bmp.size() - 100)), "Image bitmap incorrecte"},
        {write("bad.bmp", set32(bmp, 14, 77)), "Image bitmap incorrecte"},
        {write("big.bmp", set32(set32(bmp, 18, 50000), 22, 50000)), "Image trop grande"},
        {write("bad.ico", set32(ico, 6 + 12, 0x7FFFFFF0)), "Image icône incorrecte"},
        {write("cut.ico", cut(ico, ico.size() / 2)), "Image icône incorrecte"},
        {write("big.ico", set32(set32(ico, dibAt + 4, 50000), dibAt + 8, 100000)),
         "Image trop grande"},
    };
    for (const auto& c : cases) {
        // info reads the whole file except for a JPEG, whose rows are decoded when drawn.
        int info = Cli({"info", c.path});
        if (info == 0) {
            EXPECT_NE(c.path.find(".jpg"), std::string::npos) << c.path;
        } else {
            EXPECT_EQ(info, 1);
            EXPECT_EQ(err_.str().rfind(c.path + ": " + c.message, 0), 0u) << err_.str();
        }
        EXPECT_EQ(Cli({"raster", c.path, c.path + ".ppm"}), 1) << c.path;
        EXPECT_EQ(err_.str().rfind(c.path + ": " + c.message, 0), 0u) << err_.str();
    }
}

// Qt's talk about its own setting up, and libpng's about a damaged PNG
// inside a metafile, stay off the terminal: a good export says nothing.
TEST(CliProgram, MetafileExportSaysNothingButThePicturesOwnMessages) {
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string dir = MakeTempDir("cli_quiet");
    std::vector<std::string> files = {DataPath("wmf/shapes.emf"), DataPath("wmf/shapes.wmf")};
    // A metafile whose embedded PNG libpng refuses.
    if (SharedDataAvailable("wmf-emf-misc/libuemf"))
        files.push_back(SharedDataPath("wmf-emf-misc/libuemf/test_libuemf_ref.wmf"));
    for (const auto& f : files) {
        std::string out;
        int rc = testing_support::Run("env -u XDG_RUNTIME_DIR " + ShellQuote(cli) + " export " + ShellQuote(f) +
                                          " -o " + ShellQuote(dir + "/m.pdf") + " 2>&1",
                                      &out);
        EXPECT_EQ(rc, 0) << f;
        EXPECT_EQ(out, "") << f;
        EXPECT_EQ(testing_support::Run("qpdf --check " + ShellQuote(dir + "/m.pdf") + " >/dev/null 2>&1"), 0) << f;
    }
    // A failure still gets its line.
    WriteFileBytes(dir + "/bad.wmf", {0xD7, 0xCD, 0xC6, 0x9A, 1, 2});
    std::string out;
    EXPECT_EQ(testing_support::Run("env -u XDG_RUNTIME_DIR " + ShellQuote(cli) + " export " +
                                       ShellQuote(dir + "/bad.wmf") + " 2>&1",
                                   &out),
              1);
    EXPECT_EQ(out.rfind(dir + "/bad.wmf: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

// The program ended by a signal while it writes a large document leaves no
// temporary file (named or not), and the document it was to replace stays as it was.
TEST(CliProgram, AnExportEndedBySignalLeavesNoTemporaryFile) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string dir = MakeTempDir("cli_signal");
    ASSERT_EQ(testing_support::Run("convert -size 2000x2000 xc:gray +noise Random -quality 95 " +
                                   ShellQuote(dir + "/noise.jpg")),
              0);
    WriteFileBytes(dir + "/album.pdf", {'o', 'l', 'd'});
    int caught = 0;
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<std::string> args = {cli, "export", "--keep-jpeg", "--one-file", "-o", dir + "/album.pdf"};
            for (int i = 0; i < 40; ++i) args.push_back(dir + "/noise.jpg");
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(cli.c_str(), argv.data());
            _exit(127);
        }
        // Wait for the temporary file, then end the program.
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            for (const auto& e : std::filesystem::directory_iterator(dir))
                if (e.path().filename().string().rfind(".imafolio-", 0) == 0) seen = true;
            // An unnamed file being written shows among the program's
            // descriptors as the folder, '#' and a number, deleted.
            std::error_code ec;
            for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                std::error_code ignored;
                const std::string to = std::filesystem::read_symlink(fd.path(), ignored).string();
                if (to.rfind(dir + "/#", 0) == 0) seen = true;
            }
            if (!seen) usleep(200);
        }
        if (seen) ::kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!seen || !WIFSIGNALED(status)) {
            // The write ended before the signal came: nothing to see.
            WriteFileBytes(dir + "/album.pdf", {'o', 'l', 'd'});
            continue;
        }
        ++caught;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"album.pdf", "noise.jpg"}));
        // Ended while writing, the old file stays; ended just after the
        // rename, the new one is whole.
        const std::string text = FileText(dir + "/album.pdf");
        EXPECT_TRUE(text == "old" || text.rfind("%PDF-", 0) == 0) << text.substr(0, 16);
        WriteFileBytes(dir + "/album.pdf", {'o', 'l', 'd'});
    }
    if (caught == 0) GTEST_SKIP() << "the document was written before a signal could end the program";
}

class CliFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
        dir_ = MakeTempDir("cli_files");
        ASSERT_EQ(testing_support::Run("convert -size 64x48 -seed 3 plasma:fractal " + ShellQuote(Path("ok.jpg"))), 0);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }
    std::string Path(const std::string& n) const { return dir_ + "/" + n; }
    // Runs the program under timeout: stderr and stdout together in out.
    int Program(const std::string& args, std::string& out, const std::string& prefix = "") {
        return testing_support::Run(prefix + "timeout 20 " + ShellQuote(std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli") +
                                        " " + args + " 2>&1",
                                    &out);
    }
    // The names in the folder apart from the picture, with what each is.
    std::vector<std::string> Kinds() const {
        std::vector<std::string> k;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const auto s = std::filesystem::symlink_status(e.path());
            std::error_code ec;
            const auto t = std::filesystem::status(e.path(), ec);
            k.push_back(e.path().filename().string() + ":" + std::to_string(int(s.type())) + ":" + std::to_string(int(t.type())));
        }
        std::sort(k.begin(), k.end());
        return k;
    }
    std::string dir_;
};

// An output that is there but is no regular file, nor a link to one, is
// refused by name, and stays as it was: /dev/null stays the null device.
TEST_F(CliFiles, ExportAndRasterRefuseOutputsThatAreNoRegularFiles) {
    ASSERT_EQ(::mkfifo(Path("fifo.pdf").c_str(), 0600), 0);
    ASSERT_EQ(testing_support::Run("python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' " +
                                   ShellQuote(Path("sock.pdf"))),
              0);
    ASSERT_EQ(::symlink("/dev/null", Path("null.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("fifo.pdf", Path("to-fifo.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("gone.pdf", Path("dangling.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("loop2.pdf", Path("loop1.pdf").c_str()), 0);
    ASSERT_EQ(::symlink("loop1.pdf", Path("loop2.pdf").c_str()), 0);
    const auto before = Kinds();
    for (const char* name : {"fifo.pdf", "sock.pdf", "null.pdf", "to-fifo.pdf", "dangling.pdf", "loop1.pdf"}) {
        const std::string x = Path(name);
        std::string out;
        EXPECT_EQ(Program("export " + ShellQuote(Path("ok.jpg")) + " -o " + ShellQuote(x), out), 1) << name;
        EXPECT_EQ(out, Path("ok.jpg") + ": " + x + " n'est pas un fichier ordinaire ; rien n'est écrit.\n") << name;
        EXPECT_EQ(Program("raster " + ShellQuote(Path("ok.jpg")) + " " + ShellQuote(x), out), 1) << name;
        EXPECT_EQ(out, Path("ok.jpg") + ": " + x + " n'est pas un fichier ordinaire ; rien n'est écrit.\n") << name;
        EXPECT_EQ(Program("export --one-file " + ShellQuote(Path("ok.jpg")) + " -o " + ShellQuote(x), out), 1) << name;
        EXPECT_EQ(out, Path("ok.jpg") + ": " + x + " n'est pas un fichier ordinaire ; rien n'est écrit.\n") << name;
    }
    EXPECT_EQ(Kinds(), before);
    struct stat null{};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
}

// A pipe as a picture is refused at once in every command: nothing waits
// for a writer that never comes.
TEST_F(CliFiles, APipeAsInputIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(Path("pipe.jpg").c_str(), 0600), 0);
    const std::string p = ShellQuote(Path("pipe.jpg"));
    const std::string message = Path("pipe.jpg") + ": " + Path("pipe.jpg") + " n'est pas un fichier ordinaire.\n";
    for (const std::string& args : {"info " + p, "raster " + p + " " + ShellQuote(Path("r.ppm")),
                                    "export " + p + " -o " + ShellQuote(Path("e.pdf")),
                                    "export --one-file " + p + " " + ShellQuote(Path("ok.jpg")) + " -o " + ShellQuote(Path("all.pdf"))}) {
        std::string out;
        EXPECT_EQ(Program(args, out), 1) << args;  // timeout's 124 is a hang
        EXPECT_EQ(out.substr(0, message.size()), message) << args;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("r.ppm")));
    EXPECT_FALSE(std::filesystem::exists(Path("e.pdf")));
    EXPECT_TRUE(std::filesystem::exists(Path("all.pdf")));  // the other picture's page
}

// Many workers asked for under a tight address space: those that cannot
// start, or run out of memory, leave their pictures to the others; every
// picture is written and no temporary file is left.
TEST_F(CliFiles, ManyJobsUnderAMemoryLimitWriteEveryPicture) {
    if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit missing";
    std::string names;
    for (int i = 0; i < 70; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        std::filesystem::copy_file(Path("ok.jpg"), Path(name));
        names += " " + ShellQuote(Path(name));
    }
    for (const char* limit : {"--as=1000000000", "--as=400000000"}) {
        std::string out;
        EXPECT_EQ(Program("export -j 64" + names, out, std::string("prlimit ") + limit + " "), 0) << limit << ": " << out;
        size_t pdfs = 0, other = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n.size() > 4 && n.substr(n.size() - 4) == ".pdf") {
                ++pdfs;
                std::filesystem::remove(e.path());
            } else if (n.substr(n.size() - 4) != ".jpg") {
                ++other;
            }
        }
        EXPECT_EQ(pdfs, 70u) << limit;
        EXPECT_EQ(other, 0u) << limit;
        // One document of them all, in order. Its pages are added on the
        // main thread while the workers make the next pictures, and are not
        // made again: the tight limit is for the separate documents.
        if (std::string(limit) != "--as=1000000000") continue;
        EXPECT_EQ(Program("export --one-file -j 64 -o " + ShellQuote(Path("all.pdf")) + names, out,
                          std::string("prlimit ") + limit + " "),
                  0)
            << limit << ": " << out;
        std::string pages;
        testing_support::Run("pdfinfo " + ShellQuote(Path("all.pdf")) + " | grep Pages:", &pages);
        EXPECT_NE(pages.find(" 70"), std::string::npos) << pages;
        std::filesystem::remove(Path("all.pdf"));
    }
}

// Pictures of 12 megapixels, more of them at once than the address space
// holds: a picture that runs out of memory beside the others is made again
// once they are done, and every one is written.
TEST_F(CliFiles, LargePicturesUnderAMemoryLimitAreMadeAgainAlone) {
    if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit missing";
    ASSERT_EQ(testing_support::Run("convert -size 4000x3000 -seed 1 plasma:fractal -quality 85 " + ShellQuote(Path("big.jpg"))), 0);
    std::string names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "b" + std::to_string(i) + ".jpg";
        std::filesystem::copy_file(Path("big.jpg"), Path(name));
        names += " " + ShellQuote(Path(name));
    }
    std::string out;
    EXPECT_EQ(Program("export -j 20" + names, out, "prlimit --as=600000000 "), 0) << out;
    EXPECT_EQ(out, "");
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(std::filesystem::exists(Path("b" + std::to_string(i) + ".pdf"))) << i;
}

// Every hostile HEIF or AVIF structure gets its one line from the program
// itself, in each command, and the program ends normally.
TEST_F(CliFiles, HostileHeifStructuresGetTheirMessage) {
    for (const auto& c : testing_support::HeifCases()) {
        if (c.Expected.empty()) continue;
        const std::string file = Path("hostile.avif");
        WriteFileBytes(file, c.File);
        for (const std::string& args : {"info " + ShellQuote(file), "raster " + ShellQuote(file) + " " + ShellQuote(Path("r.ppm")),
                                        "export " + ShellQuote(file) + " -o " + ShellQuote(Path("e.pdf"))}) {
            std::string out;
            EXPECT_EQ(Program(args, out), 1) << c.Name << ": " << args << ": " << out;
            EXPECT_EQ(out.rfind(file + ": ", 0), 0u) << c.Name << ": " << out;
            EXPECT_NE(out.find(c.Expected), std::string::npos) << c.Name << ": " << out;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(Path("r.ppm")));
    EXPECT_FALSE(std::filesystem::exists(Path("e.pdf")));
}

}  // namespace

// Workers share the memory the process is given: six pictures that each
// need a good part of it are exported by six workers under an address-space
// limit that six at once would break, the large ones one after another.
TEST(CliProgram, ParallelWorkersShareTheMemoryTheyAreGiven) {
    if (!HaveTool("prlimit")) GTEST_SKIP() << "prlimit missing";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit";
#endif
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string dir = MakeTempDir("cli_share");
    // 48 MB of bitmap and 64 MB inside libwebp each, from 32 bytes.
    const auto picture = webp::Still(4096, 4096, 0xFF3060C0);
    std::string args;
    for (int i = 0; i < 6; ++i) {
        WriteFileBytes(dir + "/p" + std::to_string(i) + ".webp", picture);
        args += " " + ShellQuote(dir + "/p" + std::to_string(i) + ".webp");
    }
    std::string out;
    const int rc = testing_support::Run("IMAFOLIO_MAX_BYTES=314572800 prlimit --as=1258291200 " + ShellQuote(cli) +
                                            " export -j 6 --out-dir " + ShellQuote(dir) + args + " 2>&1",
                                        &out);
    EXPECT_EQ(rc, 0) << out;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(testing_support::Run("qpdf --check " + ShellQuote(dir + "/p" + std::to_string(i) + ".pdf") + " >/dev/null 2>&1"), 0) << i;
}

// A damaged JPEG XL or AVIF gives one line, the program's own: libjxl's
// trace and the AV1 decoder's log stay off the terminal, and libheif's
// texts lose their newline (no blank line, the full stop at the end).
TEST(CliProgram, ADamagedPictureGivesOneLineWhateverItsLibrarySays) {
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string dir = MakeTempDir("cli_one_line");
    int files = 0;
    for (const char* seed : {"jxl/colour.jxl", "jxl/alpha.jxl", "avif/alpha.avif", "avif/colour12.avif", "heif/colour.heic"}) {
        const auto bytes = ReadFileBytes(DataPath(seed));
        // The data overwritten from a spread of places to the end.
        for (int k = 1; k < 40; k += 2) {
            std::vector<uint8_t> damaged = bytes;
            for (size_t i = damaged.size() * static_cast<size_t>(k) / 40; i < damaged.size(); ++i)
                damaged[i] = static_cast<uint8_t>(i * 37);
            const std::string ext = std::string(seed).substr(std::string(seed).rfind('.'));
            const std::string path = dir + "/d" + std::to_string(files++) + ext;
            WriteFileBytes(path, damaged);
            std::string out;
            const int rc = testing_support::Run(ShellQuote(cli) + " info " + ShellQuote(path) + " 2>&1", &out);
            EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << seed << " from " << k << "/40:\n" << out;
            EXPECT_EQ(out.rfind(path + ": ", 0), 0u) << out;
            // The message ends as the window's do: not in a space or a blank line.
            if (rc != 0) EXPECT_GT(static_cast<unsigned char>(out[out.size() - 2]), ' ') << out;
        }
    }
}
