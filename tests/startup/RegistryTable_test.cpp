// The registration table: every row, in order, with its description and
// reader; which reader then serves each extension; and the picture holder
// reaching the readers through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/photo/Picture.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

// One expected registration; reader is the class name that the row must store and that its created
// object must report.
struct Row {
    const char* ext;
    const char* description;
    const char* reader;
};

// Position matters: the first test compares row by row, so a newly registered format needs its
// entry at the same place here. Where an extension occurs twice the later row serves it: gif is
// row 31 with TGIFGraphic and row 36 with TGIFImage, and lookups get TGIFImage.
const Row kTable[] = {
    {"wmf", "Métafichiers", "TMetafile"},
    {"emf", "Métafichiers évolués", "TMetafile"},
    {"ico", "Icônes", "TIcon"},
    {"bmp", "Bitmaps", "TBitmap"},
    {"jpeg", "Fichier image JPEG", "TJPEGImage"},
    {"jpg", "Fichier image JPEG", "TJPEGImage"},
    {"png", "Portable Network Graphics", "TPNGObject"},
    {"win", "Truevision images", "TTargaGraphic"},
    {"vst", "Truevision images", "TTargaGraphic"},
    {"vda", "Truevision images", "TTargaGraphic"},
    {"tiff", "TIFF images", "TTIFFGraphic"},
    {"tif", "TIFF images", "TTIFFGraphic"},
    {"tga", "Truevision images", "TTargaGraphic"},
    {"sgi", "SGI true color images", "TSGIGraphic"},
    {"scr", "Word 5.x screen capture images", "TPCXGraphic"},
    {"rpf", "SGI Wavefront images", "TRLAGraphic"},
    {"rle", "Windows bitmap", "TBitmap"},
    {"rla", "SGI Wavefront images", "TRLAGraphic"},
    {"rgba", "SGI true color images", "TSGIGraphic"},
    {"rgb", "SGI true color images", "TSGIGraphic"},
    {"psd", "Photoshop images", "TPSDGraphic"},
    {"ppm", "Portable pixel map images", "TPPMGraphic"},
    {"pgm", "Portable grayscale images", "TPPMGraphic"},
    {"pbm", "Portable b&w images", "TPPMGraphic"},
    {"pic", "Autodesk images", "TAutodeskGraphic"},
    {"pcx", "ZSoft PCX images", "TPCXGraphic"},
    {"pdd", "Photoshop images", "TPSDGraphic"},
    {"pcd", "Kodak Photo-CD images", "TPCDGraphic"},
    {"pcc", "ZSoft PCC images", "TPCXGraphic"},
    {"icb", "Truevision images", "TTargaGraphic"},
    {"gif", "CompuServe images", "TGIFGraphic"},
    {"dib", "Windows bitmap", "TBitmap"},
    {"cut", "Dr. Halo images", "TCUTGraphic"},
    {"cel", "Autodesk images", "TAutodeskGraphic"},
    {"bw", "SGI black/white images", "TSGIGraphic"},
    {"gif", "GIF Image", "TGIFImage"},
    {"", "", "TOleGraphic"},
    // Today's photo formats, after every older row, so that no older
    // extension changes hands.
    {"webp", "WebP images", "TWebPGraphic"},
    {"avif", "AVIF images", "TAVIFGraphic"},
    {"heic", "HEIF images", "THEIFGraphic"},
    {"heif", "HEIF images", "THEIFGraphic"},
    {"jxl", "JPEG XL images", "TJXLGraphic"},
    {"jpe", "Fichier image JPEG", "TJPEGImage"},
    {"pnm", "Portable any map images", "TPPMGraphic"},
    {"pam", "Portable arbitrary map images", "TPPMGraphic"},
    {"pfm", "Portable float map images", "TPPMGraphic"},
};

class RegistryTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Rows left by an earlier test would shift or lengthen the list, so it is emptied before
        // the formats are registered.
        UnregisterPictureFormats();
        RegisterPictureFormats();
    }
    void TearDown() override { UnregisterPictureFormats(); }
};

TEST_F(RegistryTable, RowsComeInTableOrderWithTheirDescriptionsAndReaders) {
    const auto& list = RegisteredFormats();
    // Equal sizes are required before the loop, because it indexes both tables with the same i;
    // this also catches extra rows at the end.
    ASSERT_EQ(list.size(), std::size(kTable));
    for (size_t i = 0; i < std::size(kTable); ++i) {
        const Row& r = kTable[i];
        EXPECT_EQ(list[i].Extension, r.ext) << "row " << i + 1;
        EXPECT_EQ(list[i].Description, r.description) << "row " << i + 1;
        EXPECT_EQ(list[i].ClassName, r.reader) << "row " << i + 1;
        // Builds an object from each row, so a factory that does not match its stored ClassName is
        // caught.
        EXPECT_EQ(std::string(list[i].Create()->ClassName()), r.reader) << "row " << i + 1;
    }
}

// The last registration of an extension serves it, whatever the letter case.
TEST_F(RegistryTable, EachExtensionIsServedByItsLastRow) {
    struct Served {
        const char* ext;
        const char* reader;
    };
    // Mixed letter cases check that lookup ignores case, and gif checks that row 36 wins over row
    // 31.
    const Served cases[] = {
        {"gif", "TGIFImage"}, {"GIF", "TGIFImage"}, {"Emf", "TMetafile"}, {"rle", "TBitmap"},
        {"dib", "TBitmap"},   {"TGA", "TTargaGraphic"}, {"pcc", "TPCXGraphic"}, {"jpeg", "TJPEGImage"},
        {"HEIC", "THEIFGraphic"}, {"Jxl", "TJXLGraphic"},
    };
    for (const Served& s : cases) {
        const TPictureFormat* f = FindReader(s.ext);
        ASSERT_NE(f, nullptr) << s.ext;
        EXPECT_EQ(f->ClassName, s.reader) << s.ext;
    }
    for (const Row& r : kTable) {
        // gif is left out because its first row names a reader that no longer serves it, and the
        // nameless row has no extension to look up. Every other extension occurs once, so its own
        // row must be the one found.
        if (std::string(r.ext) == "gif" || !*r.ext) continue;
        const TPictureFormat* f = FindReader(r.ext);
        ASSERT_NE(f, nullptr) << r.ext;
        EXPECT_EQ(f->ClassName, r.reader) << r.ext;
    }
}

TEST_F(RegistryTable, PictureHolderLoadsByExtension) {
    const std::string dir = testing_support::MakeTempDir("registry-holder");
    // The file's capital extension must reach the row registered in small letters.
    const std::string path = dir + "/x.PGM";
    // Header and pixels in one string: 2 x 1 pixels, maximum 255, then the grey bytes 0x10 and
    // 0x20.
    const std::string pgm = "P5 2 1 255\n\x10\x20";
    testing_support::WriteFileBytes(path, std::vector<uint8_t>(pgm.begin(), pgm.end()));
    TPicture pic;
    pic.LoadFromFile(path);
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_STREQ(pic.Graphic()->ClassName(), "TPPMGraphic");
    EXPECT_EQ(pic.Width(), 2);

    // A damaged file raises the reader's message and keeps the previous picture.
    const std::string bad = dir + "/y.sgi";
    // The file is longer than the 512-byte SGI header, but its first two bytes are 0 where the
    // format has 474.
    testing_support::WriteFileBytes(bad, std::vector<uint8_t>(600, 0));
    try {
        pic.LoadFromFile(bad);
        // Reached only if the load raised nothing; FAIL ends the test there.
        FAIL() << "accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Not a valid sgi, bw or rgb(a) image.");
    }
    // Loading must not drop the old graphic before the new one has been read, so the PGM is still
    // held after the exception.
    EXPECT_STREQ(pic.Graphic()->ClassName(), "TPPMGraphic");
}

// The palette of a CUT picture is found beside it when the holder loads it.
TEST_F(RegistryTable, CutPaletteFileIsFoundThroughTheHolder) {
    const std::string dir = testing_support::MakeTempDir("registry-cut");
    // Width 1, height 1, then one row whose run of a single pixel (0x81) has index 1.
    const std::vector<uint8_t> cut = {1, 0, 1, 0, 0, 0, 4, 0, 0x81, 1, 0};
    testing_support::WriteFileBytes(dir + "/p.cut", cut);
    std::vector<uint8_t> pal(512, 0);
    pal[12] = 1;  // two entries
    // Each entry is three 16-bit little-endian values from offset 40 on, so entry 1 begins at 46.
    // Only its low bytes are set, to 200, 100 and 50.
    pal[40 + 6] = 200, pal[40 + 8] = 100, pal[40 + 10] = 50;
    testing_support::WriteFileBytes(dir + "/p.pal", pal);
    TPicture pic;
    pic.LoadFromFile(dir + "/p.cut");
    const auto* bmp = dynamic_cast<const TBitmap*>(pic.Graphic());
    // The CUT reader's graphic must also be a TBitmap, since the pixel is read through that class.
    ASSERT_NE(bmp, nullptr);
    // Entry 0 is black, so this colour appears only if p.pal was found beside p.cut and index 1
    // was looked up in it.
    EXPECT_EQ(bmp->PixelColor(0, 0), RGBColor(200, 100, 50));
}

}  // namespace
