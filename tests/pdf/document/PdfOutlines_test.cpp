/*
 * Checks the outline tree and the destinations that its entries and the catalog can hold. The
 * fixture makes a document with outlines and one page, and AddChild links entries together the way
 * calling code has to. Since the tree's links and counts are compared as written text, the tests
 * save the document first and then look at the dictionaries or at the file itself.
 */
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfCatalog.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfDictionary.h"

using namespace pdf_test;

namespace {

class PdfOutlinesTest : public ::testing::Test {
protected:
    // The object numbers expected below depend on this order: outlines are switched on before
    // NewDocument, which puts the outline root at number 2, and the single page becomes object 5.
    // The clock is fixed so that the dates do not vary between runs.
    void SetUp() override {
        doc.SetClock([] { return kCreated; });
        doc.SetUseOutlines(true);
        doc.NewDocument();
        doc.AddPage();
        page = doc.GetCanvas()->GetPage();
    }
    // Links an entry as the last child of parent, as a maker of entries must.
    TPdfOutlineEntry* AddChild(TPdfOutlineEntry* parent, const char* title) {
        TPdfOutlineEntry* e = TPdfOutlineEntry::CreateEntry(parent);
        e->SetTitle(title);
        // With children present, the old last entry and the new one are linked both ways;
        // otherwise the new entry is also the first.
        if (parent->Last()) {
            parent->Last()->SetNext(e);
            e->SetPrev(parent->Last());
        } else {
            parent->SetFirst(e);
        }
        parent->SetLast(e);
        // Counts direct children: adding A1 under a leaves the root at 2.
        parent->SetCount(parent->Count() + 1);
        return e;
    }
    TPdfDoc doc;
    TPdfDictionary* page = nullptr;
};

TEST_F(PdfOutlinesTest, TreeIsWrittenWithLinksAndCounts) {
    TPdfOutlineRoot* root = doc.GetOutlineRoot();
    TPdfOutlineEntry* a = AddChild(root, "Chapitre \xC3\xA9");
    TPdfOutlineEntry* b = AddChild(root, "B");
    TPdfOutlineEntry* a1 = AddChild(a, "A1");
    a->SetDest(std::make_unique<TPdfDest>(&doc, page, dkFit));
    b->SetOpened(false);
    Save(doc);
    // Objects: 1 catalog, 2 outlines, 3 info, 4 pages, 5 page, 6 contents, 7 font, 8 a, 9 b, 10 a1.
    EXPECT_EQ(a->Dictionary()->Number(), 8);
    EXPECT_EQ(ValueOf(*root->Dictionary()), "<<\r\n/Type /Outlines\r\n/Count 2\r\n/First 8 0 R\r\n/Last 9 0 R\r\n>>");
    // The count is written negative while an entry is closed, and a has not been opened yet, so
    // its one child gives -1. The UTF-8 pair C3 A9 in the title is written as the single byte E9.
    EXPECT_EQ(ValueOf(*a->Dictionary()),
              "<<\r\n/Count -1\r\n/Title (Chapitre \xE9)\r\n/Dest [5 0 R /Fit ]\r\n/First 10 0 R\r\n/Last 10 0 R\r\n"
              "/Next 9 0 R\r\n>>");
    EXPECT_EQ(ValueOf(*b->Dictionary()), "<<\r\n/Count 0\r\n/Title (B)\r\n/Prev 8 0 R\r\n>>");
    EXPECT_EQ(ValueOf(*a1->Dictionary()), "<<\r\n/Count 0\r\n/Title (A1)\r\n>>");
    a->SetOpened(true);
    a->SetCount(1);
    // The count is taken as given, not checked against the children. b has none and is still
    // closed, so 3 is written as -3.
    b->SetCount(3);
    Save(doc);
    EXPECT_EQ(a->Dictionary()->LookupNumber("Count")->Value(), 1);
    EXPECT_EQ(b->Dictionary()->LookupNumber("Count")->Value(), -3);
}

TEST_F(PdfOutlinesTest, CreateEntryNeedsAParent) {
    ExpectError<Exception>([] { TPdfOutlineEntry::CreateEntry(nullptr); }, "CreateEntry --invalid parent.");
}

TEST_F(PdfOutlinesTest, Destinations) {
    TPdfDest xyz(&doc, page, dkXYZ);
    // Negative coordinates are written as null, which tells a viewer to keep its current value. A
    // negative zoom becomes 0.
    xyz.SetValue(0, -200);
    xyz.SetValue(1, 500);
    xyz.SetZoom(-1);
    EXPECT_EQ(ValueOf(*xyz.WriteDest()), "[5 0 R /XYZ null 500 0 ]");
    EXPECT_EQ(xyz.Zoom(), 0);
    struct {
        TPdfDestKind kind;
        const char* out;
    } cases[] = {{dkFit, "[5 0 R /Fit ]"},       {dkFitB, "[5 0 R /FitB ]"},     {dkFitH, "[5 0 R /FitH 20 ]"},
                 {dkFitBH, "[5 0 R /FitBH 20 ]"}, {dkFitV, "[5 0 R /FitV 10 ]"}, {dkFitBV, "[5 0 R /FitBV 10 ]"},
                 {dkFitR, "[5 0 R /FitR 10 null 30 20 ]"}};
    // Every kind gets the same four values and writes the ones it needs. Values 0 to 3 are left,
    // top, right and bottom, but FitR writes left, bottom, right, top, hence "10 null 30 20" with
    // the negative bottom as null.
    for (const auto& c : cases) {
        TPdfDest d(&doc, page, c.kind);
        d.SetValue(0, 10);
        d.SetValue(1, 20);
        d.SetValue(2, 30);
        d.SetValue(3, -101);
        EXPECT_EQ(ValueOf(*d.WriteDest()), c.out) << c.out;
    }
}

TEST_F(PdfOutlinesTest, OpenActionFollowsTheCatalogField) {
    auto dest = std::make_unique<TPdfDest>(&doc, page, dkFitH);
    dest->SetValue(1, 842);
    doc.GetRoot()->SetOpenAction(std::move(dest));
    std::string file = Save(doc);
    EXPECT_NE(file.find("/OpenAction [5 0 R /FitH 842 ]\r\n"), std::string::npos);
    // Passing null must also remove the entry written by the earlier save.
    doc.GetRoot()->SetOpenAction(nullptr);
    file = Save(doc);
    EXPECT_EQ(file.find("/OpenAction"), std::string::npos);
}

}  // namespace
