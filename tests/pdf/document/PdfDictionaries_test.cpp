/*
 * Compares the written form of the catalog and info dictionaries with exact text after their
 * setters have run. The fixture makes a fresh document without a page, and Catalog() and Info()
 * serialize the live dictionaries, so a change shows at once without saving. Key order is part of
 * the expected text.
 */
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfInfo.h"
#include "pdf/objects/PdfDictionary.h"

using namespace pdf_test;

namespace {

class PdfDictionariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.SetClock([] { return kCreated; });
        doc.NewDocument();
    }
    std::string Catalog() { return ValueOf(*doc.GetRoot()->Dictionary()); }
    std::string Info() { return ValueOf(*doc.GetInfo()->Dictionary()); }
    TPdfDoc doc;
};

// Setting a key again moves it to the end: Author is set before Title, yet follows it after the
// second call. An empty title is still written, as (), and parentheses inside a text are escaped.
TEST_F(PdfDictionariesTest, InfoKeysInOrderOfLastSetting) {
    EXPECT_EQ(Info(), "<<\r\n/Producer (Papyrine version 0.9)\r\n/CreationDate (D:20010713123451)\r\n>>");
    TPdfInfo* info = doc.GetInfo();
    info->SetAuthor("A1");
    info->SetTitle("");
    info->SetAuthor("A2 (moi)");
    EXPECT_EQ(Info(),
              "<<\r\n/Producer (Papyrine version 0.9)\r\n/CreationDate (D:20010713123451)\r\n/Title ()\r\n"
              "/Author (A2 \\(moi\\))\r\n>>");
}

struct InfoTextCase {
    const char* utf8;
    const char* written;
};

// Texts Windows-1252 holds stay in it; any other is UTF-16BE with its
// byte-order mark, pairs of surrogates beyond the first plane, a malformed
// byte as the replacement character.
TEST_F(PdfDictionariesTest, InfoTextsWindows1252CannotHoldAreWrittenAsUtf16) {
    // The euro sign is byte 80 in Windows-1252, so the second text stays in that encoding. U+1F600
    // minus 10000 hex is F600, whose upper and lower ten bits, 3D and 200, give the pair D83D
    // DE00. The fourth literal is split because a d straight after \xB3 would be read as another
    // hex digit.
    const InfoTextCase cases[] = {
        {"Vacances", "(Vacances)"},
        {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", "(\xE9t\xE9 \x80)"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", "<FEFF65E5672C>"},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "<FEFF014100F30064017A>"},
        {"a\xF0\x9F\x98\x80", "<FEFF0061D83DDE00>"},
        {"x\xFFy", "<FEFF0078FFFD0079>"},
    };
    for (const auto& c : cases) {
        doc.GetInfo()->SetTitle(c.utf8);
        std::string info = Info();
        EXPECT_NE(info.find(std::string("/Title ") + c.written + "\r\n"), std::string::npos) << c.utf8 << "\n" << info;
    }
}

// Default values are written out like others, not left to the viewer.
TEST_F(PdfDictionariesTest, ReportDefaults) {
    doc.GetRoot()->SetPageMode(pmUseNone);
    doc.GetRoot()->SetPageLayout(plSinglePage);
    EXPECT_EQ(Catalog(), "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n/PageLayout /SinglePage\r\n>>");
    doc.GetRoot()->SetPageMode(pmFullScreen);
    doc.GetRoot()->SetPageLayout(plTwoColumnRight);
    EXPECT_EQ(Catalog(),
              "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /FullScreen\r\n/PageLayout /TwoColumnRight\r\n>>");
}

// The dictionary is created on first need and stays once made, even when empty. Here pmFullScreen
// and pmUseNone leave no NonFullScreenPageMode entry, and an empty set removes the flags but not
// the page mode. The flags come out in a fixed order, not in that of the braces.
TEST_F(PdfDictionariesTest, ViewerPreferences) {
    TPdfCatalog* root = doc.GetRoot();
    root->SetViewerPreference({});
    EXPECT_EQ(root->Dictionary()->Lookup("ViewerPreferences"), nullptr) << "an empty set makes nothing";
    root->SetNonFullScreenPageMode(pmFullScreen);
    EXPECT_EQ(ValueOf(*root->Dictionary()->Lookup("ViewerPreferences")), "<<\r\n>>");
    root->SetNonFullScreenPageMode(pmUseThumbs);
    root->SetViewerPreference({vpFitWindow, vpHideToolbar});
    EXPECT_EQ(ValueOf(*root->Dictionary()->Lookup("ViewerPreferences")),
              "<<\r\n/NonFullScreenPageMode /UseThumbs\r\n/HideToolbar true\r\n/FitWindow true\r\n>>");
    root->SetNonFullScreenPageMode(pmUseOutlines);
    root->SetViewerPreference({});
    EXPECT_EQ(ValueOf(*root->Dictionary()->Lookup("ViewerPreferences")),
              "<<\r\n/NonFullScreenPageMode /UseOutlines\r\n>>");
    root->SetNonFullScreenPageMode(pmUseNone);
    EXPECT_EQ(ValueOf(*root->Dictionary()->Lookup("ViewerPreferences")), "<<\r\n>>");
}

// A page is a dictionary too, but of the wrong type; it is ignored without an error, as is null,
// and the link to object 3 stays.
TEST_F(PdfDictionariesTest, SetPagesTakesOnlyPageTreeNodes) {
    doc.AddPage();
    auto* page = doc.GetCanvas()->GetPage();
    doc.GetRoot()->SetPages(page);
    doc.GetRoot()->SetPages(nullptr);
    EXPECT_EQ(Catalog(), "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n>>");
}

}  // namespace
