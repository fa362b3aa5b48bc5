// The pages of a multi-page TIFF in the window: PgDn and PgUp (and the two
// items the picture's menu gains for such a picture) step through them, and
// copy, print and export take the page on show.
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("gui-pages");
        // Pages of 70 x 46, 40 x 30 and 30 x 40 pixels.
        std::filesystem::copy_file(DataPath("tiff/pages-three.tif"), dir + "/a-pages.tif");
        WriteSolidBmp(dir + "/b.bmp", 20, 10, RGBColor(255, 0, 0));
        cwd.Enter(dir);
    }
    static QStringList Captions(const TPrincipalForm& form) {
        QStringList captions;
        for (QAction* a : form.PopupMenu1->actions()) captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return captions;
    }
    static QSize Shown(TPrincipalForm& form) {
        return {form.CurrentPicture().Width(), form.CurrentPicture().Height()};
    }
    std::string dir;
    TCurrentFolder cwd;
    FakeServices fake;
};

TEST_F(PagesTest, PageKeysStepThroughThePagesAndStopAtBothEnds) {
    TPrincipalForm form(fake);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    ASSERT_EQ(Shown(form), QSize(70, 46));
    QTest::keyClick(&form, Qt::Key_PageUp);  // the first page: nothing before it
    EXPECT_EQ(Shown(form), QSize(70, 46));
    QTest::keyClick(&form, Qt::Key_PageDown);
    EXPECT_EQ(Shown(form), QSize(40, 30));
    EXPECT_EQ(form.EditLargeur->text().toStdString(), "40");
    QTest::keyClick(&form, Qt::Key_PageDown);
    EXPECT_EQ(Shown(form), QSize(30, 40));
    QTest::keyClick(&form, Qt::Key_PageDown);  // the last page
    EXPECT_EQ(Shown(form), QSize(30, 40));
    QTest::keyClick(&form, Qt::Key_PageUp);
    EXPECT_EQ(Shown(form), QSize(40, 30));
    EXPECT_EQ(form.CurrentPicture().Graphic()->Page(), 1);
    // The list's selection is still the file.
    EXPECT_EQ(form.ItemIndex(), 0);
    EXPECT_TRUE(fake.errors.empty());
}

TEST_F(PagesTest, TheMenuOffersPagesOnlyForAPictureOfSeveral) {
    TPrincipalForm form(fake);
    form.Image1ContextPopup();
    QStringList captions = Captions(form);
    form.PopupMenu1->hide();
    ASSERT_EQ(captions.size(), 28);  // with the turns, their separator, the strip and the sort
    EXPECT_EQ(captions[3].toStdString(), " Dernier");
    EXPECT_EQ(captions[4].toStdString(), "-");
    EXPECT_EQ(captions[5].toStdString(), " Page Précédente");
    EXPECT_EQ(captions[6].toStdString(), " Page Suivante");
    EXPECT_EQ(captions[7].toStdString(), "-");
    EXPECT_EQ(captions[8].toStdString(), " Couper");
    EXPECT_FALSE(form.PagePrcdente1->isEnabled());
    EXPECT_TRUE(form.PageSuivante1->isEnabled());
    form.PagePrcdente1->trigger();
    EXPECT_EQ(Shown(form), QSize(70, 46));
    form.PageSuivante1->trigger();
    form.PageSuivante1->trigger();
    form.Image1ContextPopup();
    form.PopupMenu1->hide();
    EXPECT_TRUE(form.PagePrcdente1->isEnabled());
    EXPECT_FALSE(form.PageSuivante1->isEnabled());

    // A picture of one page: the menu of the window's default state.
    form.Suivant1Click();
    ASSERT_EQ(Shown(form), QSize(20, 10));
    form.Image1ContextPopup();
    captions = Captions(form);
    form.PopupMenu1->hide();
    EXPECT_EQ(captions.size(), 25);
    EXPECT_EQ(captions[4].toStdString(), "-");
    EXPECT_EQ(captions[5].toStdString(), " Couper");
    form.PageSuivante1Click();
    EXPECT_EQ(Shown(form), QSize(20, 10));
    // Back to the document: its first page, as read from the file.
    form.PremierClick();
    EXPECT_EQ(Shown(form), QSize(70, 46));
    EXPECT_TRUE(fake.errors.empty());
}

TEST_F(PagesTest, CopyPrintAndExportTakeThePageOnShow) {
    TPrincipalForm form(fake);
    form.PageSuivante1Click();
    form.PageSuivante1Click();
    ASSERT_EQ(Shown(form), QSize(30, 40));
    form.Copier1Click();
    ASSERT_TRUE(fake.clipboard.has_value());
    EXPECT_EQ(fake.clipboard->Width(), 30);
    EXPECT_EQ(fake.clipboard->Height(), 40);
    fake.confirmAnswers.push_back(true);
    form.TransparentButton4Click();
    EXPECT_EQ(fake.printed, 1);
    EXPECT_EQ(fake.lastPrintedWidth, 30);
    fake.saveAnswer = dir + "/out.pdf";
    form.TransparentButton3Click();
    // The page's picture in the PDF, at its own size (it fits the box).
    const std::string pdf = FileText(dir + "/out.pdf");
    EXPECT_NE(pdf.find("/Width 30"), std::string::npos);
    EXPECT_NE(pdf.find("/Height 40"), std::string::npos);
    EXPECT_TRUE(fake.errors.empty());
}

// A page that cannot be read is reported and the page on show stays.
TEST_F(PagesTest, APageThatFailsIsReportedAndThePageOnShowStays) {
    TPrincipalForm form(fake);
    ASSERT_EQ(Shown(form), QSize(70, 46));
    // The file loses its later pages while the first is on show.
    std::filesystem::resize_file(dir + "/a-pages.tif", 64);
    form.PageSuivante1->trigger();
    EXPECT_EQ(Shown(form), QSize(70, 46));
    ASSERT_EQ(fake.errors.size(), 1u);
    EXPECT_FALSE(fake.errors[0].empty());
}

}  // namespace
