// The SGI and portable map readers against files made by netpbm and
// ImageMagick, and against those tools' own decoders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/PPMGraphic.h"
#include "pictures/SGIGraphic.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Stops at the first tool not found, and an empty list counts as present.
bool HaveTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!HaveTool(t)) return false;
    return true;
}

// The parentheses make one group of the command, so that the redirection covers every part of a
// pipe or an && chain. The fatal assertion leaves only this helper: the calling test goes on after
// the failure is recorded.
void Sh(const std::string& cmd) { ASSERT_EQ(testing_support::Run("(" + cmd + ") 2>/dev/null"), 0) << cmd; }

// Reads the same path twice with two separate readers, once by name and once through a memory
// stream, and gives back the picture read by name. A difference between the two is reported here,
// so callers only have to compare the result with their reference.
template <typename Reader>
RgbImage Decode(const std::string& path) {
    Reader g;
    g.LoadFromFile(path);
    // Read from memory too: the result must not depend on the stream kind.
    TMemoryStream m;
    m.LoadFromFile(path);
    Reader h;
    h.LoadFromStream(m);
    RgbImage a = ToRgb(g), b = ToRgb(h);
    EXPECT_EQ(Compare(a, b).over, 0u) << path << ": file and memory differ";
    return a;
}

// The tolerance is handed to Compare, and with the default of 0 the pictures must be equal. The
// failure is not fatal, so the loops over cases go on to the next one.
void ExpectSame(const RgbImage& ours, const RgbImage& ref, const std::string& what, int tol = 0) {
    Diff d = Compare(ours, ref, tol);
    EXPECT_EQ(d.over, 0u) << what << ": " << d.where << " (max diff " << d.maxDiff << ")";
}

// ImageMagick's decode at its own 16 bits, each sample rounded to the
// nearest 8-bit level: its 8-bit output truncates instead.
RgbImage DecodeWithImageMagick16(const std::string& path, int width, int height, const std::string& extraArgs = "") {
    // Raw rgb output carries no header, so the caller must give the width and height. The extra
    // arguments stand after the input file and so act on the decoded picture, before it is
    // written.
    std::string out;
    EXPECT_EQ(Run("convert " + ShellQuote(path) + " " + extraArgs + " -depth 16 -endian MSB rgb:- 2>/dev/null", &out), 0) << path;
    RgbImage img;
    img.width = width, img.height = height;
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
    // Three samples of two bytes for each pixel: 67 x 41 pixels must give 16482 bytes. Any other
    // length, as after a failed command, is reported and returns a picture whose size is set but
    // whose samples are empty, which callers must test before they index it.
    if (out.size() != n * 2) {
        ADD_FAILURE() << path << ": ImageMagick gave " << out.size() << " bytes";
        return img;
    }
    img.rgb.resize(n);
    for (size_t i = 0; i < n; ++i) {
        // The high byte comes first, as the command asked. Each char goes through uint8_t because
        // a signed char of 0x80 or more would otherwise spread its sign into the upper bits.
        const uint32_t q = (uint32_t{static_cast<uint8_t>(out[2 * i])} << 8) | static_cast<uint8_t>(out[2 * i + 1]);
        // Adding half the divisor rounds to the nearest level: 32767 gives 127 and 32768 gives
        // 128. The largest sum, for 65535, is 16744192 and fits in 32 bits.
        img.rgb[i] = static_cast<uint8_t>((q * 255 + 32767) / 65535);
    }
    return img;
}

// Makes the source pictures that the tests convert, in a directory whose path is kept in dir.
// GoogleTest builds a new fixture for each test, so SetUp runs again before every one of them.
class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so the tests may rely on these
        // tools. Tests that need others check for them on their own.
        if (!HaveTools({"convert", "pnmtosgi", "sgitopnm", "pnmtoplainpnm", "pgmramp", "pbmmake", "pamtopnm"}))
            GTEST_SKIP() << "netpbm or ImageMagick missing";
        dir = MakeTempDir("other-readers");
        // An odd-sized colour picture and a grey one, 8 bits, with flat and busy areas.
        Sh("convert -size 67x41 plasma:red-blue -seed 7 -draw 'rectangle 5,5 30,20' -depth 8 " + dir + "/c.ppm");
        // Made from the colour picture, so both sources have the same 67 x 41 size.
        Sh("convert " + dir + "/c.ppm -colorspace gray -depth 8 " + dir + "/g.pgm");
    }
    std::string dir;
};

// Two references for each file: sgitopnm's decode, and the source the file was made from. The
// second would show an error that our reader and sgitopnm had in common.
TEST_F(Tools, SGIFromNetpbmMatchesSgitopnm) {
    struct Case {
        const char* src;
        const char* opts;
    };
    for (const Case& c : {Case{"c.ppm", "-rle"}, Case{"c.ppm", "-verbatim"}, Case{"g.pgm", "-rle"}, Case{"g.pgm", "-verbatim"}}) {
        // The names are the same for each case, so every turn of the loop overwrites the files of
        // the one before.
        const std::string sgi = dir + "/n.sgi", ref = dir + "/n.pnm";
        Sh(std::string("pnmtosgi ") + c.opts + " " + dir + "/" + c.src + " > " + sgi);
        Sh("sgitopnm " + sgi + " > " + ref);
        ExpectSame(Decode<TSGIGraphic>(sgi), ReadPnm(ref), std::string(c.src) + " " + c.opts);
        ExpectSame(Decode<TSGIGraphic>(sgi), ReadPnm(dir + "/" + c.src), std::string(c.src) + " source");
    }
}

// The RGBA case compares colours only, so its alpha must leave them unchanged; the alpha bytes
// themselves are checked in SGIAlphaLandsInTheFourthByte.
TEST_F(Tools, SGIFromImageMagick) {
    struct Case {
        const char* desc;
        std::string make;  // arguments producing out.sgi from the sources
    };
    const std::vector<Case> cases = {
        {"rgb rle", "c.ppm -compress RLE"},
        {"rgb raw", "c.ppm -compress None"},
        {"grey rle", "g.pgm -compress RLE"},
        {"rgba rle", "c.ppm -alpha set -channel A -fx 'i/w' +channel -compress RLE"},
        {"rgb 16-bit rle", "c.ppm -depth 16 -compress RLE"},
        {"rgb 16-bit raw", "c.ppm -depth 16 -compress None"},
        {"grey 16-bit raw", "g.pgm -depth 16 -compress None"},
    };
    for (const auto& c : cases) {
        const std::string sgi = dir + "/m.sgi", ref = dir + "/m.pnm";
        // The cases name their sources without a path, hence the change of directory. It happens
        // inside the subshell and does not move the test process.
        Sh("cd " + dir + " && convert " + c.make + " sgi:" + sgi);
        // sgitopnm keeps 16 bits; the reference keeps their high byte as the reader does.
        Sh("sgitopnm " + sgi + " > " + ref);
        const RgbImage ours = Decode<TSGIGraphic>(sgi);
        ExpectSame(ours, ReadPnm(ref), c.desc);
        // The first letter of the arguments tells which source was used. The 16-bit files match it
        // exactly too: level 200 widens to 51400, which is 0xC8C8, and its high byte is 200 again.
        ExpectSame(ours, ReadPnm(dir + "/" + (c.make[0] == 'g' ? "g.pgm" : "c.ppm")), std::string(c.desc) + " vs source");
    }
}

TEST_F(Tools, SGIAlphaLandsInTheFourthByte) {
    const std::string sgi = dir + "/a.sgi";
    // The gradient runs from black at the top to white at the bottom, and its brightness is copied
    // into the alpha. The colours are then set to an even grey, so a colour byte taken for the
    // alpha could not give the expected 0 and 255.
    Sh("convert -size 40x3 gradient:black-white -alpha copy -channel RGB -evaluate set 50% +channel -depth 8 -compress RLE sgi:" + sgi);
    TSGIGraphic g;
    g.LoadFromFile(sgi);
    // Fatal, because index 3 is the first pixel's alpha only when a pixel takes four bytes.
    ASSERT_EQ(g.PixelFormat(), pf32bit);
    const auto top = g.ScanLine(0);
    const auto bottom = g.ScanLine(2);
    EXPECT_EQ(top[3], 0) << "top row transparent";
    EXPECT_EQ(bottom[3], 255) << "bottom row opaque";
    Sh("sgitopnm " + sgi + " > " + dir + "/a.pnm");
    ExpectSame(ToRgb(g), ReadPnm(dir + "/a.pnm"), "rgba");
}

// Raw and plain files from both tool sets, compared with ImageMagick's decode. The two cases with
// maximum values of 1023 and 4095 are allowed one level of difference, since their samples fall
// between 8-bit levels: 512 of 1023 is 127.62.
TEST_F(Tools, PortableMapsInEveryVariantMatchImageMagick) {
    struct Case {
        const char* desc;
        std::string make;  // shell command writing out.<ext> in dir
        const char* ext;
        int tol;
    };
    const std::vector<Case> cases = {
        {"P6", "convert c.ppm out.ppm", "ppm", 0},
        {"P3 ImageMagick", "convert c.ppm -compress none out.ppm", "ppm", 0},
        {"P3 netpbm", "pnmtoplainpnm c.ppm > out.ppm", "ppm", 0},
        {"P5", "convert g.pgm out.pgm", "pgm", 0},
        {"P2", "pnmtoplainpnm g.pgm > out.pgm", "pgm", 0},
        {"P5 ramp", "pgmramp -diagonal 300 7 > out.pgm", "pgm", 0},
        {"P4", "convert c.ppm -monochrome out.pbm", "pbm", 0},
        {"P1 ImageMagick", "convert c.ppm -monochrome -compress none out.pbm", "pbm", 0},
        {"P1 netpbm", "pbmmake -gray 29 9 | pnmtoplainpnm > out.pbm", "pbm", 0},
        {"P4 odd width", "pbmmake -gray 13 5 > out.pbm", "pbm", 0},
        {"P6 16-bit", "convert c.ppm -depth 16 out.ppm", "ppm", 0},
        {"P3 16-bit", "convert c.ppm -depth 16 -compress none out.ppm", "ppm", 0},
        {"P5 maxval 1023", "pgmramp -lr 50 4 | pamdepth 1023 > out.pgm", "pgm", 1},
        {"P3 maxval 4095", "pamdepth 4095 c.ppm | pnmtoplainpnm > out.ppm", "ppm", 1},
    };
    for (const auto& c : cases) {
        // The extension must agree with the name written by the command, and where convert writes
        // the file it also chooses the format.
        const std::string out = dir + "/out." + c.ext;
        // The fixture does not ask for pamdepth, so only the cases that use it are left out when
        // it is missing.
        if (c.make.find("pamdepth") != std::string::npos && !HaveTool("pamdepth")) continue;
        Sh("cd " + dir + " && " + c.make);
        ExpectSame(Decode<TPPMGraphic>(out), DecodeWithImageMagick(out), c.desc, c.tol);
    }
}

TEST_F(Tools, MaximumValuesBelow255MatchNetpbm) {
    // Every maximum value from 1 to 254, grey and colour, raw and plain, made
    // by pamdepth; the reference is netpbm's own scaling of the same file to 255.
    if (!HaveTools({"pamdepth", "pgmramp", "pnmtoplainpnm"})) GTEST_SKIP() << "netpbm missing";
    // The ramp is 256 pixels wide and holds each level from 0 to 255, so after pamdepth every
    // level of each smaller maximum value is present. The files starting with r are the same
    // pictures scaled back to 255 and serve as references.
    Sh("cd " + dir + " && pgmramp -lr 256 3 > ramp.pgm && for m in $(seq 1 254); do "
       "pamdepth $m ramp.pgm > g$m.pgm && pamdepth 255 g$m.pgm > rg$m.pgm && "
       "pamdepth $m c.ppm > c$m.ppm && pamdepth 255 c$m.ppm > rc$m.ppm; done && "
       "for m in 1 2 5 77 200; do pnmtoplainpnm c$m.ppm > p$m.ppm; done");
    for (int m = 1; m <= 254; ++m) {
        const std::string n = std::to_string(m);
        ExpectSame(Decode<TPPMGraphic>(dir + "/g" + n + ".pgm"), ReadPnm(dir + "/rg" + n + ".pgm"), "grey maxval " + n);
        ExpectSame(Decode<TPPMGraphic>(dir + "/c" + n + ".ppm"), ReadPnm(dir + "/rc" + n + ".ppm"), "colour maxval " + n);
    }
    // The plain files were written from the raw ones of the same maximum value, so the raw files'
    // references hold for them too.
    for (int m : {1, 2, 5, 77, 200}) {
        const std::string n = std::to_string(m);
        ExpectSame(Decode<TPPMGraphic>(dir + "/p" + n + ".ppm"), ReadPnm(dir + "/rc" + n + ".ppm"), "plain maxval " + n);
    }
}

TEST_F(Tools, MaximumValuesOfImageMagickDepthsMatchImageMagick) {
    // ImageMagick writes a depth of k bits with the maximum value 2^k - 1.
    for (int k = 1; k <= 7; ++k) {
        for (const char* src : {"c.ppm", "g.pgm"}) {
            // The extension follows the source, so that convert writes a colour or a grey map to
            // match.
            const std::string out = dir + "/d" + std::to_string(k) + (src[0] == 'c' ? ".ppm" : ".pgm");
            Sh("convert " + dir + "/" + src + " -depth " + std::to_string(k) + " " + out);
            const RgbImage ours = Decode<TPPMGraphic>(out);
            // The size comes from our own decode. A wrong one does not pass unseen, because the
            // length check in DecodeWithImageMagick16 would fail.
            ExpectSame(ours, DecodeWithImageMagick16(out, ours.width, ours.height),
                       std::string(src) + " at depth " + std::to_string(k));
        }
    }
}

TEST_F(Tools, EveryLevelOfMaximumValuesBelow128AsImageMagickReadsIt) {
    // Every level 0..maxval of every maximum value ImageMagick 6 scales by
    // (it leaves 128 to 254 unscaled, as if they were 255), against its
    // 16-bit decode: the same level, but where v x 255 / maxval is exactly
    // a half, which we round up and its 16-bit quantum sometimes rounds down.
    for (uint32_t m = 1; m < 128; ++m) {
        // One row of maxval + 1 pixels, in which pixel v holds level v. With maximum values below
        // 128 each raw sample is a single byte.
        std::string f = "P5\n" + std::to_string(m + 1) + " 1\n" + std::to_string(m) + "\n";
        for (uint32_t v = 0; v <= m; ++v) f.push_back(static_cast<char>(v));
        const std::string path = dir + "/levels.pgm";
        // Built from the string's whole range, since the first sample is a zero byte and would end
        // a C string.
        WriteFileBytes(path, std::vector<uint8_t>(f.begin(), f.end()));
        const RgbImage ours = Decode<TPPMGraphic>(path);
        const RgbImage theirs = DecodeWithImageMagick16(path, ours.width, ours.height);
        // The helper has already reported the failure; going on would index an empty picture.
        if (theirs.rgb.empty()) continue;
        for (uint32_t v = 0; v <= m; ++v) {
            // True when v x 255 / m leaves a remainder of exactly one half. For m = 2 and v = 1,
            // 510 modulo 4 is 2, which equals m: the value is 127.5, read as 128 by us and
            // possibly as 127 by ImageMagick. For m = 3 and v = 1 the remainder is 0 and the
            // levels must be equal.
            const bool half = (v * 510) % (2 * m) == m;
            const int a = ours.at(static_cast<int>(v), 0, 0), b = theirs.at(static_cast<int>(v), 0, 0);
            // The allowance goes one way only: ours may be one above at a half, never below.
            EXPECT_TRUE(a == b || (half && a == b + 1)) << "maxval " << m << ", level " << v << ": " << a << " vs " << b;
        }
    }
}

TEST_F(Tools, ArbitraryMapsOfEveryTupleTypeMatchImageMagick) {
    if (!HaveTools({"pamtopam", "pamstack"})) GTEST_SKIP() << "netpbm missing";
    struct Case {
        const char* desc;
        std::string make;  // shell command writing out.pam in dir
        TPixelFormat format;
        // A maximum value ImageMagick scales by another one: netpbm's own
        // scaling to 255 is the reference then.
        bool netpbmReference = false;
    };
    const std::vector<Case> cases = {
        {"RGB ImageMagick", "convert c.ppm out.pam", pf24bit},
        {"RGB netpbm", "pamtopam < c.ppm > out.pam", pf24bit},
        {"RGB 16-bit", "convert c.ppm -depth 16 out.pam", pf24bit},
        {"RGB maxval 1000", "pamdepth 1000 c.ppm | pamtopam > out.pam", pf24bit, true},
        {"GRAYSCALE ImageMagick", "convert g.pgm out.pam", pf8bit},
        {"GRAYSCALE maxval 50", "pamdepth 50 g.pgm | pamtopam > out.pam", pf8bit, true},
        {"BLACKANDWHITE", "pbmmake -gray 29 9 | pamtopam > out.pam", pf8bit},
        {"RGB_ALPHA", "convert c.ppm -alpha set -channel A -fx 'i/w' +channel out.pam", pf32bit},
        {"RGB_ALPHA 8-bit", "convert c.ppm -alpha set -channel A -fx 'j/h' +channel -depth 8 out.pam", pf32bit},
        {"GRAYSCALE_ALPHA", "convert g.pgm -alpha set -channel A -fx 'i/w' +channel out.pam", pf32bit},
        {"GRAYSCALE_ALPHA netpbm", "pamstack -tupletype=GRAYSCALE_ALPHA g.pgm ramp.pgm > out.pam", pf32bit},
    };
    // The same size as g.pgm, because pamstack joins only pictures of equal dimensions.
    Sh("cd " + dir + " && pgmramp -lr 67 41 > ramp.pgm");
    for (const auto& c : cases) {
        const std::string out = dir + "/out.pam";
        Sh("cd " + dir + " && " + c.make);
        // Decode returns plain RGB samples, so a reader is kept here for the pixel format and,
        // further down, for the alpha bytes.
        TPPMGraphic g;
        g.LoadFromFile(out);
        EXPECT_EQ(g.PixelFormat(), c.format) << c.desc;
        const RgbImage ours = Decode<TPPMGraphic>(out);
        if (c.netpbmReference) {
            Sh("cd " + dir + " && pamdepth 255 out.pam | pamtopnm > ref.pnm");
            ExpectSame(ours, ReadPnm(dir + "/ref.pnm"), c.desc);
            continue;
        }
        // Turning the alpha off drops it without blending, so the colours are compared as stored.
        ExpectSame(ours, DecodeWithImageMagick16(out, ours.width, ours.height, "-alpha off"), c.desc);
        if (c.format != pf32bit) continue;
        // The alpha in the fourth byte, as ImageMagick reads it.
        const RgbImage alpha = DecodeWithImageMagick16(out, ours.width, ours.height, "-alpha extract");
        // Counted rather than asserted for each pixel, so that a wrong alpha plane gives one
        // failure and not up to 2747.
        size_t wrong = 0;
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.Width(); ++x)
                if (g.ScanLine(y)[static_cast<size_t>(x) * 4 + 3] != alpha.at(x, y, 0)) ++wrong;
        EXPECT_EQ(wrong, 0u) << c.desc << ": alpha";
    }
}

TEST_F(Tools, FloatMapsMatchImageMagickTakenToSrgb) {
    if (!HaveTool("pamtopfm")) GTEST_SKIP() << "netpbm missing";
    struct Case {
        const char* desc;
        std::string make;  // shell command writing out.pfm in dir
        TPixelFormat format;
    };
    // The two netpbm cases force one byte order each, so both orders are read whatever the
    // machine's own is.
    const std::vector<Case> cases = {
        {"PF ImageMagick", "convert c.ppm out.pfm", pf24bit},
        {"Pf ImageMagick", "convert g.pgm out.pfm", pf8bit},
        {"PF netpbm big-endian", "pamtopfm -endian=big c.ppm > out.pfm", pf24bit},
        {"Pf netpbm little-endian", "pamtopfm -endian=little g.pgm > out.pfm", pf8bit},
    };
    // The reference is encoded from linear light, so a sample of 0.5 is expected near level 188
    // and not 128. One level of difference is allowed for rounding after the curve.
    for (const auto& c : cases) {
        const std::string out = dir + "/out.pfm";
        Sh("cd " + dir + " && " + c.make);
        TPPMGraphic g;
        g.LoadFromFile(out);
        EXPECT_EQ(g.PixelFormat(), c.format) << c.desc;
        // ImageMagick keeps the samples as they are: linear light, to be
        // encoded for sRGB.
        ExpectSame(Decode<TPPMGraphic>(out), DecodeWithImageMagick(out, "-set colorspace RGB -colorspace sRGB"), c.desc, 1);
    }
}

}  // namespace
