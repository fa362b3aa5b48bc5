// What the real imafolio-cli loads: only what its command needs. Qt comes
// with the first metafile drawn (through its module), each photo library
// with the first picture of its format; the rest starts without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "support/TestSupport.h"

namespace {

using testing_support::DataPath;
using testing_support::FileText;
using testing_support::MakeTempDir;
using testing_support::ShellQuote;

// The tests run the built program as a process of its own, because the libraries loaded into this
// test process would say nothing about the program's.
const std::string kCli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";

class Startup : public ::testing::Test {
protected:
    // Each test starts in a new folder holding one small bitmap made on the spot, a picture the
    // program can export without any of the photo libraries.
    void SetUp() override {
        dir = MakeTempDir("startup");
        TBitmap pic(16, 12);
        TMemoryStream bmp;
        pic.SaveToStream(bmp);
        bmp.SaveToFile(dir + "/a.bmp");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // The libraries the program opened while running args (the dynamic
    // loader's own account), and its exit status.
    int Loaded(const std::string& program, const std::string& args, std::string* files) {
        // The loader adds a process number to the name given in LD_DEBUG_OUTPUT, so the log is
        // found by its prefix ld.log. Several processes would leave several logs, which are
        // joined.
        std::string log = dir + "/ld.log";
        // The program name is quoted here, but args goes in as it stands since it holds several
        // words; callers quote the paths inside it.
        int rc = testing_support::Run("LD_DEBUG=files LD_DEBUG_OUTPUT=" + ShellQuote(log) + " " + ShellQuote(program) +
                                      " " + args + " >/dev/null 2>&1");
        files->clear();
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind("ld.log", 0) == 0) {
                *files += FileText(e.path().string());
                // The log goes once read, or the next run in this folder would count the libraries
                // of this one too.
                std::filesystem::remove(e.path());
            }
        return rc;
    }
    static bool Has(const std::string& files, const std::string& lib) {
        // The loader writes a name with its version, so "file=libQt6Gui" also matches
        // "file=libQt6Gui.so.6".
        return files.find("file=" + lib) != std::string::npos;
    }
    std::string dir;
};

TEST_F(Startup, EachCommandLoadsOnlyWhatItNeeds) {
    const std::string wmf = DataPath("wmf/shapes.wmf"), webp = DataPath("webp/lossy.webp");
    const std::string avif = DataPath("avif/colour.avif");
    // A missing fixture would make the command fail for a reason unrelated to loading, so the test
    // stops here first.
    for (const auto& f : {wmf, webp, avif}) ASSERT_TRUE(std::filesystem::exists(f)) << f;
    // The entry libwebp.so keeps its suffix so that libraries whose names merely begin the same
    // way, such as libwebpdemux, are not taken for it.
    const std::vector<std::string> watched = {"libQt6Gui", "libQt6Core", "libwebp.so", "libheif",
                                              "libavif",   "libjxl",     "libexif",    "liblcms2"};
    struct Case {
        std::string args;
        std::vector<std::string> loaded;  // of the watched ones
    };
    const Case cases[] = {
        {"--version", {}},
        {"--help", {}},
        {"export --help", {}},
        {"export " + ShellQuote(dir + "/a.bmp"), {}},
        {"info " + ShellQuote(webp), {"libwebp.so"}},
        {"info " + ShellQuote(avif), {"libavif"}},
        {"raster " + ShellQuote(wmf) + " " + ShellQuote(dir + "/w.ppm"), {"libQt6Gui", "libQt6Core"}},
    };
    for (const auto& c : cases) {
        std::string files;
        EXPECT_EQ(Loaded(kCli, c.args, &files), 0) << c.args;
        for (const auto& lib : watched) {
            // Both directions are checked: a watched library the case does not list must be
            // absent, just as a listed one must be there.
            bool expected = std::find(c.loaded.begin(), c.loaded.end(), lib) != c.loaded.end();
            EXPECT_EQ(Has(files, lib), expected) << c.args << ": " << lib;
        }
    }
}

// The metafile drawn through the module is the one drawn in this process,
// where the player is linked in.
TEST_F(Startup, TheModuleDrawsMetafilesAsThePlayerLinkedIn) {
    for (const char* name : {"wmf/shapes.wmf", "wmf/shapes.emf"}) {
        std::string picture = DataPath(name);
        if (!std::filesystem::exists(picture)) {
            ADD_FAILURE() << picture << " missing";
            continue;
        }
        ASSERT_EQ(testing_support::Run(ShellQuote(kCli) + " raster " + ShellQuote(picture) + " " +
                                       ShellQuote(dir + "/program.ppm")),
                  0)
            << name;
        std::ostringstream out, err;
        // The same command runs inside this process through RunCli, and the two PPM files must
        // match byte for byte. EXPECT_TRUE keeps their binary contents out of a failure message.
        ASSERT_EQ(RunCli({"raster", picture, dir + "/here.ppm"}, out, err), 0) << err.str();
        EXPECT_TRUE(FileText(dir + "/program.ppm") == FileText(dir + "/here.ppm")) << name;
    }
}

// Without its module the program still does everything but draw a
// metafile, and says why it cannot.
TEST_F(Startup, WithoutTheModuleOnlyMetafilesFailWithAMessage) {
    // The binary is copied alone into an empty folder, so nothing that normally lies beside it can
    // be found from there.
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::copy_file(kCli, dir + "/bin/imafolio-cli");
    std::filesystem::permissions(dir + "/bin/imafolio-cli", std::filesystem::perms::owner_all);
    std::string err;
    // No output name is given, so the PDF is expected beside the picture, as a.pdf.
    EXPECT_EQ(testing_support::Run(ShellQuote(dir + "/bin/imafolio-cli") + " export " + ShellQuote(dir + "/a.bmp") +
                                   " 2>&1"),
              0);
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.pdf"));
    const std::string wmf = DataPath("wmf/shapes.wmf");
    EXPECT_EQ(testing_support::Run(ShellQuote(dir + "/bin/imafolio-cli") + " export " + ShellQuote(wmf) + " -o " +
                                       ShellQuote(dir + "/w.pdf") + " 2>&1",
                                   &err),
              1);
    // A result of 0 from rfind with position 0 means that the output begins with this text: the
    // picture's path comes first, then the reason.
    EXPECT_EQ(err.rfind(wmf + ": MetaFichier incorrect : module de dessin ", 0), 0u) << err;
    EXPECT_NE(err.find("introuvable"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/w.pdf"));
}

}  // namespace
