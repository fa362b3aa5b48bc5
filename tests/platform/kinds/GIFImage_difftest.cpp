// Animated, interlaced, transparent and multi-palette GIF files made by
// ImageMagick, compared frame by frame with its own coalesced frames.
#include "platform/kinds/GIFImage.h"

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

struct GifCase {
    const char* desc;
    const char* make;  // convert arguments before the output name
    // The frame count the file must load with, checked before the loop that reads one reference
    // picture per frame.
    int frames;
};

// The make strings go to the shell as they are: parentheses are escaped for it, and each drawing
// command keeps its double quotes so that it stays one argument.
const GifCase kCases[] = {
    {"dispose none/background/previous with offsets",
     "-delay 10 -dispose none -size 60x40 xc:white -dispose background -page +10+5 -size 20x20 xc:red "
     "-dispose previous -page +30+10 -size 20x20 xc:blue -dispose none -page +5+15 -size 10x10 xc:green -loop 0",
     4},
    {"interlaced photo", "rose: -interlace GIF", 1},
    {"transparent background", "-size 40x40 xc:none -fill red -draw \"circle 20,20 20,5\"", 1},
    {"local palettes", "-delay 20 rose: \\( rose: -negate \\) \\( rose: -modulate 100,30,40 \\) -loop 0", 3},
    {"transparent frames over each other",
     "-delay 5 -dispose none -size 50x50 xc:none -fill blue -draw \"rectangle 5,5 20,20\" "
     "\\( -size 50x50 xc:none -fill yellow -draw \"circle 30,30 30,20\" \\) "
     "-dispose background \\( -size 50x50 xc:none -fill green -draw \"rectangle 25,0 49,10\" \\) "
     "\\( -size 50x50 xc:none -fill red -draw \"rectangle 0,40 10,49\" \\) -loop 0",
     4},
    {"large dither (wide LZW codes)", "-size 300x200 -seed 3 plasma:fractal", 1},
};

class GifDiff : public ::testing::TestWithParam<GifCase> {};

TEST_P(GifDiff, FramesMatchCoalescedFrames) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const GifCase& c = GetParam();
    std::string dir = MakeTempDir("gif");
    std::string gif = dir + "/x.gif";
    ASSERT_EQ(testing_support::Run("convert " + std::string(c.make) + " " + ShellQuote(gif)), 0) << c.desc;
    // Coalescing turns each frame into the full picture on show at that moment, and flattening on
    // white matches what RenderOnWhite is compared for. The %d gives one file per frame, f-0.ppm
    // first, which the loop reads by index.
    ASSERT_EQ(testing_support::Run("convert " + ShellQuote(gif) + " -coalesce -background white -alpha remove -alpha off " +
                  ShellQuote(dir + "/f-%d.ppm")),
              0);

    TGIFImage g;
    g.LoadFromFile(gif);
    ASSERT_EQ(g.FrameCount(), c.frames) << c.desc;
    for (int i = 0; i < g.FrameCount(); ++i) {
        g.SetCurrentFrame(i);
        RgbImage ref = ReadPnm(dir + "/f-" + std::to_string(i) + ".ppm");
        // The tolerance is 0: GIF stores palette colours without loss, so a single differing pixel
        // fails the case.
        Diff d = Compare(RenderOnWhite(g), ref, 0);
        EXPECT_EQ(d.over, 0u) << c.desc << ", frame " << i << " at " << d.where;
    }
    // Going back to an earlier frame composes it again from the start.
    g.SetCurrentFrame(0);
    Diff d = Compare(RenderOnWhite(g), ReadPnm(dir + "/f-0.ppm"), 0);
    EXPECT_EQ(d.over, 0u) << c.desc << ", back to frame 0";
}

// Cases are named by index, from case0, because their descriptions hold spaces and slashes, which
// test names may not.
INSTANTIATE_TEST_SUITE_P(ImageMagick, GifDiff, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GifCase>& i) { return "case" + std::to_string(i.index); });

TEST(GifDiffExtra, DelaysAndFirstFrameCopy) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    std::string dir = MakeTempDir("gif-delay");
    std::string gif = dir + "/d.gif";
    // Delays are given in hundredths of a second: 7 reads back as 70 ms and 250 as 2500 ms, while
    // 0 is replaced by 100 ms.
    ASSERT_EQ(testing_support::Run("convert -delay 7 -size 8x8 xc:red -delay 0 xc:blue -delay 250 xc:lime -loop 0 " + ShellQuote(gif)),
              0);
    TGIFImage g;
    g.LoadFromFile(gif);
    ASSERT_EQ(g.FrameCount(), 3);
    EXPECT_EQ(g.FrameDelayMs(0), 70);
    EXPECT_EQ(g.FrameDelayMs(1), 100);
    EXPECT_EQ(g.FrameDelayMs(2), 2500);

    // The raster copy (export, clipboard) is the first frame, whatever is on show.
    g.SetCurrentFrame(2);
    TBitmap b;
    b.Assign(g);
    EXPECT_EQ(b.PixelColor(3, 3), RGBColor(255, 0, 0));
    // Channel 1 is green, which is 255 in lime but 0 in red and blue, so it tells frame 2 from the
    // others.
    EXPECT_EQ(RenderOnWhite(g).at(3, 3, 1), 255);  // the view shows frame 2 (lime)
    // Copying the first frame must not move the frame on show.
    EXPECT_EQ(g.CurrentFrame(), 2);
}

}  // namespace
