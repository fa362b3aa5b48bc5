// What the window says of pictures that do not load: each damaged file gives
// its message naming it, with nothing left on show; a JPEG cut short is
// shown with what arrived and says it is truncated; the failure of the
// picture the window starts with is reported once, after it is shown.
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

// A 160 x 120 sequential JPEG of a gradient, written by our own encoder.
Bytes GradientJpeg() {
    TBitmap b(160, 120, pf24bit);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) b.SetPixelColor(x, y, RGBColor(uint8_t(x), uint8_t(y * 2), uint8_t(255 - x)));
    TJPEGImage j;
    j.Assign(b);
    return j.Data();
}

// The bytes up to the end of the first start-of-scan header: every header,
// no picture data.
Bytes HeadersOnly(const Bytes& jpeg) {
    for (size_t i = 2; i + 3 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return Bytes(jpeg.begin(), jpeg.begin() + (i + 2 + (jpeg[i + 2] << 8 | jpeg[i + 3])));
    return {};
}

Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); }

Bytes WithTailOverwritten(Bytes b, size_t from) {
    for (size_t i = from; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 37 + 11);
    return b;
}

struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    // What the error report shows: its start and its end (libjpeg's message
    // numbers differ between its versions).
    const char* start;
    const char* end;
};

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

class LoadFailures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("load-failures");
        cwd.Enter(dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    TCurrentFolder cwd;
    FakeServices fake;
};

TEST_F(LoadFailures, EachDamagedFileSaysWhyAndShowsNothing) {
    const Bytes jpeg = GradientJpeg();
    const Bytes gif = ReadFileBytes(DataPath("gif/16-colours.gif"));
    const Bytes heic = ReadFileBytes(DataPath("heif/colour.heic"));
    const Bytes webp = ReadFileBytes(DataPath("webp/colour.webp"));
    const std::string text = "Ceci n'est pas une image.\n";
    const Case cases[] = {
        {"texte.jpg", [&] { return Bytes(text.begin(), text.end()); }, "texte.jpg : Erreur JPEG #",
         " : ce fichier n'est pas une image JPEG."},
        {"vide.jpg", [] { return Bytes{}; }, "vide.jpg : Erreur JPEG #", " : fichier vide."},
        {"entetes.jpg", [&] { return HeadersOnly(jpeg); }, "entetes.jpg : Erreur JPEG #", " : fin prématurée des données JPEG."},
        {"abimee.gif", [&] { Bytes b = gif; b[0x58] = 0x0F; return b; }, "abimee.gif : Image GIF endommagée : code LZW incorrect.", ""},
        // Cut inside its colour table: nothing to show.
        {"coupee.gif", [&] { return Prefix(gif, 0x20); }, "coupee.gif : Image GIF tronquée.", ""},
        {"abimee.heic", [&] { return WithTailOverwritten(heic, heic.size() / 2); }, "abimee.heic : Image HEIF endommagée", "."},
        {"vide.webp", [] { return Bytes{}; }, "vide.webp : Fichier WebP vide.", ""},
        {"abimee.webp", [&] { return WithTailOverwritten(webp, 30); }, "abimee.webp : Image WebP endommagée.", ""},
    };
    for (const Case& c : cases) WriteFileBytes(dir + "/" + c.name, c.bytes());
    WriteFileBytes(dir + "/bonne.jpg", jpeg);
    TPrincipalForm form(fake);
    auto row = [&](const char* name) {
        const auto found = form.FileListBox1->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        return found.isEmpty() ? -1 : form.FileListBox1->row(found[0]);
    };
    for (const Case& c : cases) {
        const int i = row(c.name);
        ASSERT_GE(i, 0) << c.name;
        // From a good picture to the damaged one: the good one goes.
        form.FileListBox1->setCurrentRow(row("bonne.jpg"));
        ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
        fake.errors.clear();
        form.FileListBox1->setCurrentRow(i);
        ASSERT_EQ(fake.errors.size(), 1u) << c.name;
        EXPECT_EQ(fake.errors[0].rfind(c.start, 0), 0u) << c.name << ": " << fake.errors[0];
        EXPECT_TRUE(EndsWith(fake.errors[0], c.end)) << c.name << ": " << fake.errors[0];
        EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr) << c.name;
        EXPECT_TRUE(form.FileEdit->text().isEmpty()) << c.name;
        // Nothing is drawn: the view is its background only.
        const QImage shown = form.Image1->Rendered();
        EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), form.Image1->palette().color(form.Image1->backgroundRole()))
            << c.name;
    }
}

TEST_F(LoadFailures, APictureCutShortShowsWhatArrivedAndSaysSo) {
    const Bytes jpeg = GradientJpeg();
    const Bytes png = ReadFileBytes(DataPath("png/basn2c08.png"));
    const Bytes gif = ReadFileBytes(DataPath("gif/16-colours.gif"));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"coupee.jpg", Prefix(jpeg, jpeg.size() * 6 / 10)},
        {"coupee.png", Prefix(png, png.size() * 6 / 10)},
        {"coupee.gif", Prefix(gif, 0x60)},  // inside its picture data
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir + "/cut");
        std::filesystem::create_directory(dir + "/cut");
        WriteFileBytes(dir + "/cut/" + c.name, c.bytes);
        WriteFileBytes(dir + "/cut/entiere.jpg", jpeg);
        TCurrentFolder inCut;
        inCut.Enter(dir + "/cut");
        for (int threads : {0, 2}) {
            fake.errors.clear();
            TPrincipalForm form(fake, nullptr, threads);
            form.show();
            form.AwaitPicture();
            ASSERT_NE(form.CurrentPicture().Graphic(), nullptr) << threads;
            const TGraphic& cut = *form.CurrentPicture().Graphic();
            EXPECT_TRUE(cut.Truncated()) << threads;
            EXPECT_GE(cut.RowsDecoded(), 0);
            EXPECT_LT(cut.RowsDecoded(), cut.Height());
            EXPECT_TRUE(form.StatusLine->text().contains(QStringLiteral("tronquée"))) << form.StatusLine->text().toStdString();
            form.Suivant1Click();
            form.AwaitPicture();
            ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
            EXPECT_FALSE(form.CurrentPicture().Graphic()->Truncated());
            EXPECT_FALSE(form.StatusLine->text().contains(QStringLiteral("tronquée")));
            EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
        }
    }
}

// The start-up loads its first picture three times; its failure is said
// once, and only once the window is there to carry it.
TEST_F(LoadFailures, TheFirstPicturesFailureIsReportedOnceAfterTheWindowShows) {
    WriteFileBytes(dir + "/a.webp", WithTailOverwritten(ReadFileBytes(DataPath("webp/colour.webp")), 30));
    WriteFileBytes(dir + "/b.jpg", GradientJpeg());
    for (int threads : {0, 2}) {
        fake.errors.clear();
        TPrincipalForm form(fake, nullptr, threads);
        EXPECT_TRUE(fake.errors.empty()) << threads;
        form.show();
        EXPECT_TRUE(fake.errors.empty()) << threads;  // not while it is being shown
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.errors.empty(); }, 5000)) << threads;
        QTest::qWait(50);
        EXPECT_EQ(fake.errors, std::vector<std::string>{"a.webp : Image WebP endommagée."}) << threads;
        EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    }
}

// A picture given at start-up that loads wins over the first file's failure.
TEST_F(LoadFailures, AStartPictureThatLoadsLeavesTheFirstFilesFailureUnsaid) {
    WriteFileBytes(dir + "/a.webp", {});
    WriteFileBytes(dir + "/b.jpg", GradientJpeg());
    TPrincipalForm form(fake);
    form.StartWith("b.jpg");
    form.show();
    QTest::qWait(50);
    EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
}

}  // namespace
