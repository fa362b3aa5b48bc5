/*
 * Compares what the bitmap loader makes of real files with what ImageMagick shows for the same
 * picture. Both sides are brought to an RgbImage, the loaded bitmap by ToRgb and the reference by
 * the convert tool, and Compare reports what differs by more than a tolerance. Good files have to
 * match, bad ones may load or be refused with a known exception, and most questionable ones must
 * match if they load at all. The last test has ImageMagick write the files itself. Where the tool
 * or the shared files are absent, the tests that need them are skipped and do not fail.
 */
#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

// Each good file of the bitmap suite and the reference picture it must look like.
const std::pair<const char*, const char*> kGood[] = {
    {"pal1.bmp", "pal1.png"},         {"pal1wb.bmp", "pal1.png"},       {"pal1bg.bmp", "pal1bg.png"},
    {"pal4.bmp", "pal4.png"},         {"pal4gs.bmp", "pal4gs.png"},     {"pal4rle.bmp", "pal4.png"},
    {"pal8.bmp", "pal8.png"},         {"pal8-0.bmp", "pal8.png"},       {"pal8gs.bmp", "pal8gs.png"},
    {"pal8rle.bmp", "pal8.png"},      {"pal8w126.bmp", "pal8w126.png"}, {"pal8w125.bmp", "pal8w125.png"},
    {"pal8w124.bmp", "pal8w124.png"}, {"pal8topdown.bmp", "pal8.png"},  {"pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"pal8os2.bmp", "pal8.png"},      {"pal8v4.bmp", "pal8.png"},       {"pal8v5.bmp", "pal8.png"},
    {"rgb16.bmp", "rgb16.png"},       {"rgb16bfdef.bmp", "rgb16.png"},  {"rgb16-565.bmp", "rgb16-565.png"},
    {"rgb16-565pal.bmp", "rgb16-565.png"}, {"rgb24.bmp", "rgb24.png"}, {"rgb24pal.bmp", "rgb24.png"},
    {"rgb32.bmp", "rgb24.png"},       {"rgb32bf.bmp", "rgb24.png"},     {"rgb32bfdef.bmp", "rgb24.png"},
};

class BmpSuite : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so the bodies use the files
    // and the tool without asking again. The tool is required even for the bad files, which are
    // loaded without it.
    void SetUp() override {
        if (!SharedDataAvailable("bmpsuite")) GTEST_SKIP() << "../shared/testdata/bmpsuite is not here";
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    }
    // Exceptions of the loader pass through to the caller, and the tests that allow a refusal
    // catch them there.
    static TBitmap Load(const std::string& path) {
        TBitmap b;
        b.LoadFromFile(path);
        return b;
    }
};

TEST_F(BmpSuite, GoodFilesMatchTheirReferencePictures) {
    // Many files share one reference because they hold the same picture in another encoding: pal8,
    // pal8rle, pal8topdown and pal8v5 must all give the pixels of pal8.png.
    for (auto& [bmp, png] : kGood) {
        TBitmap b = Load(SharedDataPath(std::string("bmpsuite/g/") + bmp));
        // The reference is flattened onto white, so that one with transparent parts becomes plain
        // RGB, as the comparison needs.
        RgbImage ref = DecodeWithImageMagick(SharedDataPath(std::string("bmpsuite/html/") + png), "-background white -flatten");
        // 5- and 6-bit channels are widened by repeating their high bits,
        // as ImageMagick does; the suite's pictures round instead (at most 1 apart).
        const bool sixteen = std::string(bmp).find("rgb16") == 0;
        // For example, the 5-bit value 3 widens to 24 by repeating its bits (3 * 8 + 0), while
        // rounding 3 * 255 / 31 = 24.7 gives 25. The files of other depths get no such allowance.
        Diff d = Compare(ToRgb(b), ref, sixteen ? 1 : 0);
        EXPECT_EQ(d.over, 0u) << bmp << " at " << d.where << " max " << d.maxDiff;
    }
}

// Bad files: an error of the picture kinds, never a crash or a wild allocation.
TEST_F(BmpSuite, BadFilesFailCleanly) {
    for (const char* name : {"badbitcount", "badbitssize", "baddens1", "baddens2", "badfilesize", "badheadersize",
                             "badpalettesize", "badplanes", "badrle", "badrle4", "badrle4bis", "badrle4ter",
                             "badrlebis", "badrleter", "badwidth", "pal8badindex", "reallybig", "rgb16-880",
                             "rletopdown", "shortfile"}) {
        // Loading and refusing both pass. An exception not caught below would leave the loop and
        // fail the test, with the remaining files untried.
        try {
            TBitmap b = Load(SharedDataPath(std::string("bmpsuite/b/") + name + ".bmp"));
            RgbImage img = ToRgb(b);  // whatever loaded must be drawable
            EXPECT_GT(img.width, 0) << name;
        } catch (const EInvalidGraphic&) {
        } catch (const EPictureTooLarge&) {
        } catch (const EReadError&) {
        }
    }
}

// Questionable files: read or refused, and those read look like their reference.
TEST_F(BmpSuite, QuestionableFilesGiveSensibleResults) {
    const std::pair<const char*, const char*> q[] = {
        {"pal1p1.bmp", "pal1p1.png"},     {"pal2.bmp", "pal2.png"},          {"pal2color.bmp", "pal2color.png"},
        {"pal8offs.bmp", "pal8.png"},     {"pal8oversizepal.bmp", "pal8.png"}, {"pal8os2-sz.bmp", "pal8.png"},
        {"pal8os2-hs.bmp", "pal8.png"},   {"pal8os2sp.bmp", "pal8.png"},     {"pal8os2v2.bmp", "pal8.png"},
        {"pal8os2v2-16.bmp", "pal8.png"}, {"pal8os2v2-sz.bmp", "pal8.png"},  {"pal8os2v2-40sz.bmp", "pal8.png"},
        {"pal8rletrns.bmp", "pal8rletrns-0.png"}, {"pal4rletrns.bmp", "pal4rletrns-0.png"},
        {"pal8rlecut.bmp", "pal8rlecut-0.png"},   {"pal4rlecut.bmp", "pal4rlecut-0.png"},
        {"rgb16faketrns.bmp", "rgb16.png"},       {"rgb16-231.bmp", "rgb16-231.png"},
        {"rgb16-3103.bmp", "rgb16-3103.png"},     {"rgb24largepal.bmp", "rgb24.png"},
        {"rgb24prof.bmp", "rgb24.png"},           {"rgb24lprof.bmp", "rgb24.png"},
        {"rgb32h52.bmp", "rgb24.png"},            {"rgb32-xbgr.bmp", "rgb24.png"},
        {"rgb32fakealpha.bmp", "rgb24.png"},      {"rgb32-111110.bmp", "rgb24.png"},
    };
    // Counts the files that loaded, whether or not they matched; a mismatch is reported on its
    // own.
    int read = 0;
    for (auto& [bmp, png] : q) {
        try {
            TBitmap b = Load(SharedDataPath(std::string("bmpsuite/q/") + bmp));
            RgbImage ref = DecodeWithImageMagick(SharedDataPath(std::string("bmpsuite/html/") + png), "-background white -flatten");
            // One tolerance serves the whole list, which mixes 16-bit files, where widening and
            // rounding may differ by 1, with the rest.
            Diff d = Compare(ToRgb(b), ref, 1);
            EXPECT_EQ(d.over, 0u) << bmp << " at " << d.where << " max " << d.maxDiff;
            ++read;
        } catch (const EInvalidGraphic& e) {
            // A refusal is no failure here, so it is printed to show in the log which files were
            // not compared.
            std::printf("refused %s: %s\n", bmp, e.what());
        }
    }
    // Since each refusal is accepted, a loader that refused everything would pass without this
    // floor. Of the 26 pairs at most six may be refused.
    EXPECT_GE(read, 20);
    // The other questionable files: anything but a crash.
    for (const char* name : {"pal1huffmsb", "rgb24jpeg", "rgb24png", "rgb24rle24", "rgb24prof2", "rgb32-7187",
                             "rgba16-1924", "rgba16-4444", "rgba16-5551", "rgba32-1", "rgba32-1010102", "rgba32-2",
                             "rgba32-61754", "rgba32-81284", "rgba32abf", "rgba32h56", "rgba64"}) {
        // The result is dropped: these files have no reference here, so their pixels are neither
        // converted nor compared.
        try {
            Load(SharedDataPath(std::string("bmpsuite/q/") + name + ".bmp"));
        } catch (const EInvalidGraphic&) {
        }
    }
}

// Files made by ImageMagick in the usual depths, compressions and header versions.
TEST(BitmapImageMagick, ReadsWhatImageMagickWrites) {
    // This test stands outside the fixture because it needs no shared files, so it has to ask for
    // the tool itself.
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    std::string dir = MakeTempDir("bmpim");
    // The prefix selects the version of the format that ImageMagick writes, and the options select
    // the depth: 200 colours need 8 bits, 12 fit in 4, and Bilevel needs one. In the last case
    // alpha is set to 100%, so no pixel is transparent and the colours can be compared directly.
    const std::pair<const char*, const char*> cases[] = {
        {"bmp3:", "-type TrueColor"},
        {"bmp:", "-type TrueColor"},
        {"bmp2:", "-type TrueColor"},
        {"bmp3:", "-type Palette -colors 200"},
        {"bmp3:", "-type Palette -colors 200 -compress RLE"},
        {"bmp3:", "-type Palette -colors 12 -compress RLE"},
        {"bmp3:", "-type Palette -colors 12"},
        {"bmp3:", "-type Bilevel"},
        {"bmp:", "-define bmp:subtype=RGB565"},
        {"bmp:", "-define bmp:subtype=RGB555"},
        {"bmp:", "-type TrueColorAlpha -channel A -evaluate set 100% +channel"},
    };
    int i = 0;
    for (auto& [fmt, opts] : cases) {
        std::string path = dir + "/f" + std::to_string(i++) + ".bmp";
        // The fixed seed gives the same picture on each run. The width of 53 makes rows need
        // padding: 159 bytes become 160 at 24 bits, and 53 become 56 at 8 bits. The options stay
        // unquoted so that the shell splits them, while the path is quoted. A failed convert ends
        // the test, as there would be no file to load.
        ASSERT_EQ(testing_support::Run("convert -size 53x37 -seed 5 plasma:fractal " + std::string(opts) + " " +
                                       ShellQuote(std::string(fmt) + path)),
                  0)
            << opts;
        TBitmap b;
        b.LoadFromFile(path);
        // No tolerance is needed, even for RGB565 and RGB555, since the reference is ImageMagick's
        // own reading of the same file and it widens channels the same way.
        Diff d = Compare(ToRgb(b), DecodeWithImageMagick(path), 0);
        EXPECT_EQ(d.over, 0u) << fmt << " " << opts << " at " << d.where << " max " << d.maxDiff;
    }
}

}  // namespace
