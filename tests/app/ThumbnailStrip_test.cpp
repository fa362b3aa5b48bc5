// The thumbnail strip under the view, the folder followed on disk, and the
// file list's order from the menu.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "app/ThumbnailStrip.h"
#include "app/WindowSettings.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the life of the fixture.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

class ThumbnailStripTest : public ::testing::Test {
protected:
    void SetUp() override { cwd.Enter(dir.Path()); }
    // n solid pictures named p00.bmp, p01.bmp, ... of growing widths.
    void MakePictures(int n) {
        for (int i = 0; i < n; ++i) WriteSolidBmp(Name(i), 20 + i, 16, RGBColor(0, 0, 255));
    }
    std::string Name(int i) const {
        char name[16];
        std::snprintf(name, sizeof name, "p%02d.bmp", i);
        return dir / name;
    }
    static bool AllDone(const TThumbnailStrip& strip) {
        return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < strip.Count(); ++i)
                    if (strip.StateOf(i) == TThumbnailStrip::TCellState::Waiting) return false;
                return true;
            },
            10000);
    }
    static std::string FileName(const std::string& path) { return fs::path(path).filename().string(); }
    TTempDir dir{"strip"};
    TTempDir cache{"strip-cache"};
    TScopedEnv cacheHome{"XDG_CACHE_HOME", cache.Path()};
    TCurrentFolder cwd;
    FakeServices fake;
};

// Settings of its own, so that what is chosen here reaches no other test.
class OwnSettingsTest : public ThumbnailStripTest {
protected:
    void SetUp() override {
        ThumbnailStripTest::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.Path()));
    }
    void TearDown() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    TTempDir config{"strip-config"};
};
using SortTest = OwnSettingsTest;
using StripChoiceTest = OwnSettingsTest;

TEST_F(StripChoiceTest, ShownInAWideWindowHiddenAtTheDesignSizeAndToggledWithT) {
    MakePictures(3);
    TPrincipalForm form(fake);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The design layout is untouched.
    EXPECT_FALSE(form.StripShown());
    EXPECT_FALSE(form.ThumbnailStrip1->isVisible());
    EXPECT_EQ(form.Image1->size(), QSize(576, 412));
    EXPECT_EQ(form.Panel1->geometry(), QRect(188, 80, 596, 432));

    form.resize(1200, 800);
    QApplication::processEvents();
    ASSERT_TRUE(form.ThumbnailStrip1->isVisible());
    const QRect strip = form.ThumbnailStrip1->geometry();
    EXPECT_EQ(strip.height(), TThumbnailStrip::kHeight);
    EXPECT_EQ(strip.left(), form.Panel1->geometry().left());
    EXPECT_EQ(strip.width(), form.Panel1->width());
    EXPECT_GT(strip.top(), form.Panel1->geometry().bottom());
    EXPECT_LE(strip.bottom(), form.StatusLine->parentWidget()->geometry().top());
    EXPECT_EQ(form.ThumbnailStrip1->Count(), 3);

    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_T);
    EXPECT_FALSE(form.ThumbnailStrip1->isVisible());
    EXPECT_EQ(form.Panel1->height(), 432 + 800 - 593);
    QAction* item = form.findChild<QAction*>(QStringLiteral("Vignettes1"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isChecked());
    item->trigger();  // the menu's item
    EXPECT_TRUE(form.ThumbnailStrip1->isVisible());
    EXPECT_TRUE(item->isChecked());
    // Chosen once, it stays so at the design size.
    form.resize(792, 593);
    QApplication::processEvents();
    EXPECT_TRUE(form.ThumbnailStrip1->isVisible());
    EXPECT_TRUE(fake.errors.empty());
}

TEST_F(StripChoiceTest, TheChoiceIsRememberedForTheNextRuns) {
    MakePictures(3);
    auto shownAt = [&](QSize size) {
        TPrincipalForm form(fake);
        form.resize(size);
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        QApplication::processEvents();
        EXPECT_EQ(form.findChild<QAction*>(QStringLiteral("Vignettes1"))->isChecked(), form.StripShown());
        return form.ThumbnailStrip1->isVisible();
    };
    // Never chosen: the width decides, hidden at the design size.
    EXPECT_FALSE(shownAt({792, 593}));
    EXPECT_TRUE(shownAt({1200, 800}));
    {
        // Shown at the design size, where it was hidden...
        TPrincipalForm form(fake);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.findChild<QAction*>(QStringLiteral("Vignettes1"))->trigger();
        EXPECT_TRUE(form.ThumbnailStrip1->isVisible());
    }
    // ...it is shown at the design size from then on...
    EXPECT_TRUE(shownAt({792, 593}));
    {
        // ...until it is hidden, in a wide window too.
        TPrincipalForm form(fake);
        form.resize(1200, 800);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_TRUE(form.ThumbnailStrip1->isVisible());
        form.findChild<QAction*>(QStringLiteral("Vignettes1"))->trigger();
    }
    EXPECT_FALSE(shownAt({1200, 800}));
    EXPECT_FALSE(shownAt({792, 593}));
    EXPECT_TRUE(fake.errors.empty());
}

TEST_F(ThumbnailStripTest, FollowsTheSelectionAndAClickSelects) {
    MakePictures(40);
    TPrincipalForm form(fake);
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TThumbnailStrip& strip = *form.ThumbnailStrip1;
    ASSERT_EQ(strip.Count(), 40);
    EXPECT_EQ(strip.Selected(), 0);
    form.Dernier1Click();
    EXPECT_EQ(strip.Selected(), 39);
    // Kept in sight: the last cell is wholly inside the strip.
    EXPECT_TRUE(strip.rect().contains(strip.CellRect(39))) << strip.ScrollOffset();
    EXPECT_GT(strip.ScrollOffset(), 0);
    form.FileListBox1->setCurrentRow(5);  // from the file list
    EXPECT_EQ(strip.Selected(), 5);
    EXPECT_TRUE(strip.rect().contains(strip.CellRect(5)));

    const QRect cell = strip.CellRect(7);
    ASSERT_TRUE(strip.rect().contains(cell.center()));
    QTest::mouseClick(&strip, Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(form.ItemIndex(), 7);
    EXPECT_EQ(form.FileListBox1->currentRow(), 7);
    EXPECT_EQ(strip.Selected(), 7);
    EXPECT_EQ(form.CurrentPicturePath(), Name(7));
    EXPECT_EQ(form.CurrentPicture().Width(), 27);
    EXPECT_TRUE(fake.errors.empty());
}

// Thumbnails land in the desktop's cache; a picture that cannot be read gets
// the broken-picture sign and no error box.
TEST_F(ThumbnailStripTest, ThumbnailsComeFromTheCacheAndAFailureIsMarked) {
    WriteSolidBmp(dir / "a.bmp", 300, 150, RGBColor(255, 0, 0));
    WriteSolidBmp(dir / "c.bmp", 40, 80, RGBColor(0, 128, 0));
    {
        std::ofstream bad(dir / "b.bmp", std::ios::binary);
        bad << "BM this is no bitmap at all";
    }
    TPrincipalForm form(fake);
    form.resize(1200, 800);
    form.show();
    TThumbnailStrip& strip = *form.ThumbnailStrip1;
    ASSERT_EQ(strip.Count(), 3);
    ASSERT_TRUE(AllDone(strip));
    EXPECT_EQ(strip.StateOf(1), TThumbnailStrip::TCellState::Broken);
    ASSERT_EQ(strip.StateOf(0), TThumbnailStrip::TCellState::Ready);
    ASSERT_EQ(strip.StateOf(2), TThumbnailStrip::TCellState::Ready);
    // Fitted to the cell's box, proportions kept.
    const QImage a = strip.ThumbnailOf(0);
    EXPECT_EQ(a.width(), TThumbnailStrip::kBox);
    EXPECT_EQ(a.height(), TThumbnailStrip::kBox / 2);
    EXPECT_EQ(a.pixelColor(a.width() / 2, a.height() / 2).rgb(), qRgb(255, 0, 0));
    const QImage c = strip.ThumbnailOf(2);
    EXPECT_EQ(c.size(), QSize(40, 80));
    EXPECT_EQ(c.pixelColor(20, 40).rgb(), qRgb(0, 128, 0));
    // Two made, one failure recorded, under this test's cache folder.
    int made = 0, failed = 0;
    for (const auto& e : fs::directory_iterator(cache / "thumbnails/normal")) made += e.path().extension() == ".png";
    for (const auto& e : fs::directory_iterator(cache / "thumbnails/fail/imafolio-1.0"))
        failed += e.path().extension() == ".png";
    EXPECT_EQ(made, 2);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(fake.errors.empty());
}

// A cache that cannot be written (a file where its folder would be) still
// gives the strip its thumbnails, made for the run only; a picture that
// cannot be read is still marked.
TEST_F(ThumbnailStripTest, AnUnwritableCacheStillGivesThumbnails) {
    WriteSolidBmp(dir / "a.bmp", 60, 30, RGBColor(255, 0, 0));
    {
        std::ofstream bad(dir / "b.bmp", std::ios::binary);
        bad << "BM not a bitmap";
        std::ofstream blocker(cache / "thumbnails", std::ios::binary);
        blocker << "not a folder";
    }
    TThumbnailStrip strip(nullptr, 2, cache / "thumbnails");
    strip.resize(600, TThumbnailStrip::kHeight);
    strip.SetFiles({dir / "a.bmp", dir / "b.bmp"});
    strip.show();
    ASSERT_TRUE(AllDone(strip));
    ASSERT_EQ(strip.StateOf(0), TThumbnailStrip::TCellState::Ready);
    EXPECT_EQ(strip.ThumbnailOf(0).size(), QSize(60, 30));
    EXPECT_EQ(strip.ThumbnailOf(0).pixelColor(30, 15).rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(strip.StateOf(1), TThumbnailStrip::TCellState::Broken);
    EXPECT_TRUE(fs::is_regular_file(cache / "thumbnails"));
}

// A big folder's thumbnails are not all held: those far from the cells on
// show go beyond the budget, and come back from their files in sight.
TEST_F(ThumbnailStripTest, ThumbnailsFarFromSightAreLetGoAndReadAgain) {
    MakePictures(60);
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i) paths.push_back(Name(i));
    TThumbnailStrip strip(nullptr, 2, cache.Path());
    strip.resize(TThumbnailStrip::kCell * 4, TThumbnailStrip::kHeight);
    // One thumbnail is (20 + i) x 16 pixels of 4 bytes: room for about ten.
    strip.SetMemoryBudget(10 * 80 * 16 * 4);
    strip.SetFiles(paths);
    strip.SetSelected(2);
    strip.show();
    ASSERT_TRUE(AllDone(strip));
    for (int i = 0; i < 60; ++i) EXPECT_EQ(strip.StateOf(i), TThumbnailStrip::TCellState::Ready) << i;
    EXPECT_LE(strip.HeldBytes(), 10 * 80 * 16 * 4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(strip.ThumbnailOf(i).isNull()) << i;
    int held = 0, far = -1;
    for (int i = 10; i < 60; ++i) {
        if (!strip.ThumbnailOf(i).isNull()) ++held;
        else far = i;
    }
    EXPECT_LT(held, 10);
    ASSERT_GE(far, 10);
    strip.SetSelected(far);
    strip.repaint();
    EXPECT_EQ(strip.ThumbnailOf(far).size(), QSize(20 + far, 16));
    EXPECT_EQ(strip.ThumbnailOf(far).pixelColor(10, 8).rgb(), qRgb(0, 0, 255));
}

// One making thread: the selected cell first, then outwards from it.
TEST_F(ThumbnailStripTest, ThumbnailsComeNearestToTheSelectionFirst) {
    MakePictures(9);
    TThumbnailStrip strip(nullptr, 1, cache.Path());
    std::vector<std::string> paths;
    for (int i = 0; i < 9; ++i) paths.push_back(Name(i));
    strip.resize(600, TThumbnailStrip::kHeight);
    strip.SetFiles(paths);
    strip.SetSelected(6);
    QSignalSpy done(&strip, &TThumbnailStrip::cellDone);
    strip.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 9; }, 10000));
    int last = -1;
    for (int i = 0; i < done.count(); ++i) {
        const int distance = std::abs(done[i][0].toInt() - 6);
        EXPECT_GE(distance, last) << i;
        last = distance;
    }
    EXPECT_EQ(done[0][0].toInt(), 6);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(strip.StateOf(i), TThumbnailStrip::TCellState::Ready) << i;
}

// Files arriving one after another for longer than a second (a long copy)
// still show within a second of the first.
TEST_F(ThumbnailStripTest, ALongCopyShowsAsItGoes) {
    MakePictures(2);
    TPrincipalForm form(fake);
    form.show();
    QElapsedTimer clock;
    clock.start();
    qint64 seen = -1;
    for (int i = 2; i < 18 && seen < 0; ++i) {
        fs::copy_file(Name(0), Name(i));
        QTest::qWait(100);
        if (form.FileCount() > 2) seen = clock.elapsed();
    }
    ASSERT_GE(seen, 0);
    EXPECT_LE(seen, 1000);
    EXPECT_EQ(form.ThumbnailStrip1->Count(), form.FileCount());
    EXPECT_EQ(FileName(form.SelectedPath()), "p00.bmp");
}

TEST_F(ThumbnailStripTest, TheFolderFollowsTheDisk) {
    MakePictures(3);
    TPrincipalForm form(fake, nullptr, 2);
    form.resize(1200, 800);
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPicture(); }, 5000));
    form.SetItemIndex(1);
    form.FileListBox1Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPicture(); }, 5000));
    ASSERT_EQ(form.SelectedPath(), Name(1));

    // A copied file appears within a second, the selection stays.
    fs::copy_file(Name(0), dir / "a.bmp");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileCount() == 4; }, 1000));
    EXPECT_EQ(form.FileListBox1->count(), 4);
    EXPECT_EQ(form.ThumbnailStrip1->Count(), 4);
    EXPECT_EQ(form.SelectedPath(), Name(1));
    EXPECT_EQ(form.ThumbnailStrip1->Selected(), form.ItemIndex());
    EXPECT_EQ(form.FileListBox1->currentRow(), form.ItemIndex());

    // The picture on show written over in place is shown again, its
    // thumbnail made again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ThumbnailStrip1->StateOf(form.ItemIndex()) == TThumbnailStrip::TCellState::Ready; }, 5000));
    ASSERT_EQ(form.CurrentPicture().Width(), 21);
    const auto mtime = fs::last_write_time(Name(1));
    WriteSolidBmp(Name(1), 70, 35, RGBColor(255, 0, 0));
    fs::last_write_time(Name(1), mtime + std::chrono::seconds(5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPicture() && form.CurrentPicture().Width() == 70; }, 1500));
    EXPECT_EQ(form.SelectedPath(), Name(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.ThumbnailStrip1->ThumbnailOf(form.ItemIndex()).width() == 70; }, 5000));
    EXPECT_EQ(form.FileCount(), 4);

    // A new subfolder comes into the folder list.
    const int folders = form.DirectoryListBox1->count();
    fs::create_directory(dir / "sous-dossier");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.DirectoryListBox1->count() == folders + 1; }, 1000));
    EXPECT_EQ(form.FileCount(), 4);
    EXPECT_EQ(form.SelectedPath(), Name(1));

    // A deleted one goes; a renamed one moves.
    fs::remove(Name(2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileCount() == 3; }, 1000));
    EXPECT_EQ(form.SelectedPath(), Name(1));
    fs::rename(Name(0), dir / "z.bmp");
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileListBox1->item(2)->text() == "z.bmp"; }, 1000));
    EXPECT_EQ(FileName(form.SelectedPath()), "p01.bmp");

    // The selected file goes: the one now at its place is shown.
    fs::remove(Name(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.FileCount() == 2; }, 1000));
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_EQ(form.SelectedPath(), dir / "z.bmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPicture(); }, 5000));
    EXPECT_EQ(form.CurrentPicturePath(), dir / "z.bmp");
    EXPECT_EQ(form.ThumbnailStrip1->Count(), 2);
    EXPECT_EQ(form.ThumbnailStrip1->Selected(), 1);
    EXPECT_TRUE(fake.errors.empty());
}


TEST_F(SortTest, SortItemsReorderTheListAndAreRemembered) {
    // Names in one order, sizes in the other.
    WriteSolidBmp(dir / "a.bmp", 90, 90, RGBColor(0, 0, 255));
    WriteSolidBmp(dir / "b.bmp", 50, 50, RGBColor(0, 0, 255));
    WriteSolidBmp(dir / "c.bmp", 10, 10, RGBColor(0, 0, 255));
    auto names = [](TPrincipalForm& form) {
        std::string s;
        for (int i = 0; i < form.FileListBox1->count(); ++i) s += form.FileListBox1->item(i)->text().toStdString() + " ";
        return s;
    };
    {
        TPrincipalForm form(fake);
        EXPECT_EQ(names(form), "a.bmp b.bmp c.bmp ");
        form.SetItemIndex(1);
        QAction* size = form.findChild<QAction*>(QStringLiteral("TriTaille1"));
        QAction* reversed = form.findChild<QAction*>(QStringLiteral("TriInverse1"));
        ASSERT_NE(size, nullptr);
        ASSERT_NE(reversed, nullptr);
        size->trigger();
        EXPECT_EQ(names(form), "c.bmp b.bmp a.bmp ");
        EXPECT_TRUE(size->isChecked());
        EXPECT_EQ(FileName(form.SelectedPath()), "b.bmp");
        EXPECT_EQ(form.ThumbnailStrip1->Selected(), form.ItemIndex());
        form.SetItemIndex(0);
        reversed->trigger();
        EXPECT_EQ(names(form), "a.bmp b.bmp c.bmp ");
        EXPECT_EQ(FileName(form.SelectedPath()), "c.bmp");
        EXPECT_EQ(form.FileListBox1->currentRow(), 2);
        EXPECT_EQ(form.ThumbnailStrip1->Selected(), 2);
    }
    {
        // The next window lists in the order chosen last.
        TPrincipalForm form(fake);
        EXPECT_EQ(names(form), "a.bmp b.bmp c.bmp ");
        EXPECT_EQ(form.Sort(), (TSortOrder{TSortKey::Size, true}));
        EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("TriTaille1"))->isChecked());
        EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("TriInverse1"))->isChecked());
        form.findChild<QAction*>(QStringLiteral("TriNom1"))->trigger();
        EXPECT_EQ(names(form), "c.bmp b.bmp a.bmp ");
        form.findChild<QAction*>(QStringLiteral("TriInverse1"))->trigger();
        EXPECT_EQ(names(form), "a.bmp b.bmp c.bmp ");
    }
    EXPECT_EQ(TPrincipalForm(fake).Sort(), TSortOrder{});
    std::ifstream conf(config / "imafolio/imafolio.conf");
    std::string text((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("sort=name"), std::string::npos) << text;
}

// In an order chosen in an earlier run, the picture decoded ahead at
// start-up is the first one of that order, the one the window shows.
TEST_F(SortTest, TheStartUpDecodeFollowsTheRememberedOrder) {
    WriteSolidBmp(dir / "a.bmp", 10, 10, RGBColor(0, 0, 255));
    WriteSolidBmp(dir / "b.bmp", 30, 30, RGBColor(0, 0, 255));
    WriteSolidBmp(dir / "c.bmp", 20, 20, RGBColor(0, 0, 255));
    {
        TPrincipalForm form(fake);
        form.SetSort({TSortKey::Size, true});
    }
    auto cache = TPrincipalForm::StartFirstDecode(2);
    EXPECT_TRUE(cache->Holds(dir / "b.bmp"));
    EXPECT_FALSE(cache->Holds(dir / "a.bmp"));
    TPrincipalForm form(fake, nullptr, 2, std::move(cache));
    EXPECT_EQ(FileName(form.SelectedPath()), "b.bmp");
    // The window's own request ahead names it too: nothing else is pending.
    EXPECT_FALSE(form.Cache().Holds(dir / "a.bmp"));
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.WaitingForPicture(); }, 5000));
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    form.StopDecodingThreads();
}

}  // namespace
