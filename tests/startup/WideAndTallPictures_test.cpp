// Pictures with a side long enough that a coordinate times that side no
// longer fits in 32 bits (46,341 and up), made by netpbm, through every
// reader that takes them: loaded through the registry, drawn at their own
// size (the raster copy and the export), fitted into a 32-bit view (the
// window) and copied to a bitmap (the clipboard).
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

struct TWriter {
    const char* ext;
    const char* command;  // reads the PPM on stdin, writes the file on stdout
    int maxSide;          // the format's own limit
};

const TWriter kWriters[] = {
    {"gif", "ppmtogif", 65535}, {"png", "pnmtopng", 65535},   {"bmp", "ppmtobmp", 65535},
    {"tga", "pamtotga -rgb", 65535}, {"pcx", "ppmtopcx -24bit", 65535}, {"jpg", "cjpeg -quality 95", 65500},
};

// Left (or top) half red, the other half blue.
std::string MakeTwoHalves(const std::string& dir, int w, int h) {
    const bool wide = w > h;
    const int w1 = wide ? w / 2 : w, h1 = wide ? h : h / 2;
    const std::string a = dir + "/a.ppm", b = dir + "/b.ppm", out = dir + "/" + std::to_string(w) + "x" + std::to_string(h) + ".ppm";
    EXPECT_EQ(Run("ppmmake red " + std::to_string(w1) + " " + std::to_string(h1) + " >" + ShellQuote(a)), 0);
    EXPECT_EQ(Run("ppmmake blue " + std::to_string(wide ? w - w1 : w) + " " + std::to_string(wide ? h : h - h1) + " >" + ShellQuote(b)), 0);
    EXPECT_EQ(Run(std::string("pnmcat ") + (wide ? "-lr " : "-tb ") + ShellQuote(a) + " " + ShellQuote(b) + " >" + ShellQuote(out)), 0);
    return out;
}

bool Reddish(TColor c) { return RedOf(c) > 200 && BlueOf(c) < 60; }
bool Bluish(TColor c) { return BlueOf(c) > 200 && RedOf(c) < 60; }

class WideAndTall : public ::testing::TestWithParam<TWriter> {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

TEST_P(WideAndTall, LoadDrawFittedAndCopy) {
    const TWriter& wr = GetParam();
    const std::string tool = std::string(wr.command).substr(0, std::string(wr.command).find(' '));
    if (!HaveTool("ppmmake") || !HaveTool("pnmcat") || !HaveTool(tool)) GTEST_SKIP() << tool << " not installed";
    const std::string dir = MakeTempDir(std::string("wide-") + wr.ext);
    const struct {
        int w, h;
    } sizes[] = {{50000, 4}, {4, wr.maxSide}};
    for (const auto& sz : sizes) {
        const std::string what = std::string(wr.ext) + " " + std::to_string(sz.w) + "x" + std::to_string(sz.h);
        const std::string ppm = MakeTwoHalves(dir, sz.w, sz.h);
        const std::string file = dir + "/pic." + wr.ext;
        ASSERT_EQ(testing_support::Run(std::string(wr.command) + " <" + ShellQuote(ppm) + " >" + ShellQuote(file) + " 2>/dev/null"), 0) << what;

        const TPictureFormat* fmt = FindReader(wr.ext);
        ASSERT_NE(fmt, nullptr) << what;
        auto g = fmt->Create();
        g->LoadFromFile(file);
        ASSERT_EQ(g->Width(), sz.w) << what;
        ASSERT_EQ(g->Height(), sz.h) << what;
        const bool wide = sz.w > sz.h;

        // At its own size, as the raster copy and the export draw it.
        TBitmap own(sz.w, sz.h, pf24bit);
        own.Canvas().Draw(0, 0, *g);
        EXPECT_TRUE(Reddish(own.PixelColor(1, 1))) << what;
        EXPECT_TRUE(Bluish(own.PixelColor(sz.w - 2, sz.h - 2))) << what;
        EXPECT_TRUE(Bluish(own.PixelColor(wide ? sz.w / 2 + 5 : 1, wide ? 1 : sz.h / 2 + 5))) << what;

        // Fitted into a 32-bit view, and at an offset far from the origin.
        const int fw = wide ? 400 : 2, fh = wide ? 2 : 400;
        TBitmap view(fw, fh, pf32bit);
        view.Canvas().StretchDraw({0, 0, fw, fh}, *g);
        EXPECT_TRUE(Reddish(view.PixelColor(0, 0))) << what;
        EXPECT_TRUE(Bluish(view.PixelColor(fw - 1, fh - 1))) << what;
        TBitmap window(8, 8, pf32bit);
        window.Canvas().StretchDraw({-sz.w + 4, -sz.h + 4, 4, 4}, *g);
        EXPECT_TRUE(Bluish(window.PixelColor(3, 3))) << what;

        // The copy a clipboard gets.
        TBitmap copy;
        copy.Assign(*g);
        ASSERT_EQ(copy.Width(), sz.w) << what;
        EXPECT_TRUE(Bluish(copy.PixelColor(sz.w - 1, sz.h - 1))) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, WideAndTall, ::testing::ValuesIn(kWriters),
                         [](const ::testing::TestParamInfo<TWriter>& i) { return std::string(i.param.ext); });

}  // namespace
