/*
 * Creates bookmark entries and their root, and writes the finished tree into PDF dictionaries.
 * Each node's dictionary goes to the cross-reference table and the node itself to the document, so
 * the tree links are plain pointers that own nothing. Flush copies links, counts and titles as
 * they stand, so the maker must have set them all before the root is flushed.
 */
#include "pdf/document/PdfOutlineEntry.h"

#include "pdf/document/PdfDoc.h"
#include "pdf/document/PdfOutlineRoot.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/objects/PdfXref.h"
#include "platform/core/Exception.h"

TPdfOutlineEntry::TPdfOutlineEntry(TPdfOutlineEntry* parent, TPdfDoc* doc) : parent_(parent), doc_(doc) {}

TPdfOutlineEntry::~TPdfOutlineEntry() = default;

TPdfOutlineEntry* TPdfOutlineEntry::CreateEntry(TPdfOutlineEntry* parent) {
    if (!parent || !parent->Doc()) throw Exception(pdfmsg::OutlineInvalidParent);
    TPdfDoc* doc = parent->Doc();
    // The constructor is protected, which rules out make_unique; the unique_ptr still frees the
    // entry if a later step throws.
    std::unique_ptr<TPdfOutlineEntry> entry(new TPdfOutlineEntry(parent, doc));
    entry->AttachDictionary(doc->Xref()->Add(std::make_unique<TPdfDictionary>(doc->Xref())));
    return static_cast<TPdfOutlineEntry*>(doc->AddWrapper(std::move(entry)));
}

void TPdfOutlineEntry::SetDest(std::unique_ptr<TPdfDest> d) { dest_ = std::move(d); }

void TPdfOutlineEntry::PutCount() {
    // The sign carries the open state: a count of 3 is written as 3 when open and as -3 when
    // closed.
    Dictionary()->Put("Count", std::make_unique<TPdfNumber>(opened_ ? count_ : -count_));
}

void TPdfOutlineEntry::PutLink(const char* key, const TPdfOutlineEntry* entry) {
    // The target dictionary already belongs to the cross-reference table, so it is passed as a
    // plain pointer and not handed over.
    Dictionary()->Put(key, static_cast<const TPdfObject*>(entry->Dictionary()));
}

void TPdfOutlineEntry::Flush() {
    // Siblings are followed in a loop, not by recursion, so a long list of
    // entries cannot exhaust the stack; children still recurse.
    for (TPdfOutlineEntry* e = this; e; e = e->next_) {
        e->PutCount();
        e->Dictionary()->Put("Title", std::make_unique<TPdfText>(Utf8ToAnsi(e->title_)));
        if (e->dest_) e->Dictionary()->Put("Dest", e->dest_->WriteDest());
        if (e->first_) {
            e->PutLink("First", e->first_);
            // One call on the first child covers all the children, since Flush follows next_
            // itself; the recursion is only as deep as the nesting.
            e->first_->Flush();
        }
        if (e->last_) e->PutLink("Last", e->last_);
        if (e->prev_) e->PutLink("Prev", e->prev_);
        if (e->next_) e->PutLink("Next", e->next_);
    }
}

// The root has no parent, and it starts open so that its count is written without a minus sign.
TPdfOutlineRoot::TPdfOutlineRoot(TPdfDoc* doc) : TPdfOutlineEntry(nullptr, doc) {
    SetOpened(true);
    SetCount(0);
}

TPdfOutlineRoot* TPdfOutlineRoot::CreateRoot(TPdfDoc* doc) {
    std::unique_ptr<TPdfOutlineRoot> root(new TPdfOutlineRoot(doc));
    auto* d = doc->Xref()->Add(std::make_unique<TPdfDictionary>(doc->Xref()));
    root->AttachDictionary(d);
    d->Put("Type", std::make_unique<TPdfName>("Outlines"));
    return static_cast<TPdfOutlineRoot*>(doc->AddWrapper(std::move(root)));
}

// The root has no title, destination or siblings to write, so it puts only its count and its links
// to the top level.
void TPdfOutlineRoot::Flush() {
    PutCount();
    if (First()) {
        PutLink("First", First());
        First()->Flush();
    }
    if (Last()) PutLink("Last", Last());
}
