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

bool HaveTools(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!HaveTool(t)) return false;
    return true;
}

void Sh(const std::string& cmd) { ASSERT_EQ(testing_support::Run("(" + cmd + ") 2>/dev/null"), 0) << cmd; }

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

void ExpectSame(const RgbImage& ours, const RgbImage& ref, const std::string& what, int tol = 0) {
    Diff d = Compare(ours, ref, tol);
    EXPECT_EQ(d.over, 0u) << what << ": " << d.where << " (max diff " << d.maxDiff << ")";
}

class Tools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTools({"convert", "pnmtosgi", "sgitopnm", "pnmtoplainpnm", "pgmramp", "pbmmake", "pamtopnm"}))
            GTEST_SKIP() << "netpbm or ImageMagick missing";
        dir = MakeTempDir("other-readers");
        // An odd-sized colour picture and a grey one, 8 bits, with flat and busy areas.
        Sh("convert -size 67x41 plasma:red-blue -seed 7 -draw 'rectangle 5,5 30,20' -depth 8 " + dir + "/c.ppm");
        Sh("convert " + dir + "/c.ppm -colorspace gray -depth 8 " + dir + "/g.pgm");
    }
    std::string dir;
};

TEST_F(Tools, SGIFromNetpbmMatchesSgitopnm) {
    struct Case {
        const char* src;
        const char* opts;
    };
    for (const Case& c : {Case{"c.ppm", "-rle"}, Case{"c.ppm", "-verbatim"}, Case{"g.pgm", "-rle"}, Case{"g.pgm", "-verbatim"}}) {
        const std::string sgi = dir + "/n.sgi", ref = dir + "/n.pnm";
        Sh(std::string("pnmtosgi ") + c.opts + " " + dir + "/" + c.src + " > " + sgi);
        Sh("sgitopnm " + sgi + " > " + ref);
        ExpectSame(Decode<TSGIGraphic>(sgi), ReadPnm(ref), std::string(c.src) + " " + c.opts);
        ExpectSame(Decode<TSGIGraphic>(sgi), ReadPnm(dir + "/" + c.src), std::string(c.src) + " source");
    }
}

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
        Sh("cd " + dir + " && convert " + c.make + " sgi:" + sgi);
        // sgitopnm keeps 16 bits; the reference keeps their high byte as the reader does.
        Sh("sgitopnm " + sgi + " > " + ref);
        const RgbImage ours = Decode<TSGIGraphic>(sgi);
        ExpectSame(ours, ReadPnm(ref), c.desc);
        ExpectSame(ours, ReadPnm(dir + "/" + (c.make[0] == 'g' ? "g.pgm" : "c.ppm")), std::string(c.desc) + " vs source");
    }
}

TEST_F(Tools, SGIAlphaLandsInTheFourthByte) {
    const std::string sgi = dir + "/a.sgi";
    Sh("convert -size 40x3 gradient:black-white -alpha copy -channel RGB -evaluate set 50% +channel -depth 8 -compress RLE sgi:" + sgi);
    TSGIGraphic g;
    g.LoadFromFile(sgi);
    ASSERT_EQ(g.PixelFormat(), pf32bit);
    const auto top = g.ScanLine(0);
    const auto bottom = g.ScanLine(2);
    EXPECT_EQ(top[3], 0) << "top row transparent";
    EXPECT_EQ(bottom[3], 255) << "bottom row opaque";
    Sh("sgitopnm " + sgi + " > " + dir + "/a.pnm");
    ExpectSame(ToRgb(g), ReadPnm(dir + "/a.pnm"), "rgba");
}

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
        const std::string out = dir + "/out." + c.ext;
        if (c.make.find("pamdepth") != std::string::npos && !HaveTool("pamdepth")) continue;
        Sh("cd " + dir + " && " + c.make);
        ExpectSame(Decode<TPPMGraphic>(out), DecodeWithImageMagick(out), c.desc, c.tol);
    }
}

}  // namespace
