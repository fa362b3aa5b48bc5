/*
 * Implements a PDF array that owns all its items: direct objects as they are, and indirect ones
 * through a placeholder that holds just their number. Item follows a placeholder to the real
 * object through the manager, while searching and writing work on the items as stored.
 */
#include "pdf/objects/PdfArray.h"

#include <algorithm>

#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfObjectMgr.h"
#include "pdf/objects/PdfVirtualObject.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

std::unique_ptr<TPdfArray> TPdfArray::CreateFromIntegers(TPdfObjectMgr* manager,
                                                         std::initializer_list<int32_t> integers) {
    return CreateFromIntegers(manager, std::vector<int32_t>(integers));
}

std::unique_ptr<TPdfArray> TPdfArray::CreateFromIntegers(TPdfObjectMgr* manager,
                                                         const std::vector<int32_t>& integers) {
    auto a = std::make_unique<TPdfArray>(manager);
    a->items_.reserve(integers.size());
    for (int32_t v : integers) a->Append(std::make_unique<TPdfNumber>(v));
    return a;
}

TPdfObject* TPdfArray::Append(std::unique_ptr<TPdfObject> object) {
    // An indirect object belongs to the cross-reference table; owning it here too
    // would free it twice.
    if (!object || object->Kind() == okIndirect) throw EPdfInvalidValue(pdfmsg::WrongObject);
    items_.push_back(std::move(object));
    return items_.back().get();
}

// The two overloads differ in ownership: this one takes nothing over, so it accepts a direct
// object only if it is already an item.
void TPdfArray::Append(const TPdfObject* object) {
    if (!object) throw EPdfInvalidValue(pdfmsg::WrongObject);
    // Compares addresses, and an indirect object is stored as a separate placeholder; appending it
    // twice therefore gives two references.
    for (const auto& item : items_)
        if (item.get() == object) return;
    if (object->Kind() == okDirect) throw EPdfInvalidValue(pdfmsg::WrongObject);
    // Only the number is kept, so the object must have its final number by now.
    items_.push_back(TPdfVirtualObject::CreateVirtual(object->Number()));
}

TPdfObject* TPdfArray::RawItem(int index) const {
    if (index < 0 || index >= Count()) throw EPdfInvalidValue(FormatMessage(pdfmsg::IndexOutOfBounds, index));
    return items_[static_cast<size_t>(index)].get();
}

TPdfObject* TPdfArray::Item(int index) const {
    TPdfObject* item = RawItem(index);
    // Without a manager a placeholder cannot be resolved and the result is null, so callers must
    // be ready for that.
    if (item->Kind() == okVirtual) return manager_ ? manager_->ObjectAt(item->Number()) : nullptr;
    return item;
}

TPdfObject* TPdfArray::FindNameItem(std::string_view text) const {
    for (const auto& item : items_) {
        // Looks at the stored item, so a name reached through a reference is not found.
        auto* name = dynamic_cast<TPdfName*>(item.get());
        if (name && name->Value() == text) return name;
    }
    return nullptr;
}

bool TPdfArray::DeleteNameItem(std::string_view text) {
    TPdfObject* found = FindNameItem(text);
    if (!found) return false;
    // Items are all owned (direct objects or placeholders), so removing destroys.
    items_.erase(std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == found; }));
    return true;
}

void TPdfArray::WriteValue(TStream& stream) const {
    stream.WriteString("[");
    for (const auto& item : items_) {
        item->WriteTo(stream);
        // The space also follows the last item, which does no harm in PDF syntax; an empty array
        // is written as "[]".
        stream.WriteString(" ");
    }
    stream.WriteString("]");
}
