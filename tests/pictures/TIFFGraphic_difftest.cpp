#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/ColorConversion.h"
#include "pictures/TIFFGraphic.h"
#include "platform/core/Exception.h"
#include "support/TestSupport.h"
#include "support/TiffBuilder.h"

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

RgbImage Decode(const std::string& path, TPixelFormat* pf = nullptr, int page = 0) {
    TTIFFGraphic g;
    g.SetPage(page);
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
    {"rgb8-zip", "", "-c zip", pf24bit},
    {"rgb8-zip-pred-strips", "", "-c zip:2 -r 7", pf24bit},
    {"rgb8-mm-zip-pred-tiles", "", "-B -c zip:2 -t -w 32 -l 48", pf24bit},
    {"rgba8-zip-pred", "-alpha set -channel A -evaluate set 50% +channel", "-c zip:2", pf32bit},
    {"grey8-zip-pred", "-colorspace gray -depth 8", "-c zip:2 -r 3", pf8bit},
    {"grey16-mm-zip-pred", "-colorspace gray -depth 16", "-B -c zip:2 -r 10", pf8bit},
    {"rgb16-ii-zip-pred", "-depth 16 -endian LSB", "-L -c zip:2", pf24bit},
    {"palette8-zip", "-type palette -depth 8", "-c zip", pf8bit},
    {"bilevel-zip", "-monochrome -depth 1", "-c zip", pf1bit},
    {"rgb8-im-zip", "-compress zip", "", pf24bit},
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

// libtiff's own rendering: tiff2rgba, without the alpha it adds (of the
// page given, from 0).
RgbImage LibtiffReference(const std::string& path, int page = 0) {
    const std::string dir = MakeTempDir("tiffdiff-rgba");
    const std::string rgba = dir + "/rgba.tif", ppm = dir + "/rgba.ppm";
    if (testing_support::Run("tiff2rgba -n " + ShellQuote(path) + " " + ShellQuote(rgba) + " 2>/dev/null") != 0 ||
        testing_support::Run("convert " + ShellQuote(rgba + "[" + std::to_string(page) + "]") + " " +
                             ShellQuote("ppm:" + ppm)) != 0)
        throw std::runtime_error("libtiff could not decode " + path);
    RgbImage img = ReadPnm(ppm);
    ::unlink(rgba.c_str());
    ::unlink(ppm.c_str());
    return img;
}

// Tiles of 64 x 64 over a 173 x 97 picture: the last column and row of tiles
// reach past its edges. Each tiled file must decode as its striped twin does,
// and match libtiff (ImageMagick where libtiff's rendering differs by design:
// it multiplies colours by alpha, and reads no 16-bit CMYK). libtiff reduces
// 16-bit samples by rounding and its ink formula truncates, where the reader
// keeps the high byte and rounds: one level of tolerance there.
TEST(TiffDiffTiled, MatchStripsAndLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    struct Case {
        const char* name;
        const char* convertArgs;
        const char* compression;
        bool libtiff;  // else ImageMagick
        int tolerance;
    };
    const Case cases[] = {
        {"rgb8-lzw-pred", "", "lzw:2", true, 0},
        {"rgb8-none-mm", "-endian MSB", "none", true, 0},
        {"rgba8-packbits", "-alpha set -channel A -evaluate set 50% +channel", "packbits", false, 0},
        {"cmyk8-packbits", "-colorspace cmyk", "packbits", true, 1},
        {"grey8-lzw", "-colorspace gray", "lzw", true, 0},
        {"grey16-lzw-pred", "-colorspace gray -depth 16", "lzw:2", false, 0},
        {"palette4", "-colors 16 -depth 4", "none", true, 0},
        {"bilevel", "-monochrome -depth 1", "none", true, 0},
        {"rgb16-lzw-pred", "-depth 16", "lzw:2", true, 1},
        {"cmyk16-packbits", "-colorspace cmyk -depth 16", "packbits", false, -1},
    };
    const std::string dir = MakeTempDir("tiffdiff-tiled");
    for (const auto& c : cases) {
        const std::string made = dir + "/" + c.name + "-strips.tif", file = dir + "/" + c.name + ".tif";
        ASSERT_EQ(0, testing_support::Run(std::string("convert rose: -resize 173x97! ") + c.convertArgs + " " + ShellQuote(made)));
        ASSERT_EQ(0, testing_support::Run(std::string("tiffcp -t -w 64 -l 64 -c ") + c.compression + " " + ShellQuote(made) +
                                          " " + ShellQuote(file)));
        const RgbImage ours = Decode(file);
        Diff twin = Compare(ours, Decode(made), 0);
        EXPECT_EQ(0u, twin.over) << c.name << " against its strips: max diff " << twin.maxDiff << " at " << twin.where;
        if (c.tolerance < 0) continue;  // no other decoder converts it the same way
        Diff d = Compare(ours, c.libtiff ? LibtiffReference(file) : Reference(file), c.tolerance);
        EXPECT_EQ(0u, d.over) << c.name << ": max diff " << d.maxDiff << " at " << d.where;
    }
}

// A YCbCr file as a scanner or camera writes it: every chroma block of h x v
// pixels stored as its h*v Y samples, then Cb and Cr, blocks left to right,
// rows of blocks top to bottom. The colours are a smooth field with a sharp
// edge, so that a misplaced sample or a wrong block layout shows.
// tile: 0 for one strip, else the side of square tiles, each laid out as a
// strip of its own.
std::vector<uint8_t> YCbCrFile(uint32_t w, uint32_t h, int hs, int vs, bool referenceTag, uint32_t tile = 0) {
    const uint32_t bw = tile ? tile : w, bh = tile ? tile : h;  // of one strip or tile
    TiffBuilder b;
    std::vector<uint32_t> offsets, counts;
    for (uint32_t y0 = 0; y0 < h; y0 += bh)
        for (uint32_t x0 = 0; x0 < w; x0 += bw) {
            std::vector<uint8_t> data;
            for (uint32_t by = 0; by < (bh + vs - 1) / vs; ++by)
                for (uint32_t bx = 0; bx < (bw + hs - 1) / hs; ++bx) {
                    for (int j = 0; j < vs; ++j)
                        for (int i = 0; i < hs; ++i) {
                            const uint32_t x = x0 + bx * hs + i, y = y0 + by * vs + j;
                            data.push_back(static_cast<uint8_t>(x * 255 / w ^ (y > h / 2 ? 0x40 : 0)));
                        }
                    data.push_back(static_cast<uint8_t>((x0 + bx * hs) * 255 / w));
                    data.push_back(static_cast<uint8_t>(255 - (y0 + by * vs) * 255 / h));
                }
            offsets.push_back(b.Blob(data));
            counts.push_back(static_cast<uint32_t>(data.size()));
        }
    b.Image(w, h, 3, 8, 6, {}).Short(530, {uint32_t(hs), uint32_t(vs)});
    if (tile) {
        b.Remove(273), b.Remove(279);
        b.Long(322, {tile}).Long(323, {tile}).Long(324, offsets).Long(325, counts);
    } else {
        b.Long(273, offsets).Long(279, counts);
    }
    if (referenceTag) b.Rational(532, {16, 1, 235, 1, 128, 1, 240, 1, 128, 1, 240, 1});
    return b.Build();
}

TEST(TiffDiffYCbCr, SubsampledFilesMatchLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    const std::string dir = MakeTempDir("tiffdiff-ycbcr");
    const int layouts[][2] = {{1, 1}, {2, 1}, {2, 2}, {4, 2}, {4, 4}};
    for (const auto& s : layouts)
        for (bool reference : {false, true})
            // Sizes that are and are not whole numbers of blocks.
            for (auto [w, h] : {std::pair<uint32_t, uint32_t>{64, 32}, {37, 23}}) {
                const std::string what = std::to_string(s[0]) + "x" + std::to_string(s[1]) + (reference ? " studio range " : " ") +
                                         std::to_string(w) + "x" + std::to_string(h);
                const std::string file = dir + "/ycbcr.tif";
                WriteFileBytes(file, YCbCrFile(w, h, s[0], s[1], reference));
                const RgbImage strips = Decode(file);
                Diff d = Compare(strips, LibtiffReference(file), 0);
                EXPECT_EQ(0u, d.over) << what << ": max diff " << d.maxDiff << " at " << d.where;
                // The same in tiles of 16 x 16. libtiff draws the block rows
                // after the first of a 4 x 4 tile cut by the right edge from
                // other bytes than the tile's, so those are held to the
                // strips alone.
                WriteFileBytes(file, YCbCrFile(w, h, s[0], s[1], reference, 16));
                const RgbImage tiles = Decode(file);
                d = Compare(tiles, strips, 0);
                EXPECT_EQ(0u, d.over) << what << " tiled, against strips: max diff " << d.maxDiff << " at " << d.where;
                if (s[0] == 4 && s[1] == 4 && w % 16 != 0) continue;
                d = Compare(tiles, LibtiffReference(file), 0);
                EXPECT_EQ(0u, d.over) << what << " tiled: max diff " << d.maxDiff << " at " << d.where;
            }
}

TEST(TiffDiffYCbCr, PillowFilesMatchLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiff2rgba") || testing_support::Run("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "needs ImageMagick, libtiff tools and Pillow";
    const std::string dir = MakeTempDir("tiffdiff-pillow");
    const std::string png = dir + "/rose.png";
    ASSERT_EQ(0, testing_support::Run("convert rose: -resize 173x97! " + ShellQuote(png)));
    for (const char* compression : {"None", "'tiff_lzw'"}) {
        const std::string file = dir + "/ycbcr.tif";
        ASSERT_EQ(0, testing_support::Run("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + png +
                                          "').convert('YCbCr').save('" + file + "', compression=" + compression + ")\""));
        Diff d = Compare(Decode(file), LibtiffReference(file), 0);
        EXPECT_EQ(0u, d.over) << compression << ": max diff " << d.maxDiff << " at " << d.where;
    }
}

TEST(TiffDiffOldStyleLzw, MatchesLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    const std::string path = DataPath("tiff/quad-lzw-compat.tiff");
    Diff d = Compare(Decode(path), LibtiffReference(path), 0);
    EXPECT_EQ(0u, d.over) << "max diff " << d.maxDiff << " at " << d.where;
}

// JPEG-in-TIFF as libtiff writes it (tables in JPEGTables, a stream per
// strip or tile) and as ImageMagick does, against libtiff's decoding. Both
// use libjpeg's accurate integer transform; the tolerance allows for a
// libjpeg of another build.
TEST(TiffDiffJpeg, MatchesLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    struct Case {
        const char* name;
        const char* convertArgs;
        const char* tiffcpArgs;  // empty: the file ImageMagick wrote
        TPixelFormat pf;
    };
    const Case cases[] = {
        {"ycbcr-strips", "", "-c jpeg -r 16", pf24bit},
        {"ycbcr-one-strip", "", "-c jpeg:50 -r 112", pf24bit},
        {"ycbcr-strips-mm", "", "-B -c jpeg:90 -r 32", pf24bit},
        {"ycbcr-tiles", "", "-c jpeg -t -w 64 -l 64", pf24bit},
        {"rgb-strips", "", "-c jpeg:r -r 16", pf24bit},
        {"rgb-tiles", "", "-c jpeg:r -t -w 32 -l 32", pf24bit},
        {"grey-strips", "-colorspace gray -depth 8", "-c jpeg -r 16", pf8bit},
        {"grey-tiles", "-colorspace gray -depth 8", "-c jpeg -t -w 48 -l 32", pf8bit},
        {"imagemagick", "-compress jpeg -quality 85", "", pf24bit},
        {"imagemagick-grey", "-colorspace gray -compress jpeg", "", pf8bit},
    };
    const std::string dir = MakeTempDir("tiffdiff-jpeg");
    for (const auto& c : cases) {
        const std::string made = dir + "/" + c.name + "-made.tif";
        std::string file = dir + "/" + c.name + ".tif";
        ASSERT_EQ(0, testing_support::Run(std::string("convert rose: -resize 173x97! ") + c.convertArgs + " " + ShellQuote(made)));
        if (*c.tiffcpArgs)
            ASSERT_EQ(0, testing_support::Run(std::string("tiffcp ") + c.tiffcpArgs + " " + ShellQuote(made) + " " + ShellQuote(file)));
        else
            file = made;
        TPixelFormat pf;
        const RgbImage ours = Decode(file, &pf);
        EXPECT_EQ(c.pf, pf) << c.name;
        Diff d = Compare(ours, LibtiffReference(file), 2);
        EXPECT_EQ(0u, d.over) << c.name << ": max diff " << d.maxDiff << " at " << d.where;
    }
}

// Several files joined by tiffcp into one of several pages, each read by
// its number as libtiff reads it; a page past the last is refused.
TEST(TiffDiffPages, EachPageMatchesLibtiff) {
    if (!HaveTool("convert") || !HaveTool("tiffcp") || !HaveTool("tiff2rgba")) GTEST_SKIP() << "needs ImageMagick and libtiff tools";
    const std::string dir = MakeTempDir("tiffdiff-pages");
    const char* pages[][2] = {
        {"-resize 173x97!", "-c lzw:2"},
        {"-resize 64x80! -colorspace gray -depth 8", "-c zip"},
        {"-resize 120x40! -rotate 90", "-c jpeg -r 16"},
        {"-resize 50x50! -type palette", "-c packbits"},
    };
    std::string parts;
    for (size_t i = 0; i < std::size(pages); ++i) {
        const std::string made = dir + "/made" + std::to_string(i) + ".tif", part = dir + "/part" + std::to_string(i) + ".tif";
        ASSERT_EQ(0, testing_support::Run(std::string("convert rose: ") + pages[i][0] + " " + ShellQuote(made)));
        ASSERT_EQ(0, testing_support::Run(std::string("tiffcp ") + pages[i][1] + " " + ShellQuote(made) + " " + ShellQuote(part)));
        parts += " " + ShellQuote(part);
    }
    const std::string file = dir + "/pages.tif";
    ASSERT_EQ(0, testing_support::Run("tiffcp" + parts + " " + ShellQuote(file)));
    for (int p = 0; p < static_cast<int>(std::size(pages)); ++p) {
        TTIFFGraphic g;
        g.SetPage(p);
        g.LoadFromFile(file);
        EXPECT_EQ(static_cast<int>(std::size(pages)), g.PageCount());
        Diff d = Compare(ToRgb(g), LibtiffReference(file, p), p == 2 ? 2 : 0);
        EXPECT_EQ(0u, d.over) << "page " << p + 1 << ": max diff " << d.maxDiff << " at " << d.where;
    }
    TTIFFGraphic g;
    g.SetPage(static_cast<int>(std::size(pages)));
    try {
        g.LoadFromFile(file);
        ADD_FAILURE() << "a page past the last was read";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string("L'image n'a pas de page 5 : elle en compte 4"), e.what());
    }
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
