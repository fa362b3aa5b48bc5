/*
 * Drives the main window as a user would, by its buttons, menu, keys and list, and checks what it
 * shows and what it asks of its services. The window lists the process's current folder, so a
 * folder is filled and entered before a TPrincipalForm is made. FakeServices stands in for the
 * dialogs, clipboard, printer and messages: a test sets its answers before the click and reads
 * what it recorded afterwards. Handlers expected to fail on paste, export or the JPEG check are
 * run through RunCommand, after which the message is found in fake.errors. Later groups cover
 * export and its remembered paper, metafiles, and start-up with a picture from the command line.
 */
#include "app/PrincipalForm.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/kinds/JPEGImage.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// A folder with three BMP pictures, a .PSP file and a file the mask leaves out.
class MainWindowTest : public ::testing::Test {
protected:
    // The files must exist before the folder is entered, and both must be done before a test body
    // makes its form. The expected list is A.BMP (0), b.bmp (1), c.bmp (2), d.psp (3); the indexes
    // used below rest on these names, so a new picture here would shift them.
    void SetUp() override {
        dir = MakeTempDir("gui");
        testing_support::WriteSolidBmp(dir + "/b.bmp", 1000, 500, RGBColor(255, 0, 0));
        testing_support::WriteSolidBmp(dir + "/A.BMP", 300, 200, RGBColor(0, 0, 255));
        testing_support::WriteSolidBmp(dir + "/c.bmp", 40, 30, RGBColor(0, 128, 0));
        // The bytes are no picture, but the extension alone is enough for the list to take the
        // file in.
        WriteFileBytes(dir + "/d.psp", {1, 2, 3});
        WriteFileBytes(dir + "/notes.txt", {1});
        cwd.Enter(dir);
    }
    // Absolute path of the folder; the expected paths in the tests are built from it, although the
    // form finds the files through the current folder.
    std::string dir;
    TCurrentFolder cwd;
    // A fixture member, so it outlives the form, which is a local of the test body and is given
    // this object when it is made.
    FakeServices fake;
};

// Making the form is enough to load the first picture: the test does not show the window or click
// anything before it looks.
TEST_F(MainWindowTest, StartsOnTheFirstPictureOfTheFolderSortedWithoutCase) {
    TPrincipalForm form(fake);
    ASSERT_EQ(form.FileCount(), 4);
    EXPECT_EQ(form.FileListBox1->item(0)->text().toStdString(), "A.BMP");
    EXPECT_EQ(form.FileListBox1->item(3)->text().toStdString(), "d.psp");
    EXPECT_EQ(form.ItemIndex(), 0);
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "300");
    EXPECT_EQ(form.EditHauteur->text().toStdString(), "200");
    EXPECT_EQ(form.EditExtension->text().toStdString(), "BMP");
    EXPECT_EQ(form.FileEdit->text().toStdString(), dir + "/A.BMP");
    EXPECT_EQ(form.windowTitle().toStdString(), "A.BMP \u2014 IMAFOLIO");
    EXPECT_EQ(form.size(), QSize(792, 593));
    form.Image1->resize(576, 412);
    // A picture smaller than the view is centred at its own size, not enlarged: (576 - 300) / 2 =
    // 138 and (412 - 200) / 2 = 106, so the far corner is at 438, 306.
    EXPECT_EQ(form.Image1->DrawRect(), (TRect{138, 106, 438, 306}));
    EXPECT_TRUE(fake.errors.empty());
}

// The list's selection moves on even though the load fails. The size fields are therefore those of
// A.BMP, the picture loaded before, while CurrentPicturePath already names d.psp.
TEST_F(MainWindowTest, PspEmptiesTheViewSaysWhyAndKeepsTheFields) {
    TPrincipalForm form(fake);
    form.Dernier1Click();
    EXPECT_EQ(form.ItemIndex(), 3);
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_TRUE(form.FileEdit->text().isEmpty());
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "300");
    EXPECT_EQ(form.CurrentPicturePath(), dir + "/d.psp");
    EXPECT_EQ(fake.errors, std::vector<std::string>{"d.psp : Extension de fichier image inconnue (.psp)"});
}

// Going back from the first entry or forward from the last leaves the index alone; neither end
// wraps round to the other.
TEST_F(MainWindowTest, NavigationStopsAtBothEnds) {
    TPrincipalForm form(fake);
    form.Prcdent1Click();
    EXPECT_EQ(form.ItemIndex(), 0);
    form.Suivant1Click();
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "1000");
    form.Image1->resize(576, 412);
    // b.bmp is 1000 x 500, so the width decides the reduction: 576 wide gives 288 high, and (412 -
    // 288) / 2 = 62 leaves equal bands above and below, down to 350.
    EXPECT_EQ(form.Image1->DrawRect(), (TRect{0, 62, 576, 350}));
    form.Dernier1Click();
    form.Suivant1Click();
    EXPECT_EQ(form.ItemIndex(), 3);
    form.PremierClick();
    EXPECT_EQ(form.ItemIndex(), 0);
}

// Changing the row is what loads the picture here, with no navigation handler called. Code that
// sets the row from elsewhere gets a load with it.
TEST_F(MainWindowTest, SelectingInTheListLoads) {
    TPrincipalForm form(fake);
    form.FileListBox1->setCurrentRow(2);
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "40");
    EXPECT_EQ(form.FileEdit->text().toStdString(), dir + "/c.bmp");
}

// Stands outside the fixture because it needs a folder with nothing in it, so it enters and leaves
// that folder itself. With no picture loaded the fields keep the texts they were designed with,
// which are their own control names, and the commands do nothing and report nothing.
TEST(MainWindowEmpty, EmptyFolderKeepsDesignTexts) {
    FakeServices fake;
    std::string dir = MakeTempDir("gui-empty");
    QString old = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir));
    {
        // The inner block destroys the form before the old current folder is put back, so the
        // window lives wholly inside the empty folder.
        TPrincipalForm form(fake);
        EXPECT_EQ(form.FileCount(), 0);
        EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
        EXPECT_EQ(form.EditLargeur->text().toStdString(), "EditLargeur");
        EXPECT_EQ(form.EditHauteur->text().toStdString(), "EditHauteur");
        EXPECT_EQ(form.EditExtension->text().toStdString(), "EditExtension");
        form.Suivant1Click();
        form.Dernier1Click();
        form.TransparentButton4Click();  // nothing on show: no confirmation
        form.Copier1Click();
        EXPECT_TRUE(fake.confirmations.empty());
        EXPECT_TRUE(fake.errors.empty());
    }
    QDir::setCurrent(old);
}

// Two states are kept apart here: the picture on show, which Ouvrir replaces, and the list's
// selection, which a file from another folder does not move. The size fields follow the second,
// hence 300 beside a picture 1000 wide.
TEST_F(MainWindowTest, OpenThenCancelKeepsPictureAndEmptiesFileEdit) {
    const std::string other = MakeTempDir("gui-other");
    testing_support::WriteSolidBmp(other + "/e.bmp", 1000, 500, RGBColor(255, 0, 0));
    TPrincipalForm form(fake);
    fake.openAnswer = other + "/e.bmp";
    form.TransparentButton2Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 1000);
    EXPECT_EQ(form.FileEdit->text().toStdString(), other + "/e.bmp");
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "300");  // still the list's picture
    EXPECT_EQ(form.ItemIndex(), 0);
    // An empty answer is how the fake plays a cancelled dialog. Cancelling empties the path field
    // but leaves the opened picture in place.
    fake.openAnswer.reset();
    form.TransparentButton2Click();
    EXPECT_EQ(form.CurrentPicture().Width(), 1000);
    EXPECT_TRUE(form.FileEdit->text().isEmpty());
    EXPECT_EQ(fake.openCalls, 2);
    std::filesystem::remove_all(other);
}

// A picture of the folder on show, opened with Ouvrir, is selected in the
// list and shown as the list shows it.
TEST_F(MainWindowTest, OpeningAPictureOfTheFolderSelectsIt) {
    TPrincipalForm form(fake);
    // c.bmp is entry 2, 40 pixels wide. Unlike a file from another folder, it moves the selection,
    // so the size fields follow it.
    fake.openAnswer = dir + "/c.bmp";
    form.TransparentButton2Click();
    EXPECT_EQ(form.ItemIndex(), 2);
    EXPECT_EQ(form.CurrentPicturePath(), dir + "/c.bmp");
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "40");
    EXPECT_EQ(form.CurrentPicture().Width(), 40);
    // Named another way (through "."), still the same file.
    fake.openAnswer = dir + "/./b.bmp";
    form.TransparentButton2Click();
    EXPECT_EQ(form.ItemIndex(), 1);
    EXPECT_TRUE(fake.errors.empty());
}

// The window has to be shown first, since its visibility is what tells whether it closed. The
// expected question is compared whole, with its trailing blanks.
TEST_F(MainWindowTest, QuitAsksAndOnlyYesCloses) {
    TPrincipalForm form(fake);
    form.show();
    fake.confirmAnswers = {false};
    form.Quitter2Click();
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(fake.confirmations.size(), 1u);
    EXPECT_EQ(fake.confirmations[0], "Voulez-vous vraiment quitter le programme ?          ");
    fake.confirmAnswers = {true};
    form.Quitter2Click();
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindowTest, CopyCutPasteRoundTripAndPasteOfNoPicture) {
    TPrincipalForm form(fake);
    // Cutting is a copy followed by emptying the view: the 300 wide A.BMP must be on the clipboard
    // once the view has no picture.
    form.Couper1Click();
    EXPECT_EQ(form.CurrentPicture().Graphic(), nullptr);
    ASSERT_TRUE(fake.clipboard.has_value());
    EXPECT_EQ(fake.clipboard->Width(), 300);
    form.Coller1Click();
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_EQ(form.CurrentPicture().Width(), 300);
    // What comes back from the clipboard is held as a bitmap, whatever kind of picture was on show
    // before.
    EXPECT_EQ(std::string(form.CurrentPicture().Graphic()->ClassName()), "TBitmap");

    // Paste with no picture on the clipboard: the message, and the picture stays.
    fake.clipboard.reset();
    // Run through RunCommand because this paste fails: the message ends up in fake.errors and the
    // test goes on. The picture pasted earlier must survive the failure.
    form.RunCommand([&] { form.Coller1Click(); });
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_EQ(fake.errors[0], "Format de Presse-papiers non supporté.");
    EXPECT_EQ(form.CurrentPicture().Width(), 300);
}

TEST_F(MainWindowTest, PrintAsksFirstAndPreviewDoesNot) {
    TPrincipalForm form(fake);
    // The answers are used up in order: the first click is refused and prints nothing, the second
    // is accepted and prints once.
    fake.confirmAnswers = {false, true};
    form.TransparentButton4Click();
    EXPECT_EQ(fake.printed, 0);
    form.TransparentButton4Click();
    EXPECT_EQ(fake.printed, 1);
    EXPECT_EQ(fake.lastPrintedWidth, 300);
    EXPECT_EQ(fake.confirmations.back(), "Voulez-vous vraiment imprimer cette image ?            ");
    form.Aperuavantimpression1Click();
    EXPECT_EQ(fake.previewed, 1);
    // Still the two questions from the two print clicks, so the preview opened without asking.
    EXPECT_EQ(fake.confirmations.size(), 2u);
    form.Configurerlimpression1Click();
    EXPECT_EQ(fake.setups, 1);
}

// Separators are counted as entries, written "-", so the indexes below are positions in the whole
// menu. Inserting an item or a separator shifts those after it. The captions are compared with
// their leading and padding blanks.
TEST_F(MainWindowTest, MenuHasItsCaptionsAndShortcutsWorkFromTheWindow) {
    TPrincipalForm form(fake);
    form.show();
    QStringList captions;
    for (QAction* a : form.PopupMenu1->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    ASSERT_EQ(captions.size(), 25);
    EXPECT_EQ(captions[0].toStdString(), " Premier");
    EXPECT_EQ(captions[6].toStdString(), " Copier ");
    EXPECT_EQ(captions[9].toStdString(), " Annuler" + std::string(24, ' '));
    EXPECT_EQ(captions[11].toStdString(), " Exporter au format PDF   ");
    EXPECT_EQ(captions[17].toStdString(), " Tourner à droite");
    EXPECT_EQ(captions[18].toStdString(), " Tourner à gauche");
    EXPECT_EQ(captions[19].toStdString(), " Vignettes");
    EXPECT_EQ(captions[20].toStdString(), " Trier par");
    EXPECT_EQ(captions[24].toStdString(), " Quitter");
    form.activateWindow();
    // Qt delivers window shortcuts to the active window, so the keys below would do nothing if
    // they were sent before activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // From the first of four entries: F4 goes to the last (3), F1 back to the first, F3 to the
    // next (1) and F2 to the previous (0).
    QTest::keyClick(&form, Qt::Key_F4);
    EXPECT_EQ(form.ItemIndex(), 3);
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_EQ(form.ItemIndex(), 0);
    QTest::keyClick(&form, Qt::Key_F3);
    EXPECT_EQ(form.ItemIndex(), 1);
    QTest::keyClick(&form, Qt::Key_F2);
    EXPECT_EQ(form.ItemIndex(), 0);
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(fake.clipboard.has_value());
}

// The fake counts these two requests rather than opening windows, so neither call blocks the test.
TEST_F(MainWindowTest, ClickShowsFullScreenAndAboutOpens) {
    TPrincipalForm form(fake);
    form.Image1Click();
    form.APropos1Click();
    EXPECT_EQ(fake.fullScreens, 1);
    EXPECT_EQ(fake.abouts, 1);
}

}  // namespace

namespace {

// The proposal is made of the folder and the listed file's name with its extension replaced, so
// A.BMP gives A.pdf. The fake records it even when its answer is a cancel, which is why a refused
// dialog can still be checked.
TEST_F(MainWindowTest, ExportProposesFromTheListAndWritesThePdf) {
    TPrincipalForm form(fake);
    // Cancelled: nothing is written.
    form.TransparentButton3Click();
    ASSERT_EQ(fake.saveProposals.size(), 1u);
    EXPECT_EQ(fake.saveProposals[0].first, dir);
    EXPECT_EQ(fake.saveProposals[0].second, "A.pdf");
    EXPECT_FALSE(FileExists(dir + "/A.pdf"));

    fake.saveAnswer = dir + "/out.pdf";
    form.TransparentButton3Click();
    ASSERT_TRUE(FileExists(dir + "/out.pdf"));
    auto pdf = ReadFileBytes(dir + "/out.pdf");
    std::string text(pdf.begin(), pdf.end());
    // A search from the end limited to position 0 can match only at the start, so this tests that
    // the file begins with the header.
    EXPECT_EQ(text.rfind("%PDF-1.2 \r\n", 0), 0u);
    // The PDF matrix gives the picture one point per pixel, 300 by 200, with its lower left corner
    // at 247, 466. Across, (794 - 300) / 2 = 247 centres it on a sheet 794 points wide.
    EXPECT_NE(text.find("300 0 0 200 247 466 cm"), std::string::npos);

    // After "Ouvrir" of another picture the proposal still follows the list.
    const std::string other = MakeTempDir("gui-other");
    // Named like an entry of the list but lying in another folder. A match by name alone would
    // select entry 1 and propose b.pdf instead of A.pdf.
    testing_support::WriteSolidBmp(other + "/b.bmp", 10, 10, RGBColor(255, 0, 0));
    fake.openAnswer = other + "/b.bmp";
    form.TransparentButton2Click();
    fake.saveAnswer.reset();
    form.TransparentButton3Click();
    EXPECT_EQ(fake.saveProposals.back().second, "A.pdf");
    EXPECT_TRUE(fake.errors.empty());
    std::filesystem::remove_all(other);
}

// A cut JPEG: the window says how much of it there is before saving, and
// exports it only when told to.
TEST_F(MainWindowTest, ExportOfACutJpegAsksFirst) {
    // A varied picture, encoded in memory, gives the JPEG scan data to cut. The product x * y is
    // narrowed to a byte, so 20 * 20 = 400 becomes 144.
    TBitmap pic(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) pic.SetPixelColor(x, y, RGBColor(uint8_t(x * 4), uint8_t(y * 4), uint8_t(x * y)));
    TJPEGImage jpeg;
    jpeg.Assign(pic);
    std::vector<uint8_t> data = jpeg.Data();
    // Cut half way through the scan.
    size_t scan = 0;
    while (scan + 1 < data.size() && !(data[scan] == 0xFF && data[scan + 1] == 0xDA)) ++scan;
    // The loop above stops at the start-of-scan marker, FF DA. Keeping everything before it leaves
    // the header with the full height of 64 readable, and half the rest takes away rows: with the
    // marker at 600 of 1000 bytes, 800 are kept.
    data.resize(scan + (data.size() - scan) / 2);
    WriteFileBytes(dir + "/cut.jpg", data);
    TPrincipalForm form(fake);
    fake.openAnswer = dir + "/cut.jpg";
    form.TransparentButton2Click();
    fake.saveAnswer = dir + "/cut.pdf";
    // A save answer is ready, yet no proposal may be recorded: the question comes before the save
    // dialog, and a refusal ends the export there.
    fake.confirmAnswers = {false};
    form.TransparentButton3Click();
    ASSERT_EQ(fake.confirmations.size(), 1u);
    // The message is checked around the number of rows read, not on the number itself, which
    // depends on how the encoder spread the rows over the bytes.
    EXPECT_EQ(fake.confirmations[0].rfind("image tronquée : seules ", 0), 0u) << fake.confirmations[0];
    EXPECT_NE(fake.confirmations[0].find(" lignes sur 64 ont été lues.\nL'exporter quand même ?"), std::string::npos);
    EXPECT_TRUE(fake.saveProposals.empty());
    EXPECT_FALSE(FileExists(dir + "/cut.pdf"));
    fake.confirmAnswers = {true};
    form.TransparentButton3Click();
    EXPECT_TRUE(FileExists(dir + "/cut.pdf"));
    // A whole picture is exported without a word.
    fake.openAnswer = dir + "/c.bmp";
    form.TransparentButton2Click();
    form.TransparentButton3Click();
    // The count stays at the two questions asked about the cut picture. The save answer has not
    // been changed either, so this export goes to cut.pdf again.
    EXPECT_EQ(fake.confirmations.size(), 2u);
}

// Settings of its own, so that the paper chosen here reaches no other test.
class ExportPaperTest : public MainWindowTest {
protected:
    // The settings path is global to the process and does not reach QSettings objects that already
    // exist, so it is changed here, before the test body makes its first window.
    void SetUp() override {
        MainWindowTest::SetUp();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(config.Path()));
    }
    // Points the settings back at the user's configuration folder while the temporary one still
    // exists; the fixture's members are destroyed after this runs.
    void TearDown() override {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    }
    // Made anew with the fixture for each test, so a test starts with no remembered paper.
    TTempDir config{"paper-config"};
};

// Each export's dialog shows the paper chosen last, in a window of a later
// run too; the page takes the paper's size.
TEST_F(ExportPaperTest, TheChosenPaperSizesThePageAndIsRemembered) {
    // One paper to choose, with the two traces it must leave: the page size in the PDF and the
    // line in the settings file.
    struct Case {
        TExportPaper paper;
        const char* pageSize;  // as pdfinfo says it
        const char* setting;
    };
    // Sizes are in points, 72 to the inch. A4 is 210 / 25.4 * 72 = 595.28 wide, and the picture's
    // own paper is 300 * 72 / 96 = 225 by 200 * 72 / 96 = 150.
    const Case cases[] = {
        {TExportPaper::A4, "595.28 x 841.89 pts", "paper=a4"},
        {TExportPaper::Letter, "612 x 792 pts", "paper=letter"},
        // A.BMP, 300 x 200 pixels at 96 per inch.
        {TExportPaper::Picture, "225 x 150 pts", "paper=picture"},
        {TExportPaper::Sheet, "794 x 1123 pts", "paper=sheet"},
    };
    // With nothing remembered, the first dialog must show the sheet. From then on this holds the
    // paper of the previous round.
    TExportPaper before = TExportPaper::Sheet;
    for (const Case& c : cases) {
        const std::string out = dir + "/" + ExportPaperName(c.paper) + ".pdf";
        {
            // A new window in each round, destroyed at the end of the block. The paper shown in
            // the next round therefore has to come from the stored settings, not from a form still
            // alive.
            TPrincipalForm form(fake);
            fake.saveAnswer = out;
            fake.paperAnswer = c.paper;
            form.TransparentButton3Click();
        }
        ASSERT_FALSE(fake.papersShown.empty());
        EXPECT_EQ(fake.papersShown.back(), before) << c.setting;
        std::string info;
        ASSERT_EQ(testing_support::Run("pdfinfo " + testing_support::ShellQuote(out), &info), 0) << c.setting;
        EXPECT_NE(info.find(std::string("Page size:       ") + c.pageSize), std::string::npos) << info;
        // Reads the settings file as text rather than through QSettings, so the check covers what
        // is really on disk once the window has gone.
        std::ifstream conf(config / "imafolio/imafolio.conf");
        const std::string settings((std::istreambuf_iterator<char>(conf)), std::istreambuf_iterator<char>());
        EXPECT_NE(settings.find(c.setting), std::string::npos) << settings;
        before = c.paper;
    }
    EXPECT_TRUE(fake.errors.empty());
}

// The folder in the answer does not exist, so the file cannot be created. The failure has to come
// out as one message that names the full path.
TEST_F(MainWindowTest, ExportToAnUnwritablePlaceReportsTheError) {
    TPrincipalForm form(fake);
    fake.saveAnswer = "/nonexistent-folder/x.pdf";
    form.RunCommand([&] { form.TransparentButton3Click(); });
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_EQ(fake.errors[0], "Impossible de créer le fichier /nonexistent-folder/x.pdf.");
}

// The picture on show is A.BMP, a bitmap, so the button refuses it with a message.
TEST_F(MainWindowTest, HiddenButtonAcceptsOnlyJpegPictures) {
    TPrincipalForm form(fake);
    form.RunCommand([&] { form.Button1Click(); });
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_EQ(fake.errors[0], "Seules les images jpeg sont autorisées !     ");
}

}  // namespace

namespace {

// A metafile shown from an EMF file goes to the clipboard as a metafile; one
// selected as a WMF file goes as a bitmap.
TEST(MainWindowMetafiles, CopyFollowsTheListsExtension) {
    // Real sample files are needed here; the test is skipped when the shared test data is not
    // there.
    const std::string emf = SharedDataPath("wmf-emf-misc/libuemf/test_libuemf_ref.emf");
    const std::string wmf = SharedDataPath("wmf-emf-misc/libwmf-examples/ant.wmf");
    if (!SharedDataAvailable("wmf-emf-misc")) GTEST_SKIP() << "../shared/testdata/wmf-emf-misc is absent";
    std::string dir = MakeTempDir("gui-mf");
    // Copied under names that fix their order in the list: a.emf is the first entry and b.wmf the
    // second.
    testing_support::Run("cp " + ShellQuote(emf) + " " + ShellQuote(dir + "/a.emf") + " && cp " + ShellQuote(wmf) + " " +
                         ShellQuote(dir + "/b.wmf"));
    QString old = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir));
    {
        // Declared before the form so that it is destroyed after it.
        FakeServices fake;
        TPrincipalForm form(fake);
        ASSERT_EQ(form.FileCount(), 2);
        form.PremierClick();
        ASSERT_NE(form.CurrentPicture().Graphic(), nullptr) << (fake.errors.empty() ? "" : fake.errors[0]);
        form.Copier1Click();
        ASSERT_TRUE(fake.clipboard.has_value());
        EXPECT_TRUE(fake.clipboardMetafile);
        form.Suivant1Click();
        ASSERT_NE(form.CurrentPicture().Graphic(), nullptr) << (fake.errors.empty() ? "" : fake.errors[0]);
        form.Copier1Click();
        ASSERT_TRUE(fake.clipboard.has_value());
        // The clipboard still held the EMF's copy, so having a value proves little here. The
        // cleared metafile flag and the matching width show that the second copy replaced it.
        EXPECT_FALSE(fake.clipboardMetafile);
        EXPECT_EQ(fake.clipboard->Width(), form.CurrentPicture().Width());
        // Export of a metafile: drawn on white at its size.
        fake.saveAnswer = dir + "/b.pdf";
        form.TransparentButton3Click();
        EXPECT_TRUE(FileExists(dir + "/b.pdf"));
        // The message is evaluated only when the check fails, and then the list has a first
        // element, so the index is valid.
        EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
    }
    QDir::setCurrent(old);
}

}  // namespace

namespace {

// The command line's picture is selected and shown once the window shows,
// after the start-up's own first-file command.
TEST_F(MainWindowTest, StartsWithTheCommandLinePictureSelectedAndShown) {
    TPrincipalForm form(fake);
    // Given before the window is shown, as a name relative to the current folder. The path field
    // must show it in full.
    form.StartWith("c.bmp");
    form.show();
    // This wait also runs the event loop, which lets the commands tied to the window's appearance
    // take place before the checks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.ItemIndex(), 2);
    EXPECT_EQ(form.FileEdit->text().toStdString(), dir + "/c.bmp");
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "40");
    ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
    EXPECT_EQ(form.CurrentPicture().Width(), 40);
    EXPECT_TRUE(fake.errors.empty());
}

// A picture the list leaves out (a name without extension, read by its
// content) is shown as "Ouvrir" shows one: the list keeps its first entry.
TEST_F(MainWindowTest, StartsWithAPictureTheListLeavesOut) {
    // The same bytes as c.bmp under a name with no extension, so a width of 40 shows that the
    // content was recognised.
    const std::vector<uint8_t> bmp = ReadFileBytes(dir + "/c.bmp");
    WriteFileBytes(dir + "/sans-extension", bmp);
    TPrincipalForm form(fake);
    form.StartWith("sans-extension");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Entry 0 stays selected while the path field and the picture are those of the other file.
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_EQ(form.FileEdit->text().toStdString(), dir + "/sans-extension");
    EXPECT_EQ(form.CurrentPicture().Width(), 40);
}

}  // namespace

namespace {

// Compares drawn pixels, because an icon does not tell which image it was made from. Everything is
// rendered at 16 x 16 so that the images can be compared directly.
TEST_F(MainWindowTest, PrintItemShowsAPrinterNotAFloppyDisk) {
    TPrincipalForm form(fake);
    QAction* print = form.PopupMenu1->findChild<QAction*>(QStringLiteral("Imprimerlimage1"));
    ASSERT_NE(print, nullptr);
    QImage icon = print->icon().pixmap(16, 16).toImage();
    // An empty image would differ from both floppy icons and so pass the next check without
    // proving anything.
    ASSERT_FALSE(icon.isNull());
    for (auto floppy : {QStyle::SP_DriveFDIcon, QStyle::SP_DialogSaveButton})
        EXPECT_NE(icon, form.style()->standardIcon(floppy).pixmap(16, 16).toImage()) << floppy;
    // Whether this icon exists depends on the desktop theme, so the exact match is asked for only
    // where the theme has it.
    if (QIcon::hasThemeIcon(QStringLiteral("document-print")))
        EXPECT_EQ(icon, QIcon::fromTheme(QStringLiteral("document-print")).pixmap(16, 16).toImage());
}

}  // namespace
