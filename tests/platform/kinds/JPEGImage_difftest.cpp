/*
 * Checks TJPEGImage against the command line tools in three ways: full decodes against
 * ImageMagick, reduced draws against djpeg and encoded files against cjpeg. Decodes may differ by
 * 2 levels, while reduced draws must match exactly and encoded data byte for byte. Each test
 * writes its files into a directory made in SetUp.
 */
#include "platform/kinds/JPEGImage.h"

#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

class JPEGDiff : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here also keeps the test body from running, so no test sees an empty dir_.
        if (!HaveTool("convert") || !HaveTool("cjpeg") || !HaveTool("djpeg"))
            GTEST_SKIP() << "ImageMagick or libjpeg tools missing";
        dir_ = MakeTempDir("jpegdiff");
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    static TJPEGImage LoadFile(const std::string& path) {
        TJPEGImage j;
        j.LoadFromFile(path);
        return j;
    }
    std::string dir_;
};

TEST_F(JPEGDiff, DecodesLikeImageMagick) {
    const std::pair<const char*, const char*> cases[] = {
        {"rgb420.jpg", "-sampling-factor 2x2"},
        {"rgb444.jpg", "-sampling-factor 1x1"},
        {"progressive.jpg", "-interlace JPEG"},
        {"gray.jpg", "-colorspace Gray"},
        {"cmyk.jpg", "-colorspace CMYK"},
    };
    for (auto& [name, opts] : cases) {
        // Neither 97 nor 61 is a multiple of 8, so the blocks at the right and bottom edges are
        // only partly filled.
        ASSERT_EQ(testing_support::Run("convert -size 97x61 -seed 3 plasma:fractal " + std::string(opts) + " -quality 85 " +
                      ShellQuote(Path(name))),
                  0);
        TJPEGImage j = LoadFile(Path(name));
        // Brings the gray and CMYK files to RGB too, so one comparison serves every case.
        RgbImage ref = DecodeWithImageMagick(Path(name), "-colorspace sRGB");
        Diff d = Compare(RenderOnWhite(j), ref, 2);
        EXPECT_EQ(d.over, 0u) << name << " " << d.where << " max " << d.maxDiff;
    }
}

TEST_F(JPEGDiff, ScaledDrawMatchesDjpegScale) {
    // No seed is given, so the picture can change from run to run; both sides read the same file,
    // so the comparison still holds.
    ASSERT_EQ(testing_support::Run("convert -size 203x131 plasma:fractal -quality 90 " + ShellQuote(Path("p.jpg"))), 0);
    TJPEGImage j = LoadFile(Path("p.jpg"));
    for (int denom : {2, 4, 8}) {
        std::string ppm = Path("s" + std::to_string(denom) + ".ppm");
        ASSERT_EQ(testing_support::Run("djpeg -scale 1/" + std::to_string(denom) + " -outfile " + ShellQuote(ppm) + " " +
                      ShellQuote(Path("p.jpg"))),
                  0);
        RgbImage ref = ReadPnm(ppm);
        // djpeg rounds sizes up: 203 x 131 gives 102 x 66, 51 x 33 and 26 x 17. A draw at exactly
        // that size must pick the same reduction, or the pixels below would come from another
        // decode.
        ASSERT_EQ(j.DrawScaleDenominator(ref.width, ref.height), denom);
        TBitmap view(ref.width, ref.height, pf24bit);
        view.Canvas().StretchDraw({0, 0, ref.width, ref.height}, j);
        Diff d = Compare(ToRgb(view), ref, 0);
        EXPECT_EQ(d.over, 0u) << denom << " " << d.where;
    }
}

TEST_F(JPEGDiff, EncodesByteForByteLikeCjpegFloatDct) {
    ASSERT_EQ(testing_support::Run("convert -size 150x90 -seed 7 plasma:fractal -depth 8 " + ShellQuote("ppm:" + Path("in.ppm"))), 0);
    RgbImage in = ReadPnm(Path("in.ppm"));
    TBitmap b(in.width, in.height, pf24bit);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) b.SetPixelColor(x, y, RGBColor(in.at(x, y, 0), in.at(x, y, 1), in.at(x, y, 2)));
    const std::pair<std::string, std::function<void(TJPEGImage&)>> cases[] = {
        {"-quality 80", [](TJPEGImage& j) { j.SetCompressionQuality(80); }},
        {"-quality 90", [](TJPEGImage&) {}},
        {"-quality 50 -grayscale", [](TJPEGImage& j) { j.SetCompressionQuality(50), j.SetGrayscale(true); }},
        {"-quality 80 -progressive", [](TJPEGImage& j) { j.SetCompressionQuality(80), j.SetProgressiveEncoding(true); }},
    };
    for (auto& [args, set] : cases) {
        std::string out = Path("ref.jpg");
        // cjpeg uses an integer DCT unless told otherwise, and its rounding would change the
        // bytes.
        ASSERT_EQ(testing_support::Run("cjpeg -dct float " + args + " -outfile " + ShellQuote(out) + " " + ShellQuote(Path("in.ppm"))), 0);
        TJPEGImage j;
        set(j);
        j.Assign(b);
        TMemoryStream m;
        j.SaveToStream(m);
        EXPECT_EQ(m.Data(), ReadFileBytes(out)) << args;
    }
}

}  // namespace
