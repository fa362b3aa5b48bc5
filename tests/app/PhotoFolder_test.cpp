// A folder of today's phone and web pictures in the window: all listed,
// each shown upright, an animated WebP playing, the copy upright too.
#include "app/PrincipalForm.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// A JPEG's flat colours come back within a few levels.
bool Near(const QColor& c, int r, int g, int b) {
    return std::abs(c.red() - r) <= 6 && std::abs(c.green() - g) <= 6 && std::abs(c.blue() - b) <= 6;
}

class PhotoFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"convert", "exiftool", "cwebp", "img2webp", "heif-enc", "avifenc", "cjxl"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " is not installed";
        dir = MakeTempDir("photo-folder");
        auto sh = [](const std::string& cmd) { ASSERT_EQ(testing_support::Run("(" + cmd + ") >/dev/null 2>&1"), 0) << cmd; };
        // A portrait photo stored lying on its side, as phones write it.
        sh("convert -size 120x80 xc:red -fill blue -draw 'rectangle 0,0 59,39' -quality 95 " + dir + "/a.jpg");
        sh("exiftool -q -overwrite_original -Orientation#=6 " + dir + "/a.jpg");
        sh("convert -size 60x40 xc:orange -depth 8 " + dir + "/src.png");
        sh("heif-enc -q 80 -o " + dir + "/b.heic " + dir + "/src.png");
        sh("avifenc -s 8 " + dir + "/src.png " + dir + "/c.avif");
        sh("cjxl -q 90 " + dir + "/src.png " + dir + "/d.jxl");
        sh("convert -size 60x40 xc:lime " + dir + "/f1.png && convert -size 60x40 xc:navy " + dir + "/f2.png");
        sh("img2webp -loop 0 -d 50 " + dir + "/f1.png " + dir + "/f2.png -o " + dir + "/e.webp");
        sh("rm " + dir + "/*.png");
        cwd.Enter(dir);
    }
    std::string dir;
    TCurrentFolder cwd;
    FakeServices fake;
};

TEST_F(PhotoFolder, EveryPictureIsListedAndShownUpright) {
    TPrincipalForm form(fake);
    ASSERT_EQ(form.FileCount(), 5);
    const char* kinds[] = {"TJPEGImage", "THEIFGraphic", "TAVIFGraphic", "TJXLGraphic", "TWebPGraphic"};
    for (int i = 0; i < 5; ++i) {
        form.FileListBox1->setCurrentRow(i);
        ASSERT_NE(form.CurrentPicture().Graphic(), nullptr) << i;
        EXPECT_STREQ(form.CurrentPicture().Graphic()->ClassName(), kinds[i]);
    }
    EXPECT_TRUE(fake.errors.empty());

    // The portrait: upright size in the fields, upright in the view and in the copy.
    form.FileListBox1->setCurrentRow(0);
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "80");
    EXPECT_EQ(form.EditHauteur->text().toStdString(), "120");
    form.Image1->resize(200, 200);
    QImage shown = form.Image1->Rendered();
    const TRect r = form.Image1->DrawRect();
    EXPECT_EQ(r.Width(), 80);
    EXPECT_EQ(r.Height(), 120);
    // Turned a quarter clockwise, the blue corner is at the top right.
    EXPECT_TRUE(Near(shown.pixelColor(r.Right - 10, r.Top + 10), 0, 0, 255));
    EXPECT_TRUE(Near(shown.pixelColor(r.Left + 10, r.Top + 10), 255, 0, 0));
    form.Copier1Click();
    ASSERT_TRUE(fake.clipboard.has_value());
    EXPECT_EQ(fake.clipboard->Width(), 80);
    EXPECT_EQ(fake.clipboard->Height(), 120);
    const TColor corner = fake.clipboard->PixelColor(70, 10);  // 0x00BBGGRR
    EXPECT_TRUE(Near(QColor(corner & 0xFF, (corner >> 8) & 0xFF, corner >> 16), 0, 0, 255));
}

TEST_F(PhotoFolder, AnAnimatedWebPPlaysInTheView) {
    TPrincipalForm form(fake);
    form.FileListBox1->setCurrentRow(4);
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    ASSERT_EQ(form.CurrentPicture().Graphic()->FrameCount(), 2);
    form.Image1->resize(100, 100);
    const TRect r = form.Image1->DrawRect();
    EXPECT_TRUE(Near(form.Image1->Rendered().pixelColor(r.Left + 5, r.Top + 5), 0, 255, 0));
    // The view's timer moves it to the next frame.
    for (int i = 0; i < 40 && form.CurrentPicture().Graphic()->CurrentFrame() == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(form.CurrentPicture().Graphic()->CurrentFrame(), 1);
    EXPECT_TRUE(Near(form.Image1->Rendered().pixelColor(r.Left + 5, r.Top + 5), 0, 0, 128));
}

}  // namespace
