#include <gtest/gtest.h>

#include <string>

#include "pictures/ColorConversion.h"
#include "pictures/PSDGraphic.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// input is a convert argument list (a quoted file with its frame, or a
// built-in picture with operations).
RgbImage Reference(const std::string& input, const std::string& ppm) {
    if (testing_support::Run("convert " + input + " -depth 16 " + ShellQuote("ppm:" + ppm) + " 2>/dev/null") != 0)
        throw std::runtime_error("ImageMagick could not decode " + input);
    return ReadPnm(ppm);
}

RgbImage Decode(const std::string& path, TPixelFormat* pf = nullptr) {
    TPSDGraphic g;
    g.LoadFromFile(path);
    if (pf) *pf = g.PixelFormat();
    return ToRgb(g);
}

struct PsdCase {
    const char* name;
    const char* convertArgs;
    // What to compare with: "file" (ImageMagick decoding the PSD) or the
    // picture ImageMagick wrote it from, for the kinds whose own reading
    // differs (alpha composited, indexed PSD not read back).
    bool fromSource;
    TPixelFormat pf;
    int tolerance;
};

const PsdCase kCases[] = {
    {"grey-rle", "-colorspace gray", false, pf8bit, 0},
    {"grey-raw", "-colorspace gray -compress none", false, pf8bit, 0},
    {"grey16-rle", "-colorspace gray -depth 16", false, pf8bit, 0},
    {"grey16-raw", "-colorspace gray -depth 16 -compress none", false, pf8bit, 0},
    {"rgb-rle", "-compress RLE", false, pf24bit, 0},
    {"rgb-raw", "-compress none", false, pf24bit, 0},
    {"rgb16-rle", "-depth 16", false, pf24bit, 0},
    {"rgb16-raw", "-depth 16 -compress none", false, pf24bit, 0},
    // ImageMagick's writer rounds the colour of half-transparent pixels by one.
    {"rgb-alpha", "-alpha set -channel A -evaluate set 50% +channel", true, pf24bit, 1},
    {"rgb-alpha-raw", "-alpha set -channel A -evaluate set 50% +channel -compress none", true, pf24bit, 1},
    // The colour table holds the palette rounded to 8 bits by ImageMagick's
    // writer, which can differ by one from its own depth reduction.
    {"indexed-rle", "-type palette", true, pf8bit, 1},
    {"indexed-raw", "-type palette -compress none", true, pf8bit, 1},
};

class PsdDiff : public ::testing::TestWithParam<PsdCase> {};

TEST_P(PsdDiff, MatchesImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    const PsdCase& c = GetParam();
    std::string dir = MakeTempDir(std::string("psddiff-") + c.name);
    std::string file = dir + "/case.psd";
    std::string source = std::string("rose: -resize 151x89! ") + c.convertArgs;
    ASSERT_EQ(0, testing_support::Run("convert " + source + " " + ShellQuote(file)));
    TPixelFormat pf;
    RgbImage ours = Decode(file, &pf);
    EXPECT_EQ(c.pf, pf);
    // The picture as written holds 8-bit samples.
    RgbImage ref = Reference(c.fromSource ? source + " -depth 8" : ShellQuote(file + "[0]"), dir + "/ref.ppm");
    Diff d = Compare(ours, ref, c.tolerance);
    EXPECT_EQ(0u, d.over) << c.name << ": max diff " << d.maxDiff << " at " << d.where;
}

INSTANTIATE_TEST_SUITE_P(Combinations, PsdDiff, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n = info.param.name;
    for (auto& ch : n)
        if (ch == '-') ch = '_';
    return n;
});

// ImageMagick applies its own CMYK model; the reference is the ink formula
// applied to the samples ImageMagick reads from the file.
TEST(PsdDiffCmyk, FollowsTheInkFormula) {
    if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    std::string dir = MakeTempDir("psddiff-cmyk");
    for (const char* args : {"-compress RLE", "-compress none"}) {
        std::string file = dir + "/cmyk.psd", raw = dir + "/cmyk.raw";
        ASSERT_EQ(0, testing_support::Run("convert rose: -colorspace cmyk " + std::string(args) + " " + ShellQuote(file)));
        ASSERT_EQ(0, testing_support::Run("convert " + ShellQuote(file + "[0]") + " -depth 8 " + ShellQuote("cmyk:" + raw)));
        std::vector<uint8_t> s = ReadFileBytes(raw);
        TPixelFormat pf;
        RgbImage ours = Decode(file, &pf);
        EXPECT_EQ(pf24bit, pf);
        ASSERT_EQ(s.size(), static_cast<size_t>(ours.width) * ours.height * 4);
        size_t bad = 0;
        for (size_t i = 0; i < s.size() / 4; ++i) {
            TBGR p = CMYKToBGR8(s[4 * i], s[4 * i + 1], s[4 * i + 2], s[4 * i + 3]);
            if (ours.rgb[3 * i] != p.Red || ours.rgb[3 * i + 1] != p.Green || ours.rgb[3 * i + 2] != p.Blue) ++bad;
        }
        EXPECT_EQ(0u, bad) << args;
    }
}

TEST(PsdDiffPsdTools, ColourModesMatchImageMagick) {
    if (!SharedDataAvailable("psd-psd-tools")) GTEST_SKIP() << "shared test data not available";
    if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    const char* files[] = {"colormodes/4x4_16bit_grayscale.psd", "colormodes/4x4_16bit_rgb.psd",
                           "colormodes/4x4_1bit_bitmap.psd",      "colormodes/4x4_8bit_duotone.psd",
                           "colormodes/4x4_8bit_grayscale.psd",   "colormodes/4x4_8bit_rgb.psd",
                           "colormodes/4x4_8bit_rgba.psd",        "third-party-psds/cactus_top.psd"};
    for (const char* f : files) {
        std::string path = SharedDataPath(std::string("psd-psd-tools/") + f);
        Diff d = Compare(Decode(path), Reference(ShellQuote(path + "[0]"), MakeTempDir("psddiff-tools") + "/ref.ppm"));
        EXPECT_EQ(0u, d.over) << f << ": max diff " << d.maxDiff << " at " << d.where;
    }
}

// Photoshop's CMYK files carry their press profile: the inks go through it,
// as lcms2's own tool takes them (the inks moved by ImageMagick into a plain
// TIFF with the profile), not through the formulas ImageMagick shows.
TEST(PsdDiffPsdTools, CmykFilesGoThroughTheirProfile) {
    if (!SharedDataAvailable("psd-psd-tools")) GTEST_SKIP() << "shared test data not available";
    if (!HaveTool("convert") || !HaveTool("tificc")) GTEST_SKIP() << "needs ImageMagick and tificc";
    for (const char* f : {"colormodes/4x4_8bit_cmyk.psd", "colormodes/4x4_16bit_cmyk.psd"}) {
        const std::string path = SharedDataPath(std::string("psd-psd-tools/") + f);
        const std::string dir = MakeTempDir("psddiff-cmyk-profile");
        ASSERT_EQ(0, testing_support::Run("convert " + ShellQuote(path + "[0]") + " -compress none " + dir +
                                          "/inks.tif && tificc -t0 " + dir + "/inks.tif " + dir + "/srgb.tif"))
            << f;
        TPSDGraphic g;
        g.LoadFromFile(path);
        EXPECT_TRUE(g.Metadata().ProfileApplied) << f;
        Diff d = Compare(ToRgb(g), Reference(dir + "/srgb.tif", dir + "/ref.ppm"), 2);
        EXPECT_EQ(0u, d.over) << f << ": max diff " << d.maxDiff << " at " << d.where;
    }
}

}  // namespace
