/*
 * Registers the formats afresh for each test and follows them from table to picture. The first
 * tests look up extensions and compare the order of the rows; the later ones write small files and
 * load them through TPicture, which must reach the same readers. The table is shared by the whole
 * process, so the fixture clears it on both sides of a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/FormatRegistry.h"
#include "platform/Picture.h"
#include "platform/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

class OtherReadersRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops rows left by an earlier test in this process, so that the order test sees the
        // result of one registration.
        UnregisterPictureFormats();
        RegisterPictureFormats();
    }
    void TearDown() override { UnregisterPictureFormats(); }
};

TEST_F(OtherReadersRegistration, ExtensionsReachTheirReaders) {
    struct Row {
        const char* ext;
        const char* kind;
        const char* description;
    };
    const Row rows[] = {
        {"sgi", "TSGIGraphic", "SGI true color images"},  {"rpf", "TRLAGraphic", "SGI Wavefront images"},
        {"rla", "TRLAGraphic", "SGI Wavefront images"},   {"rgba", "TSGIGraphic", "SGI true color images"},
        {"rgb", "TSGIGraphic", "SGI true color images"},  {"ppm", "TPPMGraphic", "Portable pixel map images"},
        {"pgm", "TPPMGraphic", "Portable grayscale images"}, {"pbm", "TPPMGraphic", "Portable b&w images"},
        {"pic", "TAutodeskGraphic", "Autodesk images"},   {"cut", "TCUTGraphic", "Dr. Halo images"},
        {"cel", "TAutodeskGraphic", "Autodesk images"},   {"bw", "TSGIGraphic", "SGI black/white images"},
    };
    for (const auto& r : rows) {
        const TPictureFormat* f = FindReader(r.ext);
        ASSERT_NE(f, nullptr) << r.ext;
        // The lookup must not be null here, hence the ASSERT before it; the two EXPECTs then
        // report a wrong class and a wrong description separately.
        EXPECT_EQ(f->ClassName, r.kind) << r.ext;
        EXPECT_EQ(f->Description, r.description) << r.ext;
    }
    // The platform bitmap rows around them still serve their extensions.
    EXPECT_EQ(FindReader("rle")->ClassName, "TBitmap");
    EXPECT_EQ(FindReader("dib")->ClassName, "TBitmap");
}

TEST_F(OtherReadersRegistration, RowsComeInTableOrder) {
    std::vector<std::string> mine;
    // Rows of other formats are passed over, so only relative order counts. A row registered twice
    // would appear twice in mine and fail the comparison.
    for (const auto& f : RegisteredFormats()) {
        for (const char* e : {"sgi", "rpf", "rle", "rla", "rgba", "rgb", "ppm", "pgm", "pbm", "pic", "dib", "cut", "cel", "bw"})
            if (f.Extension == e) mine.push_back(e);
    }
    EXPECT_EQ(mine, (std::vector<std::string>{"sgi", "rpf", "rle", "rla", "rgba", "rgb", "ppm", "pgm", "pbm", "pic", "dib",
                                              "cut", "cel", "bw"}));
}

TEST_F(OtherReadersRegistration, PictureHolderLoadsByExtension) {
    const std::string dir = testing_support::MakeTempDir("other-readers-holder");
    const std::string path = dir + "/x.PGM";
    // A binary PGM of 2 x 1 pixels, grey 0x10 and 0x20. The capital extension of its file must
    // still find the reader registered as pgm.
    const std::string pgm = "P5 2 1 255\n\x10\x20";
    testing_support::WriteFileBytes(path, std::vector<uint8_t>(pgm.begin(), pgm.end()));
    TPicture pic;
    pic.LoadFromFile(path);
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_STREQ(pic.Graphic()->ClassName(), "TPPMGraphic");
    EXPECT_EQ(pic.Width(), 2);

    // A damaged file raises the reader's message and keeps the previous picture.
    const std::string bad = dir + "/y.sgi";
    // 600 zero bytes are enough for the 512-byte SGI header but lack its magic number, 474.
    testing_support::WriteFileBytes(bad, std::vector<uint8_t>(600, 0));
    try {
        pic.LoadFromFile(bad);
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not a valid sgi, bw or rgb(a) image.");
    }
    EXPECT_STREQ(pic.Graphic()->ClassName(), "TPPMGraphic");
}

// The palette of a CUT picture is found beside it when the holder loads it.
TEST_F(OtherReadersRegistration, CutPaletteFileIsFoundThroughTheHolder) {
    const std::string dir = testing_support::MakeTempDir("other-readers-cut");
    // One pixel by one; 0x81 is a run of one pixel, with index 1 as its value.
    const std::vector<uint8_t> cut = {1, 0, 1, 0, 0, 0, 4, 0, 0x81, 1, 0};
    testing_support::WriteFileBytes(dir + "/p.cut", cut);
    std::vector<uint8_t> pal(512, 0);
    pal[12] = 1;  // two entries
    // Entries start at 40 and take 6 bytes, three 16-bit values, so entry 1 has its channels at
    // 46, 48 and 50. Entry 0 stays black, so a wrong index shows.
    pal[40 + 6] = 200, pal[40 + 8] = 100, pal[40 + 10] = 50;
    testing_support::WriteFileBytes(dir + "/p.pal", pal);
    TPicture pic;
    pic.LoadFromFile(dir + "/p.cut");
    const auto* bmp = dynamic_cast<const TBitmap*>(pic.Graphic());
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->PixelColor(0, 0), RGBColor(200, 100, 50));
}

}  // namespace
