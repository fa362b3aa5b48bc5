// PNG files written by ImageMagick in each colour type, depth and interlace,
// decoded by our reader and by ImageMagick and compared pixel by pixel.
#include <gtest/gtest.h>

#include "pictures/PNGObject.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {
struct TMadeCase {
    // Also the file's name in the temporary directory, so two cases sharing a name would overwrite
    // each other.
    const char* name;
    const char* args;  // ImageMagick options that make the picture
    int tolerance;     // 16-bit samples: ImageMagick rounds, we show the high byte
};

// Names ending in i are interlaced. rgba8 has no 16-bit samples, yet it gets a tolerance of 1
// because both decoders blend its alpha over white; graya16 is both deep and blended and gets 2.
const TMadeCase kCases[] = {
    {"gray1", "gradient:black-white -colorspace Gray -depth 1 -define png:bit-depth=1 -define png:color-type=0", 0},
    {"gray2", "gradient:black-white -colorspace Gray -depth 2 -define png:bit-depth=2 -define png:color-type=0", 0},
    {"gray4", "gradient:black-white -colorspace Gray -depth 4 -define png:bit-depth=4 -define png:color-type=0", 0},
    {"gray8i", "gradient:black-white -colorspace Gray -depth 8 -define png:color-type=0 -interlace PNG", 0},
    {"gray16i", "gradient:black-white -colorspace Gray -depth 16 -define png:color-type=0 -interlace PNG", 1},
    {"pal2", "plasma:fractal -colors 3 -define png:bit-depth=2 -define png:color-type=3", 0},
    {"pal8i", "plasma:fractal -colors 200 -define png:bit-depth=8 -define png:color-type=3 -interlace PNG", 0},
    {"rgb8", "plasma:fractal -depth 8 -define png:color-type=2", 0},
    {"rgb16i", "plasma:fractal -depth 16 -define png:color-type=2 -interlace PNG", 1},
    {"rgba8", "plasma:fractal -depth 8 -alpha set -channel A -fx i/w +channel -define png:color-type=6", 1},
    {"graya16", "gradient:black-white -colorspace Gray -alpha set -channel A -fx j/h +channel -depth 16 -define png:color-type=4", 2},
};
}  // namespace

TEST(PNGImageMagick, MadeFilesDecodeLikeImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const std::string dir = MakeTempDir("png-im");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".png";
        // The fixed seed makes plasma the same picture on each run. 37 x 23 is not a multiple of 8
        // either way, so rows at low depths end inside a byte (37 one-bit pixels take 5 bytes with
        // 3 bits spare) and the interlace passes end on incomplete blocks.
        ASSERT_EQ(testing_support::Run("convert -seed 7 -size 37x23 " + std::string(c.args) + " " + ShellQuote(path) + " 2>&1"), 0);
        auto bytes = ReadFileBytes(path);
        TSpanStream s(bytes);
        TPNGObject png;
        ASSERT_NO_THROW(png.LoadFromStream(s));
        // Flattening on white gives the same background as RenderOnWhite; otherwise the
        // transparent pixels could not be compared.
        RgbImage theirs = DecodeWithImageMagick(path, "-background white -flatten");
        Diff d = Compare(RenderOnWhite(png), theirs, c.tolerance);
        EXPECT_EQ(d.over, 0u) << d.where << " (largest difference " << d.maxDiff << ")";
    }
}

// Runs the command line program instead of the classes, so the exit status and the printed error
// are tested too.
TEST(PNGImageMagick, CommandLineRasterAndDamagedFile) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const std::string dir = MakeTempDir("png-cli");
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    const std::string good = dir + "/good.png", bad = dir + "/bad.png", out = dir + "/out.ppm";
    ASSERT_EQ(testing_support::Run("convert -seed 3 -size 40x30 plasma:fractal -depth 8 -define png:color-type=2 " + ShellQuote(good)), 0);
    ASSERT_EQ(testing_support::Run(ShellQuote(cli) + " raster " + ShellQuote(good) + " " + ShellQuote(out)), 0);
    // The picture has 8-bit samples and no alpha, so neither rounding nor blending excuses a
    // difference.
    EXPECT_EQ(Compare(ReadPnm(out), DecodeWithImageMagick(good)).over, 0u);

    auto bytes = ReadFileBytes(good);
    bytes[40] ^= 0xFF;  // inside the header chunk: its CRC no longer matches
    WriteFileBytes(bad, bytes);
    std::string text;
    // A damaged file must fail in both ways a caller can notice, a non-zero status and a readable
    // message. Standard error is merged into text because the message may come on either stream.
    EXPECT_NE(testing_support::Run(ShellQuote(cli) + " raster " + ShellQuote(bad) + " " + ShellQuote(out) + " 2>&1", &text), 0);
    EXPECT_NE(text.find("(crc error)"), std::string::npos) << text;
}
