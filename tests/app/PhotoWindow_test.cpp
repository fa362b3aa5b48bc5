// The main window as a photo viewer: resizing, commands that act only on a
// picture, the picture named, turns taken by export, print and copy, the
// keyboard, and what the window remembers.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/MainLayout.h"
#include "app/PrincipalForm.h"
#include "app/ThumbnailStrip.h"
#include "app/WindowSettings.h"
#include "platform/graphics/Bitmap.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Each test starts in a fresh folder of three plain pictures, already made current, since the form
// lists the current folder when it is built. In the 576 x 412 view a.bmp and c.bmp fit at their
// own size, while b.bmp has to be reduced. Tests rely on the order a, b, c.
class PhotoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::WriteSolidBmp(dir / "a.bmp", 300, 200, RGBColor(0, 0, 255));
        testing_support::WriteSolidBmp(dir / "b.bmp", 1000, 500, RGBColor(255, 0, 0));
        testing_support::WriteSolidBmp(dir / "c.bmp", 40, 30, RGBColor(0, 128, 0));
        cwd.Enter(dir.Path());
    }
    // Finds the action by its object name. An unknown name fails the test here and returns false,
    // so a misspelt name cannot slip through where a disabled action is expected.
    bool Enabled(TPrincipalForm& form, const char* name) {
        QAction* a = form.findChild<QAction*>(QString::fromUtf8(name));
        EXPECT_NE(a, nullptr) << name;
        return a && a->isEnabled();
    }
    // Members are destroyed in reverse order, so cwd goes before the folder it entered.
    TTempDir dir{"photowindow"};
    TCurrentFolder cwd;
    FakeServices fake;
};

// Object names of the actions that need a picture on show. One list serves both the enabled and
// the disabled check, so an action added here is tested both ways.
const char* const kPictureCommands[] = {"Couper2",        "Copier2",        "d1",      "Aperuavantimpression1",
                                        "Imprimerlimage1", "Tournerdroite1", "Tournergauche1", "Zoom100",
                                        "ZoomAvant",       "ZoomArriere"};

// Follows one picture through cut and paste, and checks at each stage which commands can be used.
TEST_F(PhotoWindowTest, CommandsActOnlyWhenThereIsAPictureOrAClipboardPicture) {
    TPrincipalForm form(fake);
    // The form shows the first file without being asked to, so the commands are enabled from the
    // start.
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    for (const char* name : kPictureCommands) EXPECT_TRUE(Enabled(form, name)) << name;
    EXPECT_TRUE(form.TransparentButton3->isEnabled());
    EXPECT_FALSE(Enabled(form, "Coller2"));
    form.Couper1Click();  // the view empties, the clipboard holds the picture
    for (const char* name : kPictureCommands) EXPECT_FALSE(Enabled(form, name)) << name;
    EXPECT_FALSE(form.TransparentButton3->isEnabled());
    EXPECT_FALSE(form.TransparentButton4->isEnabled());
    form.UpdatePaste();  // as when the clipboard tells of its change
    EXPECT_TRUE(Enabled(form, "Coller2"));
    EXPECT_EQ(form.windowTitle().toStdString(), TPrincipalForm::kTitle);
    EXPECT_TRUE(form.StatusLine->text().isEmpty());
    // The pasted picture has no file, so the title gives a fixed text in place of a name.
    form.Coller1Click();
    EXPECT_TRUE(Enabled(form, "Copier2"));
    EXPECT_EQ(form.windowTitle().toStdString(), "Image collée — IMAFOLIO");
}

TEST_F(PhotoWindowTest, TheTitleAndTheStatusLineNameThePictureOnShow) {
    TPrincipalForm form(fake);
    EXPECT_EQ(form.windowTitle().toStdString(), "a.bmp — IMAFOLIO");
    // The narrow no-break space of French typography, set before units and between thousands. It
    // looks like a plain space in a failure message but does not compare equal to one.
    const std::string thin = "\u202F";
    // The size agrees with 24-bit rows: 300 x 200 x 3 bytes and a 54-byte header make 180,054
    // bytes, or 175.8 times 1,024, shown as 176.
    EXPECT_EQ(form.StatusLine->text().toStdString(),
              "1 / 3 · a.bmp · 300\u00A0×\u00A0200 · BMP · 100" + thin + "% · 176" + thin + "ko");
    form.Suivant1Click();
    EXPECT_EQ(form.windowTitle().toStdString(), "b.bmp — IMAFOLIO");
    // The picture is 1000 wide in a view of 576, so the scale is 57.6 %, shown as 58. Only the
    // start of the line is looked for, which leaves out the file size.
    EXPECT_NE(form.StatusLine->text().toStdString().find("2 / 3 · b.bmp · 1" + thin + "000\u00A0×\u00A0500 · BMP · 58" + thin + "%"),
              std::string::npos)
        << form.StatusLine->text().toStdString();
    form.RotateClockwise();
    // The status line gives the size as turned, not as stored in the file.
    EXPECT_NE(form.StatusLine->text().toStdString().find("500\u00A0×\u00A01" + thin + "000"), std::string::npos);
}

TEST_F(PhotoWindowTest, TurnedPicturesAreExportedPrintedAndCopiedTurned) {
    TPrincipalForm form(fake);
    form.Suivant1Click();  // b.bmp, 1000 x 500
    // The file's bytes are kept, to prove at the end that turning and exporting left it alone.
    const auto bytes = ReadFileBytes(dir / "b.bmp");
    form.RotateClockwise();
    // The answer must be in place before the button is pressed, since printing asks for
    // confirmation first.
    fake.confirmAnswers = {true};
    form.TransparentButton4Click();
    EXPECT_EQ(fake.printed, 1);
    EXPECT_EQ(fake.lastPrintedWidth, 500);
    form.Copier1Click();
    ASSERT_TRUE(fake.clipboard.has_value());
    EXPECT_EQ(fake.clipboard->Width(), 500);
    EXPECT_EQ(fake.clipboard->Height(), 1000);
    form.RotateAnticlockwise();
    // From one turn clockwise, two turns back give one turn anticlockwise. The picture still lies
    // across its stored direction, so the copy stays 500 wide.
    form.RotateAnticlockwise();
    form.Copier1Click();
    EXPECT_EQ(fake.clipboard->Width(), 500);
    // This brings the picture back upright, and the copy is 1000 wide again. A turn wrongly
    // applied on top of an earlier copy would show up here.
    form.RotateClockwise();
    form.Copier1Click();
    EXPECT_EQ(fake.clipboard->Width(), 1000);
    // Turned once more so that the export has a turn to apply: upright, the PDF would hold a width
    // of 1000.
    form.RotateClockwise();
    fake.saveAnswer = dir / "b.pdf";
    form.TransparentButton3Click();
    const std::string pdf = FileText(dir / "b.pdf");
    EXPECT_NE(pdf.find("/Width 500"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(dir / "b.bmp"), bytes);  // the file is not changed
    // Another picture is shown upright and fitted.
    form.Image1->ZoomIn();
    // The zoom and the turn are both still in force here, so the checks that follow prove that
    // changing picture clears them.
    form.Suivant1Click();
    EXPECT_EQ(form.Image1->RotationDegrees(), 0);
    EXPECT_TRUE(form.Image1->Fitting());
}

TEST_F(PhotoWindowTest, AGrownWindowGivesTheViewTheRoomAndStillNeverEnlarges) {
    TPrincipalForm form(fake);
    form.show();
    // 792 x 593 is the design size and also the smallest allowed. The later sums start from it and
    // from the view's 576 x 412 within it.
    EXPECT_EQ(form.size(), QSize(792, 593));
    EXPECT_EQ(form.minimumSize(), QSize(792, 593));
    EXPECT_EQ(form.Image1->size(), QSize(576, 412));
    form.Suivant1Click();
    const QRectF small = form.Image1->DrawnRect();
    // Width is the limit here: 576 / 1000 is less than 412 / 500.
    EXPECT_EQ(small.width(), 576);
    form.resize(1600, 1000);
    QApplication::processEvents();
    // The window gains 808 in width. The view gets all of that but what the file list takes by
    // growing past 172.
    EXPECT_EQ(form.Image1->width(), 1600 - 792 + 576 - form.FileListBox1->width() + 172);
    // Wider than the design size the thumbnail strip is on show under the view.
    ASSERT_TRUE(form.StripShown());
    // The window gains 407 in height, less the strip and a gap of 4.
    EXPECT_EQ(form.Image1->height(), 1000 - 593 + 412 - TThumbnailStrip::kHeight - 4);
    EXPECT_GT(form.FileListBox1->height(), 291);
    const QRectF big = form.Image1->DrawnRect();
    EXPECT_EQ(big.width(), 1000);  // its own size, no more
    EXPECT_EQ(big.height(), 500);
    // These controls are kept out of sight past the right edge, at x = 808 in the design. They
    // must move out as the window widens, or they would come into view.
    for (QWidget* hidden : std::initializer_list<QWidget*>{form.Premier, form.FileEdit, form.LabelDirectory})
        EXPECT_GE(hidden->x(), form.width());
    // Going back to the design size must restore the exact design positions, with nothing left
    // over from the wider layout.
    form.resize(792, 593);
    QApplication::processEvents();
    EXPECT_EQ(form.Image1->size(), QSize(576, 412));
    EXPECT_EQ(form.Panel1->geometry(), QRect(188, 80, 596, 432));
    EXPECT_EQ(form.Premier->x(), 808);
}

TEST_F(PhotoWindowTest, TabStopsOnlyOnControlsThatCanBeSeen) {
    TPrincipalForm form(fake);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* w = &form;
    int stops = 0;
    // The focus chain is a ring that comes back to the form. The limit of 200 keeps the test from
    // hanging if it never does.
    for (int i = 0; i < 200; ++i) {
        w = w->nextInFocusChain();
        if (w == &form) break;
        // Skips widgets that Tab would pass over: no Tab focus, disabled or hidden. A control
        // merely placed outside the window counts as visible, which is the case this test looks
        // for.
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(&form)) continue;
        ++stops;
        // Widgets may sit inside panels, so the rectangle is mapped to the form before it is
        // compared with the form's own.
        const QRect r(w->mapTo(&form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(form.rect().contains(r)) << w->objectName().toStdString();
    }
    EXPECT_GE(stops, 6);  // the lists, the view, the buttons
}

TEST_F(PhotoWindowTest, ArrowsPanAZoomedPictureAndBrowseAFittedOne) {
    TPrincipalForm form(fake);
    form.show();
    // Shortcuts and keyboard focus need an active window, so the test waits for that before
    // sending keys.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.Suivant1Click();
    form.Image1->setFocus();
    // At 100 % the 1000 x 500 picture is larger than the view, so there is somewhere to pan to.
    form.Image1->ActualSize();
    const double x = form.Image1->DrawnRect().x();
    QTest::keyClick(form.Image1, Qt::Key_Right);
    // The right arrow shows more of the right side, so the picture itself moves left, and the file
    // selected stays the same.
    EXPECT_LT(form.Image1->DrawnRect().x(), x);
    EXPECT_EQ(form.ItemIndex(), 1);
    // Sent to the form and not to the view, as a shortcut of the window. Three steps down from 1.0
    // go past the fit scale of 0.576, where fitting takes over again.
    QTest::keyClick(&form, Qt::Key_Minus);
    QTest::keyClick(&form, Qt::Key_Minus);
    QTest::keyClick(&form, Qt::Key_Minus);
    ASSERT_TRUE(form.Image1->Fitting());
    QTest::keyClick(form.Image1, Qt::Key_Right);
    EXPECT_EQ(form.ItemIndex(), 2);
    QTest::keyClick(form.Image1, Qt::Key_Up);
    EXPECT_EQ(form.ItemIndex(), 1);
    QTest::keyClick(&form, Qt::Key_1);
    EXPECT_DOUBLE_EQ(form.Image1->Zoom().Scale(), 1.0);
    QTest::keyClick(&form, Qt::Key_R);
    EXPECT_EQ(form.Image1->RotationDegrees(), 90);
    QTest::keyClick(&form, Qt::Key_R, Qt::ShiftModifier);
    QTest::keyClick(&form, Qt::Key_R, Qt::ShiftModifier);
    // One turn forward and two back make -90, which is reported as 270.
    EXPECT_EQ(form.Image1->RotationDegrees(), 270);
    QTest::keyClick(&form, Qt::Key_F11);
    EXPECT_EQ(fake.fullScreens, 1);
    // 500 is the width of the 1000 x 500 picture once it lies on its side.
    EXPECT_EQ(fake.lastFullScreenWidth, 500);  // the turned picture
}

TEST_F(PhotoWindowTest, TheWindowComesBackAsItWasLeft) {
    const std::string conf = dir / "imafolio.conf";
    {
        // The block ends the first form and its settings before the file is read again. QSettings
        // writes out what is pending when it is destroyed, so the second one reads a finished
        // file.
        QSettings settings(QString::fromStdString(conf), QSettings::IniFormat);
        TPrincipalForm form(fake);
        // Within the test screen (800 x 600).
        form.resize(798, 598);
        form.move(40, 30);
        SaveWindow(form, dir.Path(), settings);
    }
    QSettings settings(QString::fromStdString(conf), QSettings::IniFormat);
    // The folder is remembered as an absolute path, so the expected value is brought to the same
    // form.
    EXPECT_EQ(RememberedFolder(settings), QDir(QString::fromStdString(dir.Path())).absolutePath().toStdString());
    TPrincipalForm form(fake);
    RestoreWindow(form, settings);
    EXPECT_EQ(form.size(), QSize(798, 598));
    // Never smaller than the design size; a folder gone is not remembered.
    settings.setValue(QStringLiteral("window/size"), QSize(300, 200));
    // No such folder was made, so the remembered path leads nowhere and must come back as empty.
    settings.setValue(QStringLiteral("folder"), QString::fromStdString(dir / "parti"));
    TPrincipalForm other(fake);
    RestoreWindow(other, settings);
    EXPECT_EQ(other.size(), QSize(792, 593));
    EXPECT_EQ(RememberedFolder(settings), "");
}

}  // namespace

namespace {

// What is read before Qt runs of the size the window will open at agrees
// with the window restored: the view then has its design size.
TEST_F(PhotoWindowTest, TheSizeKnownBeforeQtIsTheSizeRestored) {
    // The size told from the settings alone must match the one the window really takes. Too small
    // a size, such as 300 x 200, is raised to the design size and so counts as design, unless the
    // window was maximised, which wins over any size.
    struct {
        QSize size;  // invalid: none remembered
        bool maximised;
        bool design;
    } const cases[] = {
        {QSize(), false, true},        {QSize(792, 593), false, true}, {QSize(300, 200), false, true},
        {QSize(798, 598), false, false}, {QSize(300, 200), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + " x " + std::to_string(c.size.height()) +
                     (c.maximised ? ", maximised" : ""));
        QSettings settings(QString::fromStdString(dir / "size.conf"), QSettings::IniFormat);
        // The cases share one file, so it is emptied first. Otherwise the size of one case would
        // remain for the next.
        settings.clear();
        // A default QSize is -1 x -1 and not valid. Its key is left out, as on a first start.
        if (c.size.isValid()) settings.setValue(QStringLiteral("window/size"), c.size);
        settings.setValue(QStringLiteral("window/maximised"), c.maximised);
        EXPECT_EQ(OpensAtSize(settings, TMainLayout::kDesign), c.design);
        TPrincipalForm form(fake);
        RestoreWindow(form, settings);
        if (c.design) {
            EXPECT_EQ(form.size(), TMainLayout::kDesign);
            EXPECT_EQ(form.Image1->size(), TPrincipalForm::DesignViewSize());
        } else {
            // Either sign is enough, because a maximised window may not have its new size yet at
            // this point.
            EXPECT_TRUE(form.size() != TMainLayout::kDesign || form.windowState() & Qt::WindowMaximized);
        }
    }
}

TEST_F(PhotoWindowTest, ListIconsHaveTheirOwnPixelsAtScaleTwo) {
    TPrincipalForm form(fake);
    if (QIcon::fromTheme(QStringLiteral("folder")).isNull()) GTEST_SKIP() << "no icon theme";
    // One icon from each of the three lists, drives, folders and files, since each list sets its
    // own.
    const QIcon icons[] = {form.DriveComboBox1->itemIcon(0), form.DirectoryListBox1->item(0)->icon(),
                           form.FileListBox1->item(0)->icon()};
    for (const QIcon& icon : icons) {
        // Drawn for 32 device pixels, not the 16-pixel one enlarged.
        const QImage sharp = icon.pixmap(QSize(16, 16), 2.0).toImage();
        // What a list would show if it had just the 16-pixel icon: that one stretched to 32.
        const QImage blown = icon.pixmap(QSize(16, 16), 1.0).toImage().scaled(sharp.size());
        EXPECT_EQ(sharp.width(), 32);
        // Both are brought to the same format first, so that a mere difference in format cannot
        // pass for different pixels.
        EXPECT_NE(sharp.convertToFormat(QImage::Format_ARGB32), blown.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST_F(PhotoWindowTest, TheFocusedControlIsFramed) {
    TPrincipalForm form(fake);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Looked up by its object name, which therefore must not change.
    auto* ring = form.findChild<QWidget*>(QStringLiteral("FocusRing"));
    ASSERT_NE(ring, nullptr);
    for (QWidget* w : std::initializer_list<QWidget*>{form.FileListBox1, form.Image1, form.TransparentButton2}) {
        // Focus is given as the Tab key would give it, in case the ring depends on the reason.
        w->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        EXPECT_TRUE(ring->isVisible()) << w->objectName().toStdString();
        // The ring is placed in the form's coordinates while the controls may sit in panels, hence
        // the mapping.
        EXPECT_EQ(ring->geometry(), QRect(w->mapTo(&form, QPoint(0, 0)), w->size())) << w->objectName().toStdString();
    }
    // It follows its control when the window grows.
    form.Image1->setFocus();
    form.resize(1200, 800);
    QApplication::processEvents();
    // A second pass, for work that the first one may have posted.
    QApplication::processEvents();
    EXPECT_EQ(ring->geometry(), QRect(form.Image1->mapTo(&form, QPoint(0, 0)), form.Image1->size()));
}

}  // namespace
