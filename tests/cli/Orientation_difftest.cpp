// Pictures whose files say how they are meant to be shown: the eight EXIF
// orientations of one JPEG, and pictures with an embedded colour profile,
// shown, copied and exported as ImageMagick turns and converts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "export/ExportPage.h"
#include "export/RasterCopy.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/photo/Picture.h"
#include "platform/photo/UprightGraphic.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

void Sh(const std::string& cmd) { ASSERT_EQ(Run("(" + cmd + ") >/dev/null 2>&1"), 0) << cmd; }

const char* kAdobeRgb = "/usr/share/color/icc/ghostscript/a98.icc";
const char* kSrgb = "/usr/share/color/icc/ghostscript/srgb.icc";

struct Upright : ::testing::Test {
    void SetUp() override {
        for (const char* t : {"convert", "exiftool", "pdftoppm"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " is not installed";
        RegisterPictureFormats();
        dir = MakeTempDir("upright");
    }
    std::string P(const std::string& n) const { return dir + "/" + n; }

    void ExpectSame(const RgbImage& got, const RgbImage& want, int tol, const std::string& what) {
        ASSERT_EQ(got.width, want.width) << what;
        ASSERT_EQ(got.height, want.height) << what;
        Diff d = Compare(got, want, tol);
        EXPECT_EQ(d.over, 0u) << what << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
    std::string dir;
};

// The bounding box of what is not white on a rendered page.
TRect PictureBox(const RgbImage& page) {
    TRect r{page.width, page.height, 0, 0};
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x)
            if (page.at(x, y, 0) < 200 || page.at(x, y, 1) < 200 || page.at(x, y, 2) < 200) {
                r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r;
}

TEST_F(Upright, EachOrientationIsShownCopiedAndExportedUpright) {
    // Four flat quarters and a white mark in the top-left one: any turn or
    // mirror moves them. 16-pixel blocks keep the JPEG's edges where they are.
    Sh("convert -size 160x96 xc:red -fill blue -draw 'rectangle 80,0 159,47' -fill lime -draw 'rectangle 0,48 79,95' "
       "-fill yellow -draw 'rectangle 80,48 159,95' -fill white -draw 'rectangle 16,16 31,31' -quality 95 " +
       P("base.jpg"));
    TPicture plain;
    plain.LoadFromFile(P("base.jpg"));
    // The view draws a photo far smaller than it is, decoded at a reduced scale.
    TBitmap plainHalf(80, 48, pf24bit);
    plain.Graphic()->Draw(plainHalf.Canvas(), {0, 0, 80, 48});

    for (int n = 1; n <= 8; ++n) {
        const std::string name = "o" + std::to_string(n) + ".jpg";
        const std::string what = "orientation " + std::to_string(n);
        Sh("cp " + P("base.jpg") + " " + P(name) + " && exiftool -q -overwrite_original -Orientation#=" +
           std::to_string(n) + " " + P(name));
        Sh("convert " + P(name) + " -auto-orient " + P(name) + ".upright.ppm");
        RgbImage want = ReadPnm(P(name) + ".upright.ppm");

        TPicture pic;
        pic.LoadFromFile(P(name));
        const TGraphic& g = *pic.Graphic();
        EXPECT_STREQ(g.ClassName(), "TJPEGImage") << what;
        EXPECT_EQ(pic.Width(), n >= 5 ? 96 : 160) << what;
        EXPECT_EQ(pic.Height(), n >= 5 ? 160 : 96) << what;
        auto* upright = dynamic_cast<const TUprightGraphic*>(&g);
        if (n == 1) {
            EXPECT_EQ(upright, nullptr);
        } else {
            ASSERT_NE(upright, nullptr) << what;
            EXPECT_EQ(upright->Orientation(), n);
        }

        // Copy to the clipboard and the export's raster copy.
        TBitmap copy;
        copy.Assign(g);
        ExpectSame(ToRgb(copy), want, 0, what + " copy");
        ExpectSame(ToRgb(MakeRasterCopy(g)), want, 0, what + " raster copy");
        // Full screen shows a copy of the picture.
        ExpectSame(RenderOnWhite(*g.Clone()), want, 0, what + " full screen");

        // The view's small draw: the reduced decode, turned.
        TBitmap half(n >= 5 ? 48 : 80, n >= 5 ? 80 : 48, pf24bit);
        g.Draw(half.Canvas(), {0, 0, half.Width(), half.Height()});
        TBitmap wantHalf;
        OrientBitmap(plainHalf, wantHalf, n);
        ExpectSame(ToRgb(half), ToRgb(wantHalf), 0, what + " view");
        // Drawn again at that size: the kept draw gives the same.
        g.Draw(half.Canvas(), {0, 0, half.Width(), half.Height()});
        ExpectSame(ToRgb(half), ToRgb(wantHalf), 0, what + " view again");

        // The PDF page: the picture upright, each quarter where it belongs.
        TExportPage page;
        page.Export(g, P(name) + ".pdf");
        Sh("pdftoppm -r 72 -f 1 -l 1 -singlefile " + P(name) + ".pdf " + P(name) + ".page");
        RgbImage rendered = ReadPnm(P(name) + ".page.ppm");
        TRect box = PictureBox(rendered);
        ASSERT_FALSE(box.IsEmpty()) << what;
        EXPECT_NEAR(static_cast<double>(box.Width()) / box.Height(), static_cast<double>(want.width) / want.height, 0.05)
            << what;
        for (double fx : {0.15, 0.6, 0.85})
            for (double fy : {0.15, 0.6, 0.85}) {
                const int px = box.Left + static_cast<int>(fx * box.Width());
                const int py = box.Top + static_cast<int>(fy * box.Height());
                const int wx = static_cast<int>(fx * want.width), wy = static_cast<int>(fy * want.height);
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(rendered.at(px, py, c), want.at(wx, wy, c), 40) << what << " page at " << fx << "," << fy;
            }
    }
}

TEST_F(Upright, EmbeddedProfilesAreConvertedToSrgb) {
    if (testing_support::Run(std::string("test -r ") + kAdobeRgb + " -a -r " + kSrgb) != 0) GTEST_SKIP() << "no Ghostscript profiles";
    // A busy picture in sRGB, given the Adobe RGB profile's numbers: shown as
    // is, it looks dull; converted, it looks as the sRGB original did.
    Sh("convert -size 67x41 plasma:red-green -seed 4 -depth 8 " + P("src.ppm"));
    // The same with an alpha channel, for a PNG picture that blends.
    Sh("convert " + P("src.ppm") + " \\( -size 67x41 gradient:white-black \\) -alpha off -compose CopyOpacity -composite " +
       P("alpha.png"));
    struct Case {
        const char* name;
        const char* source;
        const char* make;  // the file's own options
        int tol;
    };
    const Case cases[] = {
        {"adobe.jpg", "src.ppm", "-quality 95 ", 2},
        {"adobe.png", "src.ppm", "-define png:exclude-chunk=gAMA,cHRM ", 2},
        // Its colours are recovered from the picture drawn over black and
        // over white, each rounded to a level: divided by the alpha, and
        // taken through the conversion's steepest parts, that error can grow
        // by a few levels where the picture is far from opaque.
        {"adobe-alpha.png", "alpha.png", "-define png:exclude-chunk=gAMA,cHRM PNG32:", 8},
        {"adobe.tif", "src.ppm", "-compress none ", 2},
        {"adobe.psd", "src.ppm", "", 2},
    };
    for (const Case& c : cases) {
        Sh("convert " + P(c.source) + " -profile " + kSrgb + " -profile " + kAdobeRgb + " " + c.make + P(c.name));
        Sh("convert " + P(c.name) + "'[0]' -intent Perceptual -profile " + kSrgb +
           " -background white -alpha remove -alpha off -depth 8 " + P(c.name) + ".srgb.ppm");
        TPicture pic;
        pic.LoadFromFile(P(c.name));
        auto* upright = dynamic_cast<const TUprightGraphic*>(pic.Graphic());
        ASSERT_NE(upright, nullptr) << c.name;
        EXPECT_TRUE(upright->ColorConverted()) << c.name;
        ExpectSame(RenderOnWhite(*pic.Graphic()), ReadPnm(P(c.name) + ".srgb.ppm"), c.tol, c.name);
        // And not the numbers as stored.
        Sh("convert " + P(c.name) + "'[0]' -background white -alpha remove -alpha off -depth 8 " + P(c.name) + ".raw.ppm");
        EXPECT_GT(Compare(RenderOnWhite(*pic.Graphic()), ReadPnm(P(c.name) + ".raw.ppm"), 2).over, 100u) << c.name;
    }
}

TEST_F(Upright, CmykJpegGoesThroughItsProfile) {
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (testing_support::Run("test -r " + cmyk + " -a -r " + kSrgb) != 0 || !HaveTool("jpgicc"))
        GTEST_SKIP() << "no CMYK profile or jpgicc";
    Sh("convert -size 67x41 plasma:red-green -seed 4 -profile " + std::string(kSrgb) + " -profile " + cmyk +
       " -quality 95 " + P("cmyk.jpg"));
    Sh("convert " + P("cmyk.jpg") + " -strip " + P("bare.jpg"));
    // lcms2's own tool, perceptual, as a JPEG of the highest quality.
    Sh("jpgicc -t0 -q100 " + P("cmyk.jpg") + " " + P("ref.jpg") + " && convert " + P("ref.jpg") + " -depth 8 " +
       P("ref.ppm"));
    TPicture pic;
    pic.LoadFromFile(P("cmyk.jpg"));
    auto* upright = dynamic_cast<const TUprightGraphic*>(pic.Graphic());
    ASSERT_NE(upright, nullptr);
    EXPECT_TRUE(upright->ColorConverted());
    EXPECT_STREQ(pic.Graphic()->ClassName(), "TJPEGImage");
    ExpectSame(RenderOnWhite(*pic.Graphic()), ReadPnm(P("ref.ppm")), 3, "cmyk.jpg");
    ExpectSame(RenderOnWhite(*pic.Graphic()->Clone()), ReadPnm(P("ref.ppm")), 3, "cmyk.jpg copy");
    // Without its profile the file is read as before, with the fixed formulas.
    TPicture bare;
    bare.LoadFromFile(P("bare.jpg"));
    EXPECT_EQ(dynamic_cast<const TUprightGraphic*>(bare.Graphic()), nullptr);
}

TEST_F(Upright, CmykTiffAndPhotoshopGoThroughTheirProfile) {
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (testing_support::Run("test -r " + cmyk + " -a -r " + kSrgb) != 0 || !HaveTool("tificc"))
        GTEST_SKIP() << "no CMYK profile or tificc";
    // sRGB colours taken to the profile's inks, the profile embedded; the
    // same files without it keep the fixed formulas, as before.
    Sh("convert -size 67x41 plasma:red-green -seed 4 -depth 8 " + P("src.ppm"));
    struct Case {
        const char* name;
        const char* make;  // the file's own options
    };
    const Case cases[] = {
        {"cmyk.tif", "-compress none"},
        {"cmyk-lzw.tif", "-compress lzw"},
        {"cmyk16.tif", "-depth 16 -compress lzw -define tiff:predictor=2"},
        {"cmyk16-msb.tif", "-depth 16 -endian MSB -compress none"},
        {"cmyk-alpha.tif", "-alpha set -channel A -evaluate set 100% +channel -compress none"},
        {"cmyk-tiles.tif", "-define tiff:tile-geometry=16x16 -compress rle"},
        {"cmyk.psd", ""},
        {"cmyk-rle.psd", "-compress rle"},
        {"cmyk16.psd", "-depth 16"},
    };
    for (const Case& c : cases) {
        Sh("convert " + P("src.ppm") + " -profile " + kSrgb + " -profile " + cmyk + " " + c.make + " " + P(c.name));
        // lcms2's own tool, perceptual, to its sRGB, on the inks as stored
        // (ImageMagick moves them to a plain TIFF with the profile).
        const std::string ref = P(c.name) + ".ref";
        Sh("convert " + P(c.name) + "'[0]' -alpha off -compress none " + ref + ".tif && tificc -t0 " + ref + ".tif " +
           ref + ".srgb.tif && convert " + ref + ".srgb.tif -depth 8 " + ref + ".ppm");
        TPicture pic;
        pic.LoadFromFile(P(c.name));
        auto* upright = dynamic_cast<const TUprightGraphic*>(pic.Graphic());
        ASSERT_NE(upright, nullptr) << c.name;
        EXPECT_TRUE(upright->ColorConverted()) << c.name;
        ExpectSame(RenderOnWhite(*pic.Graphic()), ReadPnm(ref + ".ppm"), 2, c.name);
        ExpectSame(RenderOnWhite(*pic.Graphic()->Clone()), ReadPnm(ref + ".ppm"), 2, std::string(c.name) + " copy");

        const std::string bare = std::string("bare-") + c.name;
        Sh("convert " + P(c.name) + " +profile '*' " + P(bare));
        TPicture plain;
        plain.LoadFromFile(P(bare));
        EXPECT_EQ(dynamic_cast<const TUprightGraphic*>(plain.Graphic()), nullptr) << bare;
        // The profile's colours are not the formulas' guess.
        EXPECT_GT(Compare(RenderOnWhite(*pic.Graphic()), RenderOnWhite(*plain.Graphic()), 3).over, 100u) << c.name;
    }
    // A damaged CMYK profile is ignored: the formulas' picture, not an error.
    Sh("head -c 2000 " + cmyk + " > " + P("half.icc"));
    Sh("cp " + P("bare-cmyk.tif") + " " + P("damaged.tif") + " && exiftool -q -overwrite_original '-ICC_Profile<=" +
       P("half.icc") + "' " + P("damaged.tif"));
    TPicture bare, damaged;
    bare.LoadFromFile(P("bare-cmyk.tif"));
    damaged.LoadFromFile(P("damaged.tif"));
    EXPECT_EQ(dynamic_cast<const TUprightGraphic*>(damaged.Graphic()), nullptr);
    ExpectSame(RenderOnWhite(*damaged.Graphic()), RenderOnWhite(*bare.Graphic()), 0, "damaged.tif");
}

TEST_F(Upright, ADamagedOrSrgbProfileLeavesThePixelsAlone) {
    if (testing_support::Run(std::string("test -r ") + kAdobeRgb + " -a -r " + kSrgb) != 0) GTEST_SKIP() << "no Ghostscript profiles";
    Sh("convert -size 67x41 plasma:red-green -seed 4 -quality 95 " + P("plain.jpg"));
    // The profile's first half only, and a profile of sRGB itself.
    Sh(std::string("head -c 300 ") + kAdobeRgb + " > " + P("half.icc"));
    Sh("cp " + P("plain.jpg") + " " + P("damaged.jpg") + " && exiftool -q -overwrite_original '-ICC_Profile<=" +
       P("half.icc") + "' " + P("damaged.jpg"));
    Sh("cp " + P("plain.jpg") + " " + P("srgb.jpg") + " && exiftool -q -overwrite_original '-ICC_Profile<=" + kSrgb +
       "' " + P("srgb.jpg"));
    TPicture plain;
    plain.LoadFromFile(P("plain.jpg"));
    for (const char* name : {"damaged.jpg", "srgb.jpg"}) {
        TPicture pic;
        pic.LoadFromFile(P(name));
        EXPECT_EQ(dynamic_cast<const TUprightGraphic*>(pic.Graphic()), nullptr) << name;
        ExpectSame(RenderOnWhite(*pic.Graphic()), RenderOnWhite(*plain.Graphic()), 0, name);
    }
}

}  // namespace
