#include "pictures/TargaGraphic.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

const char* const kSuite = "tga-testsuite";

// Our picture against a reference picture. Where the picture has an alpha
// byte, it must equal the reference's alpha, and colours are compared where
// the pixel is opaque (a transparent pixel's colour is anyone's choice).
Diff CompareWithReference(const TTargaGraphic& g, const std::string& ref, int tol) {
    RgbImage ours = ToRgb(g);
    RgbImage expected = DecodeWithImageMagick(ref);
    if (g.PixelFormat() == pf32bit) {
        const RgbImage alpha = DecodeWithImageMagick(ref, "-alpha extract");
        if (alpha.width != g.Width() || alpha.height != g.Height()) return Compare(ours, alpha);
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.Width(); ++x) {
                const uint8_t a = g.ScanLine(y)[static_cast<size_t>(x) * 4 + 3];
                if (a != alpha.at(x, y, 0)) {
                    Diff d;
                    d.over = 1;
                    d.where = "alpha at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    return d;
                }
                if (a != 255)
                    for (int c = 0; c < 3; ++c)
                        ours.rgb[(static_cast<size_t>(y) * ours.width + x) * 3 + c] =
                            expected.rgb[(static_cast<size_t>(y) * ours.width + x) * 3 + c] = 0;
            }
    }
    return Compare(ours, expected, tol);
}

// Every conformance file with a reference picture, read from the file and
// from memory, against that reference.
TEST(TargaConformance, MatchesTheReferencePictures) {
    if (!SharedDataAvailable(kSuite)) GTEST_SKIP() << "no ../shared/testdata/" << kSuite;
    struct {
        const char* name;
        int tol;  // 5-bit channels are widened by 8 here, by 255/31 in the reference
    } files[] = {{"cbw8", 0},         {"ctc24", 0},       {"ubw8", 0},           {"utc24", 0},
                 {"utc32", 0},        {"b5-attrib", 7},   {"b5-noattrib", 7},    {"b5-cmap", 7},
                 {"b5-unused-cmap", 7}, {"cmap_offset", 0},
                 // run-length packets that cross row ends, in each origin
                 {"bottom_left", 0},  {"bottom_right", 0}, {"top_left", 0},      {"top_right", 0}};
    for (const auto& f : files) {
        const std::string file = SharedDataPath(std::string(kSuite) + "/images/" + f.name + ".tga");
        const std::string ref = SharedDataPath(std::string(kSuite) + "/reference-png/" + f.name + ".tga.png");
        TTargaGraphic fromFile;
        ASSERT_NO_THROW(fromFile.LoadFromFile(file)) << f.name;
        TMemoryStream mem(ReadFileBytes(file));
        TTargaGraphic fromMemory;
        fromMemory.LoadFromStream(mem);
        const Diff d = CompareWithReference(fromFile, ref, f.tol);
        EXPECT_EQ(d.over, 0u) << f.name << ": " << d.where;
        EXPECT_EQ(CompareWithReference(fromMemory, ref, f.tol).over, 0u) << f.name;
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
        // 5-bit channels (the colour maps of ccm8 and ucm8, the pixels of
        // utc16) are widened by 8 here, by 255/31 in netpbm.
        const Diff d = Compare(ToRgb(g), ReadPnm(ppm), 7);
        EXPECT_EQ(d.over, 0u) << name << ": " << d.where;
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
