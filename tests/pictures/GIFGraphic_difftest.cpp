/*
 * Writes GIF files with ImageMagick's convert, loads each with TGIFGraphic and compares the
 * pixels, as RGB, with what ImageMagick decodes from the same file. Each file is then loaded again
 * from a memory stream, and that picture must equal the first. Without convert on the machine the
 * test is skipped, not failed.
 */
#include "pictures/GIFGraphic.h"

#include <gtest/gtest.h>

#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

// GIF files written by ImageMagick against its own reading of their first image.
TEST(GIFWriters, ImageMagickFiles) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = MakeTempDir("gif-writers");
    const std::string photo = "-size 97x61 -seed 7 plasma:fractal -depth 8";
    struct {
        const char* name;
        std::string command;
    } cases[] = {
        {"256 colours", "convert " + photo + " -colors 256"},
        {"interlaced", "convert " + photo + " -colors 200 -interlace GIF"},
        {"two colours", "convert " + photo + " -monochrome"},
        {"sixteen colours", "convert -size 33x17 gradient:red-blue -colors 16"},
        {"large flat areas (long strings, full tables)",
         "convert -size 300x200 xc:white -fill red -draw 'circle 150,100 150,10' -fill blue -draw 'rectangle 0,0 40,199' "
         "+dither -colors 8"},
        {"animation with local tables (first frame)",
         "convert -size 20x10 xc:red \\( -size 30x12 gradient:green-yellow -colors 30 \\) +map -loop 0"},
        {"two interlaced frames (first frame)",
         "convert \\( -size 25x9 gradient:red-blue -colors 20 \\) \\( -size 25x9 gradient:green-white -colors 20 \\) "
         "-interlace GIF"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string gif = dir + "/" + std::to_string(n++) + ".gif";
        // A command that fails ends the whole test here, since the steps below would have no file
        // to read. Its error output is discarded, so the case name is the only clue.
        ASSERT_EQ(testing_support::Run(c.command + " " + ShellQuote(gif) + " 2>/dev/null"), 0) << c.name;
        TGIFGraphic g;
        ASSERT_NO_THROW(g.LoadFromFile(gif)) << c.name;
        const Diff d = Compare(ToRgb(g), DecodeWithImageMagick(gif));
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where;
        TMemoryStream mem(ReadFileBytes(gif));
        TGIFGraphic m;
        m.LoadFromStream(mem);
        // Compared with the first load and not with ImageMagick, so a difference here points at
        // the stream path and not at the decoding.
        EXPECT_EQ(Compare(ToRgb(m), ToRgb(g)).over, 0u) << c.name;
    }
}

}  // namespace
