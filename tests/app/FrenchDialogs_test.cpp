/*
 * Checks that Qt's own dialogs speak French once InstallFrenchDialogs has run. The fixture
 * installs the translator on the running application, each test builds a dialog or looks up a
 * text, and the teardown undoes the installation.
 */
#include "app/FrenchDialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

// Installs the translation for one test and takes it away afterwards, so the
// other tests see Qt as they expect.
class FrenchDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        translator = InstallFrenchDialogs(*QCoreApplication::instance());
        // A skip here leaves out the test's body but still runs TearDown, hence the null check
        // there.
        if (!translator) GTEST_SKIP() << "qtbase_fr.qm is not installed (qt6-translations-l10n)";
    }
    void TearDown() override {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        // The default locale belongs to the whole process, so it goes back to the system's even
        // after a skip.
        QLocale::setDefault(QLocale::system());
    }
    QTranslator* translator = nullptr;
};

TEST_F(FrenchDialogsTest, FileDialogLabelsAreFrench) {
    QFileDialog dlg;
    // Qt's own dialog is made of child widgets that findChildren can reach; a native one would not
    // show its texts there.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    for (QLabel* l : dlg.findChildren<QLabel*>()) texts << l->text();
    for (QPushButton* b : dlg.findChildren<QPushButton*>()) texts << b->text();
    QString all = texts.join(QStringLiteral(" | "));
    EXPECT_TRUE(all.contains(QStringLiteral("Voir dans"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Nom de fichier"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Enregistrer"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Annuler"))) << all.toStdString();
}

TEST_F(FrenchDialogsTest, StandardButtonsAndTheReplaceQuestionAreFrench) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("m"), QMessageBox::Yes | QMessageBox::No);
    // The ampersand marks the keyboard shortcut and is not part of the word.
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QChar('&')).toStdString(), "Oui");
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QChar('&')).toStdString(), "Non");
    QString replace = QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
    // Without a translation the English source comes back, and its "exists" does not contain
    // "existe".
    EXPECT_TRUE(replace.contains(QStringLiteral("existe"))) << replace.toStdString();
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print").toStdString(), "Imprimer");
}

}  // namespace
