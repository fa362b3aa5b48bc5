/*
 * Loads PCX files through TPCXGraphic and compares the pixels with what other programs make of the
 * same files. The first tests read sample files from a shared folder, take the PNG beside a file
 * as its reference, and skip when the folder is absent. The last test makes its own input:
 * ImageMagick draws a source picture, ppmtopcx or ImageMagick packs it as PCX, and pcxtoppm
 * unpacks it again to give the reference.
 */
#include "pictures/PCXGraphic.h"

#include <gtest/gtest.h>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

const char* const kFolder = "pcx-kryptan";

// Files of another project, read where they are (they may not be copied),
// against the pictures given beside them.
TEST(PCXOthersFiles, MatchTheirReferencePictures) {
    if (!SharedDataAvailable(kFolder)) GTEST_SKIP() << "no ../shared/testdata/" << kFolder;
    for (const char* name : {"marbles", "gmarbles", "cga/CGA_BW"}) {
        const std::string base = SharedDataPath(std::string(kFolder) + "/" + name);
        // The files under cga/ carry an upper-case extension, which matters on a case-sensitive
        // file system: "marbles" becomes marbles.pcx, "cga/CGA_BW" becomes CGA_BW.PCX.
        const std::string file = base + (std::string(name).rfind("cga/", 0) == 0 ? ".PCX" : ".pcx");
        TPCXGraphic fromFile;
        ASSERT_NO_THROW(fromFile.LoadFromFile(file)) << name;
        const RgbImage expected = DecodeWithImageMagick(base + ".png");
        const Diff d = Compare(ToRgb(fromFile), expected);
        EXPECT_EQ(d.over, 0u) << name << ": " << d.where;
        // The same bytes are loaded again from memory, so the file and the stream entry points are
        // both held to one expected picture.
        TMemoryStream mem(ReadFileBytes(file));
        TPCXGraphic fromMemory;
        fromMemory.LoadFromStream(mem);
        EXPECT_EQ(Compare(ToRgb(fromMemory), expected).over, 0u) << name;
    }
}

// tiny.pcx is a version 3 file: its header palette (greys i x 16) gives way
// to the standard 16-colour palette, so each reference grey names the index.
TEST(PCXOthersFiles, VersionThreeFileUsesTheStandardPalette) {
    if (!SharedDataAvailable(kFolder)) GTEST_SKIP() << "no ../shared/testdata/" << kFolder;
    static const TPaletteEntry standard[16] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                               {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                               {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    TPCXGraphic g;
    g.LoadFromFile(SharedDataPath(std::string(kFolder) + "/tiny.pcx"));
    const RgbImage ref = DecodeWithImageMagick(SharedDataPath(std::string(kFolder) + "/tiny.png"));
    // The sizes must agree before the loops below, which take their bounds from the reference and
    // use them to address both pictures.
    ASSERT_EQ(g.Width(), ref.width);
    ASSERT_EQ(g.Height(), ref.height);
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            // One channel is enough because the reference is grey. A grey of 144 gives 144 / 16 =
            // 9, and entry 9 is pure red, so the reader must return (255, 0, 0) there.
            const TPaletteEntry& e = standard[ref.at(x, y, 0) / 16];
            EXPECT_EQ(g.PixelColor(x, y), RGBColor(e.Red, e.Green, e.Blue)) << x << ", " << y;
        }
}

TEST(PCXOthersFiles, TwoBitCgaFilesAreRefused) {
    if (!SharedDataAvailable(kFolder)) GTEST_SKIP() << "no ../shared/testdata/" << kFolder;
    TPCXGraphic g;
    try {
        g.LoadFromFile(SharedDataPath(std::string(kFolder) + "/cga/CGA_FSD.PCX"));
        // Reached when the load raised nothing; without it a file that loads would pass the test
        // unnoticed.
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "PCX: wrong pixel format");
    }
}

// Files written by netpbm and ImageMagick in each layout, against pcxtoppm.
TEST(PCXWriters, NetpbmAndImageMagickFiles) {
    if (!HaveTool("ppmtopcx") || !HaveTool("pcxtoppm") || !HaveTool("convert")) GTEST_SKIP() << "netpbm/ImageMagick missing";
    const std::string dir = MakeTempDir("pcx-writers");
    const std::string src = dir + "/src.ppm";
    // The gradient and the red strip stack to 41 x 25 pixels. A width of 41 is no multiple of 8,
    // so a one-bit row needs 6 bytes and leaves 7 bits over, which must not show up as pixels.
    ASSERT_EQ(testing_support::Run("convert -size 41x19 gradient:yellow-navy \\( -size 41x6 xc:red \\) -append -depth 8 " +
                                   ShellQuote("ppm:" + src)),
              0);
    const std::string few = dir + "/few.ppm";
    // At most 12 colours remain, few enough for the 16 that four one-bit planes can index.
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + " -colors 12 -depth 8 " + ShellQuote("ppm:" + few)), 0);
    const std::string many = dir + "/many.ppm";
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + " -colors 200 -depth 8 " + ShellQuote("ppm:" + many)), 0);
    const std::string bw = dir + "/bw.pbm";
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(src) + " -monochrome " + ShellQuote("pbm:" + bw)), 0);
    struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"ppmtopcx 24-bit", "ppmtopcx -24bit " + ShellQuote(src)},
        {"ppmtopcx 256 colours", "ppmtopcx -8bit " + ShellQuote(many)},
        {"ppmtopcx 16 colours in planes", "ppmtopcx -planes=4 " + ShellQuote(few)},
        {"ppmtopcx monochrome", "pnmtopnm " + ShellQuote(bw) + " | ppmtopcx"},
        {"ImageMagick 24-bit", "convert " + ShellQuote(src) + " pcx:-"},
        {"ImageMagick palette", "convert " + ShellQuote(many) + " -type Palette pcx:-"},
        {"ImageMagick monochrome", "convert " + ShellQuote(bw) + " -type Bilevel pcx:-"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string pcx = dir + "/" + std::to_string(n) + ".pcx";
        // The counter moves on here, after the PCX name has used it, so both files of a case share
        // one number.
        const std::string ppm = dir + "/" + std::to_string(n++) + ".ppm";
        // The redirection belongs to the last program of a pipeline, so in the pnmtopnm case it is
        // the output of ppmtopcx that lands in the file.
        ASSERT_EQ(testing_support::Run(c.command + " >" + ShellQuote(pcx) + " 2>/dev/null"), 0) << c.name;
        ASSERT_EQ(testing_support::Run("pcxtoppm " + ShellQuote(pcx) + " >" + ShellQuote(ppm) + " 2>/dev/null"), 0) << c.name;
        TPCXGraphic g;
        ASSERT_NO_THROW(g.LoadFromFile(pcx)) << c.name;
        const Diff d = Compare(ToRgb(g), ReadPnm(ppm));
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where;
    }
}

}  // namespace
