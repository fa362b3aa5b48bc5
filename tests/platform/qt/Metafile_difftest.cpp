// A drawing with lines, shapes, text, a gradient and a bitmap, turned into
// EMF and WMF by LibreOffice, played by TMetafile and compared with
// LibreOffice's own rendering of the EMF.
#include "platform/qt/Metafile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics/Bitmap.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Writes binary PPM: a text header with the size and the highest sample value, then the raw RGB
// bytes. The stream is opened as binary so that those bytes are not altered.
void WritePpm(const std::string& path, const RgbImage& img) {
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << img.width << " " << img.height << "\n255\n";
    f.write(reinterpret_cast<const char*>(img.rgb.data()), static_cast<std::streamsize>(img.rgb.size()));
}

class LibreOfficeMetafiles : public ::testing::Test {
protected:
    // Runs once for the suite, since starting LibreOffice is slow. Each early return leaves ok_
    // false, and the tests then skip themselves instead of failing.
    static void SetUpTestSuite() {
        if (!HaveTool("soffice") || !HaveTool("convert")) return;
        dir_ = MakeTempDir("lo-metafile");
        std::string png64;
        // The -w0 option keeps the base64 text on one line, ready to be placed in the SVG's data
        // URI.
        if (testing_support::Run("convert -size 16x16 gradient:red-blue png:- | base64 -w0", &png64) != 0) return;
        std::ofstream svg(dir_ + "/d.svg");
        // The raw string needs its own delimiter because the SVG contains url(#g)", whose closing
        // bracket and quote would end a plain one.
        svg << R"svg(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="400" height="300" viewBox="0 0 400 300">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
<rect x="20" y="20" width="120" height="80" fill="#00a000" stroke="#000000" stroke-width="4"/>
<ellipse cx="260" cy="60" rx="70" ry="40" fill="#ffd000" stroke="#800000" stroke-width="3"/>
<polygon points="30,280 90,150 150,280" fill="#3050ff"/>
<line x1="180" y1="130" x2="380" y2="290" stroke="#000000" stroke-width="6"/>
<rect x="180" y="150" width="180" height="50" fill="url(#g)"/>
<text x="200" y="260" font-family="DejaVu Sans" font-size="28" fill="#000000">Texte</text>
<image x="40" y="110" width="64" height="32" xlink:href="data:image/png;base64,)svg"
            << png64 << R"svg("/>
</svg>
)svg";
        // Closing writes out what is still buffered; otherwise soffice could read an incomplete
        // drawing.
        svg.close();
        // A profile directory of its own keeps this run apart from a LibreOffice the user may have
        // open.
        const std::string lo = "cd " + ShellQuote(dir_) + " && soffice -env:UserInstallation=file://" + dir_ +
                               "/profile --headless --convert-to ";
        // The order matters: the reference PNG is made from d.emf, which the first command writes.
        // The chain stops at the first failure.
        ok_ = testing_support::Run(lo + "emf d.svg >/dev/null 2>&1") == 0 &&
              testing_support::Run(lo + "wmf d.svg >/dev/null 2>&1") == 0 &&
              testing_support::Run(lo + "png d.emf >/dev/null 2>&1") == 0;
    }

    // The content of both pictures, cropped to what is drawn, at our size.
    static Diff CompareWithReference(const std::string& file) {
        // Our rendering is trimmed to its content, and the reference is trimmed and then stretched
        // to the same size, the "!" making ImageMagick ignore the proportions. Pixels can then be
        // compared one to one, but a wrong overall size goes unseen here, so the tests check the
        // dimensions separately.
        TMetafile m;
        m.LoadFromFile(dir_ + "/" + file);
        WritePpm(dir_ + "/ours-" + file + ".ppm", RenderOnWhite(m));
        const std::string ours = dir_ + "/ours-" + file + "-t.ppm", ref = dir_ + "/ref-" + file + "-t.ppm";
        EXPECT_EQ(testing_support::Run("convert " + ShellQuote(dir_ + "/ours-" + file + ".ppm") +
                                       " -trim +repage " + ShellQuote(ours)),
                  0);
        RgbImage a = ReadPnm(ours);
        EXPECT_EQ(testing_support::Run("convert " + ShellQuote(dir_ + "/d.png") + " -flatten -trim +repage -resize " +
                                       std::to_string(a.width) + "x" + std::to_string(a.height) + "! " +
                                       ShellQuote(ref)),
                  0);
        return Compare(a, ReadPnm(ref), 80);
    }

    // GoogleTest makes a new fixture object for each test, so what the suite's setup produced is
    // kept in static members.
    static inline std::string dir_;
    static inline bool ok_ = false;
};

TEST_F(LibreOfficeMetafiles, EmfLooksLikeTheDrawing) {
    if (!ok_) GTEST_SKIP() << "LibreOffice (soffice) or ImageMagick is not installed";
    TMetafile m;
    m.LoadFromFile(dir_ + "/d.emf");
    EXPECT_TRUE(m.Enhanced());
    // The drawing is 400 x 300 pixels; its picture is what is drawn in it.
    EXPECT_NEAR(m.Width(), 372, 8);
    // From the top of the green rectangle's outline, at 18, to the end of the thick line, near
    // 292, is about 274.
    EXPECT_NEAR(m.Height(), 272, 8);
    Diff d = CompareWithReference("d.emf");
    // Anti-aliasing and font hinting differ along edges only.
    EXPECT_LT(d.over, 372u * 272u * 3u / 25u) << d.where;
}

TEST_F(LibreOfficeMetafiles, WmfLooksLikeTheDrawing) {
    if (!ok_) GTEST_SKIP() << "LibreOffice (soffice) or ImageMagick is not installed";
    TMetafile m;
    m.LoadFromFile(dir_ + "/d.wmf");
    EXPECT_FALSE(m.Enhanced());
    EXPECT_NEAR(m.Width(), 372, 8);
    // The reference is still the PNG made from the EMF, so the WMF is held to the same picture and
    // the same limit: 372 x 272 x 3 / 25 = 12142, or 4% of the samples.
    Diff d = CompareWithReference("d.wmf");
    EXPECT_LT(d.over, 372u * 272u * 3u / 25u) << d.where;
}

}  // namespace
