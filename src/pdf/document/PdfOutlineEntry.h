#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/document/PdfDest.h"
#include "pdf/document/PdfDictionaryWrapper.h"

class TPdfDoc;

// One bookmark. Entries are owned by their document; linking them into the
// tree (Parent, siblings, children, Count) is up to their maker.
class TPdfOutlineEntry : public TPdfDictionaryWrapper {
public:
    // Makes, registers and hands to parent's document a new entry, not linked.
    static TPdfOutlineEntry* CreateEntry(TPdfOutlineEntry* parent);
    ~TPdfOutlineEntry() override;

    // Writes the keys of this entry, its children and its later siblings.
    virtual void Flush();

    TPdfOutlineEntry* Parent() const { return parent_; }
    TPdfOutlineEntry* Next() const { return next_; }
    TPdfOutlineEntry* Prev() const { return prev_; }
    TPdfOutlineEntry* First() const { return first_; }
    TPdfOutlineEntry* Last() const { return last_; }
    void SetNext(TPdfOutlineEntry* e) { next_ = e; }
    void SetPrev(TPdfOutlineEntry* e) { prev_ = e; }
    void SetFirst(TPdfOutlineEntry* e) { first_ = e; }
    void SetLast(TPdfOutlineEntry* e) { last_ = e; }
    TPdfDest* Dest() const { return dest_.get(); }
    void SetDest(std::unique_ptr<TPdfDest> d);
    TPdfDoc* Doc() const { return doc_; }
    // UTF-8; stored in the file's code page.
    const std::string& Title() const { return title_; }
    void SetTitle(std::string_view t) { title_ = std::string(t); }
    bool Opened() const { return opened_; }
    void SetOpened(bool o) { opened_ = o; }
    int32_t Count() const { return count_; }
    void SetCount(int32_t c) { count_ = c; }
    // An object of the caller bound to the entry, freed with it.
    const std::shared_ptr<void>& Companion() const { return companion_; }
    void SetCompanion(std::shared_ptr<void> c) { companion_ = std::move(c); }

protected:
    TPdfOutlineEntry(TPdfOutlineEntry* parent, TPdfDoc* doc);
    void PutCount();
    void PutLink(const char* key, const TPdfOutlineEntry* entry);

private:
    TPdfOutlineEntry* parent_;
    TPdfOutlineEntry* next_ = nullptr;
    TPdfOutlineEntry* prev_ = nullptr;
    TPdfOutlineEntry* first_ = nullptr;
    TPdfOutlineEntry* last_ = nullptr;
    std::unique_ptr<TPdfDest> dest_;
    TPdfDoc* doc_;
    std::string title_;
    bool opened_ = false;
    int32_t count_ = 0;
    std::shared_ptr<void> companion_;
};
