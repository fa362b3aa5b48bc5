/*
 * Writes icons with ImageMagick's convert, loads each as a TIcon and compares its rendering on
 * white with convert's own flattened picture of the largest frame, with no difference allowed. The
 * test is skipped where convert is not installed.
 */
#include "platform/kinds/Icon.h"

#include <gtest/gtest.h>

#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

// Icons written by ImageMagick from pictures of several sizes and depths: the
// largest image is chosen and looks, on white, as ImageMagick shows it.
TEST(IconImageMagick, LargestImageMatchesImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    std::string dir = MakeTempDir("icoim");
    // Quotes the full path for the shell; inputs built with it go into a command as they are,
    // while plain paths need ShellQuote first.
    auto q = [&](const std::string& n) { return ShellQuote(dir + "/" + n); };
    ASSERT_EQ(testing_support::Run("convert -size 16x16 xc:green -fill red -draw 'rectangle 2,2 8,8' " + q("two.png")), 0);
    ASSERT_EQ(testing_support::Run("convert -size 24x24 -seed 4 plasma:fractal -colors 14 " + q("pal.png")), 0);
    ASSERT_EQ(testing_support::Run("convert -size 48x48 -seed 2 plasma:fractal " + q("true.png")), 0);
    ASSERT_EQ(testing_support::Run("convert -size 40x40 xc:none +antialias -fill blue -draw 'circle 20,20 20,5' " +
                                   q("alpha.png")),
              0);
    struct Case {
        std::string inputs;
        // Counted from 0 in the order of the inputs: in the third case true.png is second, so 1.
        int frame;  // the largest image in the file
        int size;
    };
    const Case cases[] = {
        {q("two.png"), 0, 16},
        {q("pal.png"), 0, 24},
        {q("two.png") + " " + q("true.png") + " " + q("pal.png"), 1, 48},
        {q("alpha.png") + " " + q("two.png"), 0, 40},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string ico = dir + "/i" + std::to_string(n++) + ".ico";
        ASSERT_EQ(testing_support::Run("convert " + c.inputs + " " + ShellQuote(ico)), 0);
        TIcon icon;
        icon.LoadFromFile(ico);
        EXPECT_EQ(icon.Width(), c.size) << c.inputs;
        std::string ref = dir + "/ref.ppm";
        // The frame index sits inside the quotes, so the shell does not take the brackets as a
        // pattern.
        ASSERT_EQ(testing_support::Run("convert " + ShellQuote(ico + "[" + std::to_string(c.frame) + "]") +
                                       " -background white -flatten -depth 8 " + ShellQuote("ppm:" + ref)),
                  0);
        Diff d = Compare(RenderOnWhite(icon), ReadPnm(ref), 0);
        EXPECT_EQ(d.over, 0u) << c.inputs << " at " << d.where << " max " << d.maxDiff;
    }
}

}  // namespace
