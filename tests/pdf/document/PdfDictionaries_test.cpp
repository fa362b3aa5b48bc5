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

TEST_F(PdfDictionariesTest, ReportDefaults) {
    doc.GetRoot()->SetPageMode(pmUseNone);
    doc.GetRoot()->SetPageLayout(plSinglePage);
    EXPECT_EQ(Catalog(), "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /UseNone\r\n/PageLayout /SinglePage\r\n>>");
    doc.GetRoot()->SetPageMode(pmFullScreen);
    doc.GetRoot()->SetPageLayout(plTwoColumnRight);
    EXPECT_EQ(Catalog(),
              "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n/PageMode /FullScreen\r\n/PageLayout /TwoColumnRight\r\n>>");
}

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

TEST_F(PdfDictionariesTest, SetPagesTakesOnlyPageTreeNodes) {
    doc.AddPage();
    auto* page = doc.GetCanvas()->GetPage();
    doc.GetRoot()->SetPages(page);
    doc.GetRoot()->SetPages(nullptr);
    EXPECT_EQ(Catalog(), "<<\r\n/Type /Catalog\r\n/Pages 3 0 R\r\n>>");
}

}  // namespace
