#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/ColorConversion.h"
#include "pictures/TIFFGraphic.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// The reference keeps 16 bits per sample and ReadPnm takes the high byte,
// which is how the reader reduces 16-bit samples and 16-bit colour maps.
// It is written to a folder of this process: beside a shared input it would be
// rewritten under a reader's feet by any other run of the suite (and the
// shared folder may not be writable at all).
RgbImage Reference(const std::string& path) {
    const std::string ppm = MakeTempDir("tiffdiff-ref") + "/ref.ppm";
    if (testing_support::Run("convert " + ShellQuote(path) + "[0] -depth 16 " + ShellQuote("ppm:" + ppm) + " 2>/dev/null") != 0)
        throw std::runtime_error("ImageMagick could not decode " + path);
    RgbImage img = ReadPnm(ppm);
    ::unlink(ppm.c_str());
    return img;
}

RgbImage Decode(const std::string& path, TPixelFormat* pf = nullptr) {
    TTIFFGraphic g;
    g.LoadFromFile(path);
    if (pf) *pf = g.PixelFormat();
    return ToRgb(g);
}

struct TiffCase {
    const char* name;
    const char* convertArgs;  // applied to the rose picture
    const char* tiffcpArgs;   // then, when not empty, the file goes through tiffcp
    TPixelFormat pf;
};

const TiffCase kCases[] = {
    {"bilevel", "-monochrome -depth 1", "", pf1bit},
    {"bilevel-miniswhite", "-monochrome -depth 1 -define tiff:photometric=min-is-white", "", pf1bit},
    {"grey4", "-colorspace gray -depth 4", "", pf4bit},
    {"grey4-miniswhite", "-colorspace gray -depth 4 -define tiff:photometric=min-is-white", "", pf4bit},
    {"grey8", "-colorspace gray -depth 8", "", pf8bit},
    {"grey8-miniswhite", "-colorspace gray -depth 8 -define tiff:photometric=min-is-white", "", pf8bit},
    {"grey8-lzw-pred-strips", "-colorspace gray -depth 8", "-c lzw:2 -r 5", pf8bit},
    {"grey16-mm", "-colorspace gray -depth 16 -endian MSB", "", pf8bit},
    {"grey16-ii-lzw-pred", "-colorspace gray -depth 16 -endian LSB", "-c lzw:2 -r 9", pf8bit},
    {"grey-alpha", "-colorspace gray -alpha set -channel A -evaluate set 60% +channel", "-c lzw", pf8bit},
    {"palette8", "-type palette -depth 8", "", pf8bit},
    {"palette8-mm-packbits", "-type palette -depth 8", "-B -c packbits -r 3", pf8bit},
    {"palette4", "-colors 16 -depth 4", "", pf4bit},
    {"rgb8-none", "-compress none", "", pf24bit},
    {"rgb8-lzw", "-compress lzw", "", pf24bit},
    {"rgb8-packbits", "", "-c packbits -r 4", pf24bit},
    {"rgb8-mm-lzw", "-endian MSB -compress lzw", "", pf24bit},
    {"rgb8-lzw-pred", "", "-c lzw:2 -r 7", pf24bit},
    {"rgb8-mm-lzw-pred-one-strip", "", "-B -c lzw:2 -r 1000", pf24bit},
    {"rgb16-ii", "-depth 16 -endian LSB", "", pf24bit},
    {"rgb16-mm-lzw", "-depth 16 -endian MSB -compress lzw", "", pf24bit},
    {"rgb16-mm-lzw-pred", "-depth 16", "-B -c lzw:2 -r 6", pf24bit},
    {"rgba8", "-alpha set -channel A -evaluate set 50% +channel", "", pf32bit},
    {"rgba8-mm-lzw-pred", "-alpha set -channel A -evaluate set 50% +channel", "-B -c lzw:2", pf32bit},
    {"rgba16-packbits", "-depth 16 -alpha set", "-c packbits", pf32bit},
};

class TiffDiff : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffDiff, MatchesImageMagick) {
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    const TiffCase& c = GetParam();
    std::string dir = MakeTempDir(std::string("tiffdiff-") + c.name);
    std::string made = dir + "/made.tif", file = dir + "/case.tif";
    ASSERT_EQ(0, testing_support::Run(std::string("convert rose: -resize 173x97! ") + c.convertArgs + " " + ShellQuote(made)));
    if (*c.tiffcpArgs)
        ASSERT_EQ(0, testing_support::Run(std::string("tiffcp ") + c.tiffcpArgs + " " + ShellQuote(made) + " " + ShellQuote(file)));
    else
        file = made;
    TPixelFormat pf;
    RgbImage ours = Decode(file, &pf);
    EXPECT_EQ(c.pf, pf);
    RgbImage ref = Reference(file);
    Diff d = Compare(ours, ref, 0);
    EXPECT_EQ(0u, d.over) << c.name << ": max diff " << d.maxDiff << " at " << d.where;
}

INSTANTIATE_TEST_SUITE_P(Combinations, TiffDiff, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (auto& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// ImageMagick converts CMYK with its own colour management, so the reference
// is the conversion's own formula applied to the samples ImageMagick reads.
TEST(TiffDiffCmyk, FollowsTheInkFormula) {
    if (!HaveTool("convert") || !HaveTool("tiffcp")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    std::string dir = MakeTempDir("tiffdiff-cmyk");
    for (const char* args : {"-compress none", "-compress lzw -endian MSB"}) {
        std::string file = dir + "/cmyk.tif", raw = dir + "/cmyk.raw";
        ASSERT_EQ(0, testing_support::Run("convert rose: -colorspace cmyk -depth 8 " + std::string(args) + " " + ShellQuote(file)));
        ASSERT_EQ(0, testing_support::Run("convert " + ShellQuote(file) + " -depth 8 " + ShellQuote("cmyk:" + raw)));
        std::vector<uint8_t> samples = ReadFileBytes(raw);
        TPixelFormat pf;
        RgbImage ours = Decode(file, &pf);
        EXPECT_EQ(pf24bit, pf);
        ASSERT_EQ(samples.size(), static_cast<size_t>(ours.width) * ours.height * 4);
        size_t bad = 0;
        for (size_t i = 0; i < samples.size() / 4; ++i) {
            const uint8_t* s = &samples[i * 4];
            TBGR p = CMYKToBGR8(s[0], s[1], s[2], s[3]);
            if (ours.rgb[i * 3] != p.Red || ours.rgb[i * 3 + 1] != p.Green || ours.rgb[i * 3 + 2] != p.Blue) ++bad;
        }
        EXPECT_EQ(0u, bad) << args;
    }
}

TEST(TiffDiffLibtiffImages, MatchTheirTwinsOrImageMagick) {
    if (!SharedDataAvailable("tiff-libtiff")) GTEST_SKIP() << "shared test data not available";
    if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    // The files with associated alpha are left out: ImageMagick divides their
    // colours by alpha, while the reader keeps the stored samples.
    const char* files[] = {"rgb-3c-8b.tiff",         "rgb-3c-16b.tiff",       "minisblack-1c-8b.tiff",
                           "minisblack-1c-16b.tiff", "miniswhite-1c-1b.tiff", "palette-1c-1b.tiff",
                           "palette-1c-4b.tiff",     "palette-1c-8b.tiff",    "lzw-single-strip.tiff"
};
    for (const char* f : files) {
        std::string path = SharedDataPath(std::string("tiff-libtiff/images/") + f);
        RgbImage ours = Decode(path);
        Diff d = Compare(ours, Reference(path), 0);
        EXPECT_EQ(0u, d.over) << f << ": max diff " << d.maxDiff << " at " << d.where;
    }
    Diff twin = Compare(Decode(SharedDataPath("tiff-libtiff/images/rgb-3c-8b.tiff")),
                        ReadPnm(SharedDataPath("tiff-libtiff/images/rgb-3c-8b.ppm")));
    EXPECT_EQ(0u, twin.over);
}

TEST(TiffDiffCli, RasterMatchesImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "needs ImageMagick";
    std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string dir = MakeTempDir("tiffdiff-cli");
    std::string file = dir + "/Photo.TIF", out = dir + "/out.ppm";
    ASSERT_EQ(0, testing_support::Run("convert rose: -compress lzw " + ShellQuote(file)));
    ASSERT_EQ(0, testing_support::Run(ShellQuote(cli) + " raster " + ShellQuote(file) + " " + ShellQuote(out)));
    EXPECT_EQ(0u, Compare(ReadPnm(out), Reference(file)).over);
}

}  // namespace
