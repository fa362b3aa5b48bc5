// Which files the window lists and how it names them: the mask from the
// picture registry (with the open dialog and the manual pages saying the
// same), and names that are not UTF-8.
#include "app/PictureFiles.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/CurrentFolder.h"
#include "app/FakeServices.h"
#include "app/PrincipalForm.h"
#include "browse/FolderBrowser.h"
#include "platform/graphics/FormatRegistry.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Checks the list of names first, then the mask built for the browser, so that a format added to
// the registry is listed without a change elsewhere.
TEST(PictureFiles, TheMaskHasTheDesignsTwelveThenEveryRegisteredName) {
    const std::vector<std::string> listed = ListedExtensions();
    const std::vector<std::string> design = {"BMP", "EMF", "GIF", "JPG", "PCD", "PCX",
                                             "PNG", "PSD", "PSP", "TGA", "TIF", "WMF"};
    // std::equal reads as many names from listed as design has, so the test must stop here if the
    // list is shorter.
    ASSERT_GE(listed.size(), design.size());
    EXPECT_TRUE(std::equal(design.begin(), design.end(), listed.begin()));
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size()) << "no name twice";
    // The mask is tried through the browser itself, so its syntax is tested along with its
    // contents.
    TFolderBrowser browser(PictureFileMask());
    for (const TPictureFormat& f : RegisteredFormats())
        if (!f.Extension.empty()) EXPECT_TRUE(browser.Matches("photo." + f.Extension)) << f.Extension;
    // Other spellings of a format's extension, and mixed case: matching must not depend on either.
    for (const char* name : {"a.jpeg", "a.JPE", "a.tiff", "a.ico", "a.pnm", "a.webp", "a.avif", "a.HEIC", "a.heif",
                             "a.jxl", "a.psp"})
        EXPECT_TRUE(browser.Matches(name)) << name;
    // A bare "jpg" has no extension, and in "a.jpg.bak" the last one decides, so neither is a
    // picture.
    for (const char* name : {"a.txt", "a.pdf", "jpg", "a.jpg.bak"}) EXPECT_FALSE(browser.Matches(name)) << name;
}

TEST(PictureFiles, TheOpenDialogAndTheManualPagesListTheSameNames) {
    const QStringList filters = OpenDialogFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral(" Toutes les images (*.*) (*.bmp *.emf *.gif *.jpg ")));
    for (const std::string& e : ListedExtensions()) {
        // The pattern must be followed by a space or the closing bracket. Without that, "*.tif"
        // would be found inside "*.tiff" even if it were missing itself.
        const QString pattern = QStringLiteral("*.") + QString::fromStdString(e).toLower();
        EXPECT_TRUE(filters[0].contains(pattern + QStringLiteral(" ")) || filters[0].endsWith(pattern + QStringLiteral(")")))
            << e;
    }
    for (const char* page : {"man/imafolio.1", "man/fr/imafolio.1"}) {
        const std::string text = FileText(DataPath(std::string("../../data/") + page));
        ASSERT_FALSE(text.empty()) << page;
        // The manual's list, from the first name to its end.
        const size_t from = text.find("BMP, EMF, GIF, JPG,");
        ASSERT_NE(from, std::string::npos) << page;
        // The list is taken to run up to the next opening bracket. Text added in brackets between
        // the names would cut it short.
        const std::string list = text.substr(from, text.find('(', from) - from);
        std::set<std::string> words;
        std::string word;
        // The space added at the end closes the last word, which would otherwise never be stored.
        for (char ch : list + " ") {
            if (ch == ' ' || ch == ',' || ch == '\n') {
                if (!word.empty()) words.insert(word);
                word.clear();
            } else {
                word += ch;
            }
        }
        // Whole words are compared, in the case ListedExtensions gives, so a name in small letters
        // in the manual would count as left out.
        for (const std::string& e : ListedExtensions()) EXPECT_TRUE(words.count(e)) << page << " leaves out " << e;
    }
}

TEST(PictureFiles, NamesThatAreNotUtf8ShowTheirStrayBytes) {
    struct Case {
        std::string name, shown;
    };
    // Each byte that is not part of valid UTF-8 becomes a backslash, an x and two capital hex
    // digits, so E9 alone gives four characters. A bad sequence is shown byte by byte, while valid
    // characters beside it stay as they are.
    const Case cases[] = {
        {"plage.jpg", "plage.jpg"},
        {"\xC3\xA9t\xC3\xA9.jpg", "\xC3\xA9t\xC3\xA9.jpg"},          // été, in UTF-8
        {"\xE9t\xE9.jpg", "\\xE9t\\xE9.jpg"},                          // été, in Latin-1
        {"a\xC0\xAF.png", "a\\xC0\\xAF.png"},                          // an overlong "/"
        {"b\xED\xA0\x80.png", "b\\xED\\xA0\\x80.png"},                 // a surrogate
        {"c.png\xE2\x82", "c.png\\xE2\\x82"},                          // a sequence cut at the end
        {"\xF0\x9F\x93\xB7.heic", "\xF0\x9F\x93\xB7.heic"},            // a camera emoji
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayName(c.name).toStdString(), c.shown) << c.shown;
        // The shown name equals the real one just when the name is valid UTF-8, so the same table
        // also tests IsUtf8.
        EXPECT_EQ(IsUtf8(c.name), c.name == c.shown) << c.shown;
    }
    // The folder is dropped before the stray bytes are written out.
    EXPECT_EQ(DisplayFileName("/photos/\xE9t\xE9.jpg").toStdString(), "\\xE9t\\xE9.jpg");
}

TEST(PictureFiles, ANameThatIsNotUtf8IsListedLikeAnyOtherAndOpens) {
    const std::string dir = MakeTempDir("latin1");
    const std::string latin1 = "\xE9t\xE9.bmp";
    WriteSolidBmp(dir + "/" + latin1, 30, 20, RGBColor(255, 0, 0));
    WriteSolidBmp(dir + "/hiver.bmp", 40, 30, RGBColor(0, 0, 255));
    {
        // The block ends the form and the current folder object before the directory is removed.
        TCurrentFolder cwd;
        cwd.Enter(dir);
        FakeServices fake;
        TPrincipalForm form(fake);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(form.FileCount(), 2);
        // Finds which row holds the odd name, so the test does not depend on how it sorts against
        // the plain one.
        const int row = form.FileListBox1->item(0)->text() == QStringLiteral("hiver.bmp") ? 1 : 0;
        QListWidgetItem* odd = form.FileListBox1->item(row);
        QListWidgetItem* plain = form.FileListBox1->item(1 - row);
        EXPECT_EQ(odd->text().toStdString(), "\\xE9t\\xE9.bmp");
        EXPECT_FALSE(odd->icon().isNull());
        // The same height as an ordinary row means that the escaped name is laid out on a line
        // like the others.
        EXPECT_EQ(form.FileListBox1->visualItemRect(odd).height(), form.FileListBox1->visualItemRect(plain).height());
        form.FileListBox1->setCurrentRow(row);
        ASSERT_NE(form.CurrentPicture().Graphic(), nullptr);
        // The two pictures differ in width, 30 against 40, so this proves that the right file was
        // opened.
        EXPECT_EQ(form.CurrentPicture().Width(), 30);
        // The path keeps the raw bytes. The escaped form is for display, and no file of that name
        // exists.
        EXPECT_EQ(form.CurrentPicturePath(), dir + "/" + latin1);
        // The message is put together only if the check fails, so errors[0] is not read while the
        // list is empty.
        EXPECT_TRUE(fake.errors.empty()) << fake.errors[0];
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
