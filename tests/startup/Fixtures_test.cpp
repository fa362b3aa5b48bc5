// The test pictures the window's tests write with our own code must be what
// they claim, for our readers and for another decoder alike.
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace ts = testing_support;

namespace {

class Fixtures : public ::testing::Test {
protected:
    // LoadFromFile finds its reader through the registered formats, so registration comes before a
    // test loads what it wrote.
    void SetUp() override {
        RegisterPictureFormats();
        dir_ = ts::MakeTempDir("fixtures");
    }
    // Our reader and, where installed, ImageMagick agree on every pixel.
    void ExpectSolid(const std::string& path, int w, int h, TColor c) {
        // A failed ASSERT in this helper leaves the helper only; the calling test goes on to its
        // next picture.
        TPicture pic;
        pic.LoadFromFile(path);
        ASSERT_EQ(pic.Width(), w) << path;
        ASSERT_EQ(pic.Height(), h) << path;
        const ts::RgbImage ours = ts::RenderOnWhite(*pic.Graphic());
        // Three bytes make one pixel in red, green, blue order, hence the step of 3.
        for (size_t i = 0; i < ours.rgb.size(); i += 3) {
            ASSERT_EQ(ours.rgb[i], RedOf(c)) << path;
            ASSERT_EQ(ours.rgb[i + 1], GreenOf(c)) << path;
            ASSERT_EQ(ours.rgb[i + 2], BlueOf(c)) << path;
        }
        if (ts::HaveTool("convert")) EXPECT_EQ(ts::Compare(ours, ts::DecodeWithImageMagick(path)).over, 0u) << path;
    }
    std::string dir_;
};

TEST_F(Fixtures, SolidBitmapAndTiff) {
    ts::WriteSolidBmp(dir_ + "/a.bmp", 31, 7, RGBColor(200, 10, 30));
    ExpectSolid(dir_ + "/a.bmp", 31, 7, RGBColor(200, 10, 30));
    // Three different channel values make swapped channels show: 1, 128, 255 would come back as
    // 255, 128, 1.
    ts::WriteSolidTiff(dir_ + "/a.tif", 13, 5, RGBColor(1, 128, 255));
    ExpectSolid(dir_ + "/a.tif", 13, 5, RGBColor(1, 128, 255));
}

TEST_F(Fixtures, AnimatedGifHasOneColourPerFrame) {
    const std::vector<TColor> colours = {RGBColor(255, 0, 0), RGBColor(0, 255, 0), RGBColor(0, 0, 255),
                                         RGBColor(9, 9, 9), RGBColor(250, 250, 0)};
    const std::string path = dir_ + "/anim.gif";
    ts::WriteAnimatedGif(path, 20, 11, colours, 5);
    TPicture pic;
    pic.LoadFromFile(path);
    ASSERT_EQ(pic.Graphic()->FrameCount(), 5);
    for (int f = 0; f < 5; ++f) {
        pic.Graphic()->SetCurrentFrame(f);
        const ts::RgbImage img = ts::RenderOnWhite(*pic.Graphic());
        // Red in the last pixel and blue in the first tell the frames apart: 255/0, 0/0, 0/255,
        // 9/9 and 250/0 are five different pairs.
        EXPECT_EQ(img.at(19, 10, 0), RedOf(colours[static_cast<size_t>(f)])) << "frame " << f;
        EXPECT_EQ(img.at(0, 0, 2), BlueOf(colours[static_cast<size_t>(f)])) << "frame " << f;
    }
    if (ts::HaveTool("convert")) {
        std::string out;
        ASSERT_EQ(ts::Run("convert " + ts::ShellQuote(path) + " -format '%T ' info:", &out), 0);
        // ImageMagick prints %T, the delay in hundredths of a second, once per frame, so five
        // frames of delay 5 give five numbers, each with its trailing space.
        EXPECT_EQ(out, "5 5 5 5 5 ");
    }
}

}  // namespace
