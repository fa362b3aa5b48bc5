#include "pictures/TargaGraphic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Exception.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

const char* const kSuite = "tga-testsuite";

// Every conformance file with a reference picture, read from the file and
// from memory, against that reference.
TEST(TargaConformance, MatchesTheReferencePictures) {
    if (!SharedDataAvailable(kSuite)) GTEST_SKIP() << "no ../shared/testdata/" << kSuite;
    const char* names[] = {"cbw8",     "ctc24",         "ubw8",          "utc24",        "utc32",
                           "b5-attrib", "b5-noattrib",  "b5-cmap",       "b5-unused-cmap", "bottom_left",
                           "bottom_right", "top_left", "top_right", "cmap_offset"};
    for (const char* name : names) {
        const std::string file = SharedDataPath(std::string(kSuite) + "/images/" + name + ".tga");
        const std::string ref = SharedDataPath(std::string(kSuite) + "/reference-png/" + name + ".tga.png");
        TTargaGraphic fromFile;
        ASSERT_NO_THROW(fromFile.LoadFromFile(file)) << name;
        TMemoryStream mem(ReadFileBytes(file));
        TTargaGraphic fromMemory;
        fromMemory.LoadFromStream(mem);
        const RgbImage expected = DecodeWithImageMagick(ref);
        const Diff d = Compare(ToRgb(fromFile), expected);
        EXPECT_EQ(d.over, 0u) << name << ": " << d.where;
        EXPECT_EQ(Compare(ToRgb(fromMemory), expected).over, 0u) << name;
    }
}

// The files without a reference picture against netpbm's reader.
TEST(TargaConformance, FilesWithoutReferenceMatchNetpbm) {
    if (!SharedDataAvailable(kSuite)) GTEST_SKIP() << "no ../shared/testdata/" << kSuite;
    if (!HaveTool("tgatoppm")) GTEST_SKIP() << "tgatoppm not installed";
    const std::string dir = MakeTempDir("tga-netpbm");
    for (const char* name : {"ccm8", "ucm8", "utc16"}) {
        const std::string file = SharedDataPath(std::string(kSuite) + "/images/" + name + ".tga");
        const std::string ppm = dir + "/" + name + ".ppm";
        ASSERT_EQ(testing_support::Run("tgatoppm " + ShellQuote(file) + " >" + ShellQuote(ppm) + " 2>/dev/null"), 0) << name;
        TTargaGraphic g;
        g.LoadFromFile(file);
        // netpbm widens 5-bit channels by shifting; allow for the low bits.
        const Diff d = Compare(ToRgb(g), ReadPnm(ppm), std::string(name) == "utc16" ? 7 : 0);
        EXPECT_EQ(d.over, 0u) << name << ": " << d.where;
    }
}

TEST(TargaConformance, MalformedFilesFailCleanly) {
    if (!SharedDataAvailable(kSuite)) GTEST_SKIP() << "no ../shared/testdata/" << kSuite;
    for (const auto& entry : std::filesystem::directory_iterator(SharedDataPath(std::string(kSuite) + "/malformed-regression"))) {
        TTargaGraphic g;
        try {
            g.LoadFromFile(entry.path().string());
        } catch (const Exception&) {
            // A named error is a clean outcome; so is a (partial) picture.
        }
    }
}

// Files written by netpbm and ImageMagick in each layout, against tgatoppm.
TEST(TargaWriters, NetpbmAndImageMagickFiles) {
    if (!HaveTool("pamtotga") || !HaveTool("tgatoppm") || !HaveTool("convert")) GTEST_SKIP() << "netpbm/ImageMagick missing";
    const std::string dir = MakeTempDir("tga-writers");
    const std::string src = dir + "/src.ppm";
    // A picture with a gradient, a few flat areas for runs, and an odd width.
    ASSERT_EQ(testing_support::Run("convert -size 37x23 gradient:red-blue \\( -size 37x8 xc:green \\) -append -depth 8 " +
                  ShellQuote("ppm:" + src)),
              0);
    const std::string grey = dir + "/grey.pgm";
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + " -colorspace gray -depth 8 " + ShellQuote("pgm:" + grey)), 0);
    const std::string few = dir + "/few.ppm";
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + " -colors 16 -depth 8 " + ShellQuote("ppm:" + few)), 0);
    struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"pamtotga rgb raw", "pamtotga -rgb -norle " + ShellQuote(src)},
        {"pamtotga rgb rle", "pamtotga -rgb " + ShellQuote(src)},
        {"pamtotga grey rle", "pamtotga -mono " + ShellQuote(grey)},
        {"pamtotga grey raw", "pamtotga -mono -norle " + ShellQuote(grey)},
        {"pamtotga colour-mapped rle", "pamtotga -cmap " + ShellQuote(few)},
        {"pamtotga colour-mapped raw", "pamtotga -cmap -norle " + ShellQuote(few)},
        {"ImageMagick 24-bit rle", "convert " + ShellQuote(src) + " -compress RLE tga:-"},
        {"ImageMagick 32-bit", "convert " + ShellQuote(src) + " -alpha on -channel A -evaluate set 50% tga:-"},
        {"ImageMagick palette", "convert " + ShellQuote(few) + " -type Palette tga:-"},
        {"ImageMagick grey rle", "convert " + ShellQuote(grey) + " -type Grayscale -compress RLE tga:-"},
        {"ImageMagick top-down", "convert " + ShellQuote(src) + " -orient TopLeft tga:-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string tga = dir + "/" + std::to_string(n) + ".tga";
        const std::string ppm = dir + "/" + std::to_string(n++) + ".ppm";
        ASSERT_EQ(testing_support::Run(c.command + " >" + ShellQuote(tga) + " 2>/dev/null"), 0) << c.name;
        ASSERT_EQ(testing_support::Run("tgatoppm " + ShellQuote(tga) + " >" + ShellQuote(ppm) + " 2>/dev/null"), 0) << c.name;
        TTargaGraphic g;
        ASSERT_NO_THROW(g.LoadFromFile(tga)) << c.name;
        const Diff d = Compare(ToRgb(g), ReadPnm(ppm));
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where;
    }
}

}  // namespace
