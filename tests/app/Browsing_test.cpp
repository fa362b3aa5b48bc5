#include <QApplication>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Stream.h"
#include "platform/qt/Metafile.h"
#include "support/Fixtures.h"
#include "support/LoadGate.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// BMP files read by a reader that counts its loads and can be held at a gate,
// so that a test sees the window while a decode is under way.
testing_support::LoadGate& TheGate() {
    static testing_support::LoadGate gate;
    return gate;
}

class TCountingBitmap : public TGraphicKind<TCountingBitmap, TBitmap> {
public:
    TCountingBitmap() { ++TheGate().alive; }
    TCountingBitmap(const TCountingBitmap& o) : TGraphicKind(o) { ++TheGate().alive; }
    ~TCountingBitmap() override { --TheGate().alive; }
    const char* ClassName() const override { return "TCountingBitmap"; }
    void LoadFromStream(TStream& s) override {
        ++TheGate().loads;
        TheGate().Pass();
        TBitmap::LoadFromStream(s);
    }
};

class BrowsingTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFormat<TCountingBitmap>("bmp", "counted bitmaps");
        TheGate().Set(true);
        TheGate().loads = 0;
        dir = MakeTempDir("browse");
        const int sizes[][2] = {{300, 200}, {100, 50}, {40, 30}, {20, 10}, {64, 48}};
        for (int i = 0; i < 5; ++i) testing_support::WriteSolidBmp(Path(i), sizes[i][0], sizes[i][1], RGBColor(0, 0, 255));
        cwd.Enter(dir);
    }
    void TearDown() override {
        TheGate().Set(true);
        UnregisterGraphicClass<TCountingBitmap>();
    }
    std::string Path(int i) const { return dir + "/" + std::string(1, char('a' + i)) + ".bmp"; }
    static bool Settled(TPrincipalForm& form) {
        return QTest::qWaitFor([&] { return !form.WaitingForPicture(); }, 5000);
    }
    static bool Prefetched(TPrincipalForm& form, const std::string& path) {
        return QTest::qWaitFor([&] { return form.Cache().Holds(path) && !form.Cache().Pending(path); }, 5000);
    }
    std::string dir;
    TCurrentFolder cwd;
    FakeServices fake;
};

// Start-up asks for the first file three times; it is decoded once, with or
// without decoding threads.
TEST_F(BrowsingTest, StartUpDecodesTheFirstFileOnce) {
    for (int threads : {0, 2}) {
        TheGate().loads = 0;
        TPrincipalForm form(fake, nullptr, threads);
        form.show();
        ASSERT_TRUE(Settled(form)) << threads;
        EXPECT_EQ(form.EditLargeur->text().toStdString(), "300") << threads;
        EXPECT_EQ(form.FileEdit->text().toStdString(), Path(0)) << threads;
        if (threads) ASSERT_TRUE(Prefetched(form, Path(1)));
        EXPECT_EQ(TheGate().loads, threads ? 2 : 1) << threads;  // with threads, the next file too
        EXPECT_TRUE(fake.errors.empty());
    }
}

// The first file decoded before the window is made: whether its load ends
// before or after, the window shows it without decoding it again.
TEST_F(BrowsingTest, AFirstDecodeStartedBeforeTheWindowIsItsOwn) {
    for (bool heldPastTheWindow : {false, true}) {
        TheGate().loads = 0;
        TheGate().Set(!heldPastTheWindow);
        auto cache = TPrincipalForm::StartFirstDecode(2);
        ASSERT_TRUE(cache->Holds(Path(0))) << heldPastTheWindow;
        if (!heldPastTheWindow) cache->Wait(Path(0));
        TPrincipalForm form(fake, nullptr, 2, std::move(cache));
        form.show();
        TheGate().Set(true);
        ASSERT_TRUE(Settled(form)) << heldPastTheWindow;
        EXPECT_EQ(form.EditLargeur->text().toStdString(), "300") << heldPastTheWindow;
        EXPECT_EQ(form.FileEdit->text().toStdString(), Path(0)) << heldPastTheWindow;
        ASSERT_TRUE(Prefetched(form, Path(1)));
        EXPECT_EQ(TheGate().loads, 2) << heldPastTheWindow;  // the first file and the next
        EXPECT_TRUE(fake.errors.empty());
    }
    // A metafile first is left to the window, which has Qt to play it.
    const std::vector<TPictureFormat> registered = RegisteredFormats();
    RegisterFormat<TMetafile>("wmf", "metafiles");
    WriteFileBytes(dir + "/0.wmf", {0, 1, 2, 3});
    TFolderBrowser listed(PictureFileMask());
    ASSERT_TRUE(listed.SetFolder(dir));
    EXPECT_EQ(listed.PathOf(0), dir + "/0.wmf");
    auto cache = TPrincipalForm::StartFirstDecode(2);
    EXPECT_EQ(cache->Count(), 0u);
    // The registry as it was, metafiles included.
    ClearRegisteredFormats();
    for (const TPictureFormat& f : registered) RegisterFormat(f.Extension, f.Description, f.ClassName, f.Create);
}

// Started with a picture given (as the desktop opens a file), the window
// decodes that one first, before or after it is built, and never the
// folder's first file on its way there: c.bmp, then its neighbours.
TEST_F(BrowsingTest, StartsByDecodingTheGivenPicture) {
    TPictureCache::ObserveLoads([](const std::string& path) { TheGate().Record(path); });
    for (bool early : {false, true}) {
        TheGate().Reset();
        TheGate().Set(false);
        auto cache = early ? TPrincipalForm::StartFirstDecode(2, {}, "c.bmp") : nullptr;
        TPrincipalForm form(fake, nullptr, 2, std::move(cache), "c.bmp");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        TheGate().Set(true);
        ASSERT_TRUE(Settled(form)) << early;
        EXPECT_EQ(form.ItemIndex(), 2) << early;
        EXPECT_EQ(form.FileEdit->text().toStdString(), Path(2)) << early;
        ASSERT_TRUE(Prefetched(form, Path(3))) << early;
        ASSERT_TRUE(Prefetched(form, Path(1))) << early;
        const std::vector<std::string> order = TheGate().Order();
        ASSERT_FALSE(order.empty()) << early;
        EXPECT_EQ(order[0], Path(2)) << early;
        EXPECT_EQ(std::count(order.begin(), order.end(), Path(0)), 0) << early;
        EXPECT_TRUE(fake.errors.empty());
    }
    // A given picture the list leaves out is opened by the window: nothing
    // is decoded ahead for it, nor for the list's first file.
    WriteFileBytes(dir + "/sans-extension", ReadFileBytes(Path(1)));
    TheGate().Reset();
    auto cache = TPrincipalForm::StartFirstDecode(2, {}, "sans-extension");
    EXPECT_EQ(cache->Count(), 0u);
    {
        TPrincipalForm form(fake, nullptr, 2, std::move(cache), "sans-extension");
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        EXPECT_EQ(form.FileEdit->text().toStdString(), dir + "/sans-extension");
        EXPECT_EQ(form.ItemIndex(), 0);
        QTest::qWait(50);
        const std::vector<std::string> order = TheGate().Order();
        EXPECT_EQ(std::count(order.begin(), order.end(), Path(0)), 0);
    }
    TPictureCache::ObserveLoads(nullptr);
}

// A folder chosen from the folder list is read on a thread: the window
// shows it on its first file once read; the last choice counts, a later
// one dropping an earlier one still being read, a folder that is not one
// changing nothing.
TEST_F(BrowsingTest, AChosenFolderIsShownOnceReadTheLastChoiceCounting) {
    const std::string other = dir + "/autre", big = dir + "/grand", absent = dir + "/absent";
    std::filesystem::create_directory(other);
    testing_support::WriteSolidBmp(other + "/y.bmp", 12, 9, RGBColor(0, 255, 0));
    testing_support::WriteSolidBmp(other + "/x.bmp", 16, 8, RGBColor(255, 0, 0));
    std::filesystem::create_directory(big);
    for (int i = 0; i < 300; ++i)
        std::filesystem::create_hard_link(Path(3), big + "/g" + std::to_string(1000 + i) + ".bmp");
    struct Case {
        std::vector<std::string> chosen;
        std::string folder;  // shown in the end
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {{other}, other, {"x.bmp", "y.bmp"}},
        {{big, other}, other, {"x.bmp", "y.bmp"}},
        {{other, absent}, dir, {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}},
    };
    for (const Case& c : cases) {
        // (The window showing a folder makes it the current one.)
        QDir::setCurrent(QString::fromStdString(dir));
        TPrincipalForm form(fake, nullptr, 2);
        form.show();
        ASSERT_TRUE(Settled(form));
        for (const std::string& f : c.chosen) form.ChooseFolder(f);
        EXPECT_TRUE(form.Listing());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Listing(); }, 5000)) << c.folder;
        // The dropped reading's news, had it any, came by now too.
        QTest::qWait(20);
        ASSERT_TRUE(Settled(form));
        EXPECT_EQ(form.CurrentFolder(), c.folder);
        std::vector<std::string> listed;
        for (int i = 0; i < form.FileListBox1->count(); ++i) listed.push_back(form.FileListBox1->item(i)->text().toStdString());
        EXPECT_EQ(listed, c.files) << c.folder;
        EXPECT_EQ(form.ItemIndex(), 0) << c.folder;
        EXPECT_EQ(form.FileListBox1->currentRow(), 0) << c.folder;
        EXPECT_EQ(form.FileEdit->text().toStdString(), c.folder + "/" + c.files[0]) << c.folder;
        EXPECT_TRUE(fake.errors.empty());
    }
}

// A big folder's list fills a step at a time; an entry asked for before it
// is in (Dernier at once) is there and selected, and the list ends complete,
// in the browser's order.
TEST_F(BrowsingTest, AChosenBigFolderListsInStepsEveryEntryReachable) {
    const std::string big = dir + "/grand";
    std::filesystem::create_directory(big);
    constexpr int kFiles = 8000;
    for (int i = 0; i < kFiles; ++i)
        std::filesystem::create_hard_link(Path(4), big + "/g" + std::to_string((i * 7919) % kFiles + 10000) + ".bmp");
    TPrincipalForm form(fake, nullptr, 2);
    form.show();
    ASSERT_TRUE(Settled(form));
    form.ChooseFolder(big);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.CurrentFolder() == big; }, 5000));
    form.Dernier1Click();
    EXPECT_EQ(form.ItemIndex(), kFiles - 1);
    EXPECT_EQ(form.FileListBox1->currentRow(), kFiles - 1);
    ASSERT_TRUE(form.FileListBox1->currentItem());
    EXPECT_EQ(form.FileListBox1->currentItem()->text().toStdString(), "g" + std::to_string(10000 + kFiles - 1) + ".bmp");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Listing(); }, 5000));
    ASSERT_EQ(form.FileListBox1->count(), kFiles);
    TFolderBrowser browser(PictureFileMask());
    ASSERT_TRUE(browser.SetFolder(big));
    for (int i = 0; i < kFiles; i += 997)
        EXPECT_EQ(form.FileListBox1->item(i)->text().toStdString(), browser.Files()[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(form.FileListBox1->currentRow(), kFiles - 1);
    ASSERT_TRUE(Settled(form));
    EXPECT_EQ(form.FileEdit->text().toStdString(), browser.PathOf(kFiles - 1));
}

TEST_F(BrowsingTest, ANewerSelectionCancelsTheWaitForAnOlderOne) {
    TPrincipalForm form(fake, nullptr, 2);
    form.show();
    ASSERT_TRUE(Settled(form));
    ASSERT_TRUE(Prefetched(form, Path(1)));
    TheGate().Set(false);
    form.Dernier1Click();  // e.bmp, not decoded yet
    EXPECT_TRUE(form.WaitingForPicture());
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_TRUE(form.FileEdit->text().isEmpty());
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "300");
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The window goes on answering while it waits.
    QTest::qWait(20);
    form.FileListBox1->setCurrentRow(2);  // c.bmp, before e.bmp arrived
    EXPECT_EQ(form.ItemIndex(), 2);
    EXPECT_FALSE(form.Cache().Holds(Path(4)));
    TheGate().Set(true);
    ASSERT_TRUE(Settled(form));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form.CurrentPicturePath(), Path(2));
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "40");
    EXPECT_EQ(form.FileEdit->text().toStdString(), Path(2));
    ASSERT_TRUE(Prefetched(form, Path(3)));
    // The older load is dropped once it ends: only c on show and its two
    // neighbours stay alive.
    EXPECT_TRUE(QTest::qWaitFor([] { return TheGate().alive == 3; }, 5000)) << TheGate().alive;
    EXPECT_FALSE(form.Cache().Holds(Path(4)));
    EXPECT_TRUE(fake.errors.empty());
}

TEST_F(BrowsingTest, NeighboursShowAtOnceUnlessTheyChangedOnDisk) {
    TPrincipalForm form(fake, nullptr, 2);
    form.show();
    ASSERT_TRUE(Settled(form));
    ASSERT_TRUE(Prefetched(form, Path(1)));
    int loads = TheGate().loads;
    form.Suivant1Click();
    EXPECT_FALSE(form.WaitingForPicture());  // shown inside the command
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "100");
    ASSERT_TRUE(Prefetched(form, Path(2)));
    form.Prcdent1Click();  // back to a: given back to the cache, not decoded again
    EXPECT_FALSE(form.WaitingForPicture());
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "300");
    EXPECT_EQ(TheGate().loads, loads + 1);  // c only

    // b is ready again; it is rewritten before it is selected.
    ASSERT_TRUE(Prefetched(form, Path(1)));
    testing_support::WriteSolidBmp(Path(1), 77, 55, RGBColor(255, 0, 0));
    form.Suivant1Click();
    ASSERT_TRUE(Settled(form));
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "77");
    EXPECT_EQ(form.EditHauteur->text().toStdString(), "55");
    EXPECT_EQ(form.CurrentPicture().Width(), 77);
}

TEST_F(BrowsingTest, ADamagedNeighboursMessageWaitsUntilItIsSelected) {
    // A TIFF cut short: its reader reports a read error, which is shown.
    testing_support::WriteSolidTiff(dir + "/b2.tif", 100, 80, RGBColor(255, 0, 0));
    auto bytes = ReadFileBytes(dir + "/b2.tif");
    bytes.resize(40);  // inside its tags
    WriteFileBytes(dir + "/b2.tif", bytes);
    TPrincipalForm form(fake, nullptr, 2);  // a.bmp, b.bmp, b2.tif, ...
    form.show();
    ASSERT_TRUE(Settled(form));
    form.Suivant1Click();
    ASSERT_TRUE(Settled(form));
    ASSERT_TRUE(Prefetched(form, dir + "/b2.tif"));
    QTest::qWait(20);
    EXPECT_TRUE(fake.errors.empty());
    form.RunCommand([&] { form.Suivant1Click(); });
    ASSERT_TRUE(Settled(form));
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_EQ(fake.errors[0], "b2.tif : Erreur de lecture du flux.");
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_TRUE(form.FileEdit->text().isEmpty());
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "100");
}

// A command that needs the picture waits for the load under way instead of
// finding the view empty.
TEST_F(BrowsingTest, CommandsFinishTheLoadUnderWayFirst) {
    TPrincipalForm form(fake, nullptr, 2);
    form.show();
    ASSERT_TRUE(Settled(form));
    TheGate().Set(false);
    form.Dernier1Click();
    ASSERT_TRUE(form.WaitingForPicture());
    TheGate().Set(true);
    fake.confirmAnswers = {true};
    form.TransparentButton4Click();
    EXPECT_EQ(fake.printed, 1);
    EXPECT_EQ(fake.lastPrintedWidth, 64);
    EXPECT_FALSE(form.WaitingForPicture());
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "64");
}

}  // namespace

namespace {

// The full-screen view of a photo much larger than the screen gets the copy
// reduced beside its decode ahead; a picture waited for, or changed since it
// was shown, gets itself.
TEST_F(BrowsingTest, FullScreenShowsTheReducedCopyOfALargePicture) {
    const std::string big = dir + "/0big.bmp";
    {
        // A gradient, so that a reduction gone wrong shows.
        TBitmap b(4000, 3000, pf24bit);
        for (int y = 0; y < 3000; ++y) {
            auto row = b.ScanLine(y);
            for (int x = 0; x < 4000; ++x) {
                row[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(y * 255 / 2999);
                row[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(x / 16);
                row[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(255 - y * 255 / 2999);
            }
        }
        TMemoryStream m;
        b.SaveToStream(m);
        m.SaveToFile(big);
    }
    TPrincipalForm form(fake, nullptr, 2);
    form.show();
    ASSERT_TRUE(Settled(form));
    ASSERT_EQ(form.CurrentPicture().Width(), 4000);
    form.Image1Click();
    EXPECT_EQ(fake.lastFullScreenWidth, 4000);  // waited for: no reduced copy
    form.Dernier1Click();  // far from it: dropped
    ASSERT_TRUE(Settled(form));
    EXPECT_FALSE(form.Cache().Holds(big));
    form.FileListBox1->setCurrentRow(1);  // a.bmp, whose neighbour it is
    ASSERT_TRUE(Settled(form));
    ASSERT_TRUE(Prefetched(form, big));
    form.Prcdent1Click();
    EXPECT_FALSE(form.WaitingForPicture());
    ASSERT_EQ(form.CurrentPicture().Width(), 4000);
    form.Image1Click();
    EXPECT_LT(fake.lastFullScreenWidth, 4000);
    EXPECT_GT(fake.lastFullScreenWidth, 0);
    const int reducedWidth = fake.lastFullScreenWidth, reducedHeight = fake.lastFullScreenHeight;
    // Turned a quarter clockwise, the reduced copy is turned, not the
    // picture: its top-left corner is the picture's bottom-left one.
    form.RotateClockwise();
    form.Image1Click();
    EXPECT_EQ(fake.lastFullScreenWidth, reducedHeight);
    EXPECT_EQ(fake.lastFullScreenHeight, reducedWidth);
    EXPECT_GE(fake.lastFullScreenCorner[0], 250);  // blue: the bottom rows
    EXPECT_LE(fake.lastFullScreenCorner[1], 2);    // green: the left column
    EXPECT_LE(fake.lastFullScreenCorner[2], 5);
    form.RotateAnticlockwise();
    // Pasted over: the reduced copy is no longer that of the picture on show.
    fake.clipboard = TBitmap(5000, 100);
    form.Coller1Click();
    form.Image1Click();
    EXPECT_EQ(fake.lastFullScreenWidth, 5000);
}

}  // namespace

namespace {

// Decoding on threads changes when the work is done, not what the window
// shows: the same navigation gives the same selection, view and fields.
TEST_F(BrowsingTest, ThreadsShowWhatLoadsInsideTheCommandsShow) {
    WriteFileBytes(dir + "/f.psp", {1, 2, 3});
    using Step = void (TPrincipalForm::*)();
    const Step steps[] = {&TPrincipalForm::Suivant1Click, &TPrincipalForm::Suivant1Click, &TPrincipalForm::Dernier1Click,
                          &TPrincipalForm::Suivant1Click, &TPrincipalForm::Prcdent1Click, &TPrincipalForm::PremierClick,
                          &TPrincipalForm::Prcdent1Click, &TPrincipalForm::Dernier1Click, &TPrincipalForm::Prcdent1Click};
    auto run = [&](int threads) {
        std::vector<std::string> seen;
        fake.errors.clear();
        TPrincipalForm form(fake, nullptr, threads);
        form.show();
        auto note = [&] {
            form.AwaitPicture();
            seen.push_back(std::to_string(form.ItemIndex()) + " " + form.FileEdit->text().toStdString() + " " +
                           form.EditLargeur->text().toStdString() + "x" + form.EditHauteur->text().toStdString() +
                           " " + form.EditExtension->text().toStdString() + " " +
                           std::to_string(form.CurrentPicture().Width()) + " " + form.CurrentPicturePath());
        };
        note();
        for (Step s : steps) {
            (form.*s)();
            note();
        }
        form.FileListBox1->setCurrentRow(2);
        note();
        QTest::qWait(10);
        // What was said, in order, after what was seen.
        seen.insert(seen.end(), fake.errors.begin(), fake.errors.end());
        return seen;
    };
    std::vector<std::string> inline_ = run(0), threaded = run(2);
    ASSERT_EQ(inline_.size(), threaded.size());
    for (size_t i = 0; i < inline_.size(); ++i) EXPECT_EQ(inline_[i], threaded[i]) << "step " << i;
    EXPECT_NE(inline_[3].find(" 0 " + dir + "/f.psp"), std::string::npos) << inline_[3];  // the .psp: view empty
    // The .psp's message, once each time it was shown.
    EXPECT_EQ(std::count(threaded.begin(), threaded.end(), "f.psp : Extension de fichier image inconnue (.psp)"), 3);
}

}  // namespace
