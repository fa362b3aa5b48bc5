// The window's commands on files: a drop opens a folder or a file in its
// folder, Suppr moves the file on show to the trash after asking, Annuler
// gives back the picture of before the last Couper or Coller.
#include <QAction>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("file-commands");
        WriteSolidBmp(dir + "/a.bmp", 30, 20, RGBColor(255, 0, 0));
        WriteSolidBmp(dir + "/b.bmp", 40, 30, RGBColor(0, 255, 0));
        WriteSolidBmp(dir + "/c.bmp", 50, 40, RGBColor(0, 0, 255));
        other = MakeTempDir("file-commands-other");
        WriteSolidBmp(other + "/x.bmp", 11, 11, RGBColor(0, 0, 0));
        WriteSolidBmp(other + "/y.bmp", 12, 12, RGBColor(0, 0, 0));
        trash = MakeTempDir("file-commands-trash");
        cwd.Enter(dir);
    }
    void TearDown() override {
        for (const std::string& d : {dir, other, trash}) fs::remove_all(d);
    }
    static void Drop(QWidget& on, const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint at = on.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&on, &enter);
        if (!enter.isAccepted()) return;
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&on, &drop);
    }
    static QAction* Undo(TPrincipalForm& form) { return form.PopupMenu1->findChild<QAction*>("Annuler3"); }

    std::string dir, other, trash;
    TCurrentFolder cwd;
    FakeServices fake;
};

TEST_F(FileCommands, DroppingAFileOpensItsFolderWithItSelected) {
    TPrincipalForm form(fake);
    Drop(form, QString::fromStdString(other + "/y.bmp"));
    EXPECT_EQ(form.CurrentFolder(), other);
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_EQ(form.CurrentPicturePath(), other + "/y.bmp");
    EXPECT_EQ(form.CurrentPicture().Width(), 12);
    EXPECT_EQ(form.FileEdit->text().toStdString(), other + "/y.bmp");
    // A folder: opened on its first file.
    Drop(form, QString::fromStdString(dir));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Listing(); }, 5000));
    EXPECT_EQ(form.CurrentFolder(), dir);
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    // Something that is not there is not taken.
    Drop(form, QString::fromStdString(dir + "/absent.bmp"));
    EXPECT_EQ(form.CurrentFolder(), dir);
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
}

TEST_F(FileCommands, SupprAsksNamingTheFileTrashesItAndShowsTheNext) {
    fake.trashDir = trash;
    TPrincipalForm form(fake);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Suivant1Click();  // b.bmp
    fake.confirmAnswers = {false};
    form.RunCommand([&] { form.DeleteShownFile(); });
    ASSERT_EQ(fake.confirmations.size(), 1u);
    EXPECT_EQ(fake.confirmations[0], "Voulez-vous vraiment mettre « b.bmp » à la corbeille ?");
    EXPECT_TRUE(fake.trashed.empty());
    EXPECT_TRUE(fs::exists(dir + "/b.bmp"));

    // The Suppr key itself.
    fake.confirmAnswers = {true};
    QTest::keyClick(&form, Qt::Key_Delete);
    EXPECT_EQ(fake.trashed, std::vector<std::string>{dir + "/b.bmp"});
    EXPECT_FALSE(fs::exists(dir + "/b.bmp"));
    EXPECT_TRUE(fs::exists(trash + "/b.bmp"));
    ASSERT_EQ(form.FileCount(), 2);
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_EQ(form.CurrentPicturePath(), dir + "/c.bmp");
    EXPECT_EQ(form.CurrentPicture().Width(), 50);

    // The last one: the one before it shows.
    fake.confirmAnswers = {true};
    form.RunCommand([&] { form.DeleteShownFile(); });
    ASSERT_EQ(form.FileCount(), 1);
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
}

TEST_F(FileCommands, ATrashThatFailsIsReportedAndDeletesNothing) {
    TPrincipalForm form(fake);  // no trash folder: every move fails
    fake.confirmAnswers = {true};
    form.RunCommand([&] { form.DeleteShownFile(); });
    EXPECT_EQ(fake.errors, std::vector<std::string>{"Impossible de mettre « a.bmp » à la corbeille."});
    EXPECT_TRUE(fs::exists(dir + "/a.bmp"));
    EXPECT_EQ(form.FileCount(), 3);
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
}

// A file that did not load can go too; a picture pasted over nothing has
// no file, and a picture opened from elsewhere is its own file.
TEST_F(FileCommands, SupprNamesTheFileOfWhatIsOnShow) {
    WriteFileBytes(dir + "/d.bmp", {1, 2, 3});
    TPrincipalForm form(fake);
    form.Dernier1Click();
    ASSERT_EQ(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_EQ(form.FileToDelete(), dir + "/d.bmp");
    fake.openAnswer = other + "/x.bmp";
    form.TransparentButton2Click();
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr) << fake.errors.back();
    EXPECT_EQ(form.FileToDelete(), other + "/x.bmp");
    form.Couper1Click();
    form.Annuler3Click();
    EXPECT_EQ(form.FileToDelete(), other + "/x.bmp");
    form.Coller1Click();
    EXPECT_EQ(form.FileToDelete(), "");
    form.Annuler3Click();
    EXPECT_EQ(form.FileToDelete(), other + "/x.bmp");
}

TEST_F(FileCommands, AnnulerUndoesTheLastCutOrPasteOneLevel) {
    TPrincipalForm form(fake);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_NE(Undo(form), nullptr);
    EXPECT_FALSE(Undo(form)->isEnabled());

    // Couper, then Ctrl+Z: the picture comes back as it was.
    form.Couper1Click();
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_TRUE(Undo(form)->isEnabled());
    QTest::keyClick(&form, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    EXPECT_FALSE(Undo(form)->isEnabled());
    EXPECT_EQ(form.FileToDelete(), dir + "/a.bmp");  // still the list's picture

    // Coller of another picture, then Annuler: the one before.
    TBitmap pasted(7, 5, pf24bit);
    fake.clipboard = pasted;
    form.Coller1Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 7);
    form.Annuler3Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 30);
    // One level: a second Annuler changes nothing.
    form.Annuler3Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 30);

    // Couper then Coller: Annuler gives back the empty view of before the paste.
    form.Couper1Click();
    form.Coller1Click();
    form.Annuler3Click();
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);

    // Another picture shown: nothing to undo any more.
    form.Couper1Click();
    form.Suivant1Click();
    EXPECT_FALSE(Undo(form)->isEnabled());
    form.Annuler3Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 40);
    // A paste that fails leaves nothing to undo either.
    fake.clipboard.reset();
    form.RunCommand([&] { form.Coller1Click(); });
    EXPECT_FALSE(Undo(form)->isEnabled());
}

// Qt's own trash, in a trash of the test's (the desktop's layout under
// XDG_DATA_HOME).
TEST_F(FileCommands, TheDesktopTrashTakesTheFileWithItsInfo) {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(trash));
    TQtShellServices services;
    const bool moved = services.MoveToTrash(dir + "/b.bmp");
    const bool missing = services.MoveToTrash(dir + "/absent.bmp");
    if (saved.isEmpty()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", saved);
    ASSERT_TRUE(moved);
    EXPECT_FALSE(missing);
    EXPECT_FALSE(fs::exists(dir + "/b.bmp"));
    EXPECT_TRUE(fs::exists(trash + "/Trash/files/b.bmp"));
    const std::string info = FileText(trash + "/Trash/info/b.bmp.trashinfo");
    EXPECT_NE(info.find("Path=" + dir + "/b.bmp"), std::string::npos) << info;
}

}  // namespace
