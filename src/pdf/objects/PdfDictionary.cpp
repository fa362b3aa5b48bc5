/*
 * Stores a PDF dictionary as a list of owned key and value elements and writes it between << and
 * >>. The put methods all go through PutElement, which drops an element with the same key before
 * it appends, so a key occurs at most once. An indirect object is not owned here: ValueFor makes a
 * numbered placeholder for it, and Lookup follows that number through the manager to the object
 * itself. Searches run from the front, so their cost grows with the number of elements.
 */
#include "pdf/objects/PdfDictionary.h"

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfObjectMgr.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfVirtualObject.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

// A null value is refused here, which lets Lookup and WriteValue use an element's value without
// testing it.
TPdfDictionaryElement::TPdfDictionaryElement(std::string key, std::unique_ptr<TPdfObject> value, bool hidden)
    : key_(std::make_unique<TPdfName>(std::move(key))), value_(std::move(value)), hidden_(hidden) {
    if (!value_) throw EPdfInvalidValue(pdfmsg::WrongObject);
}

std::unique_ptr<TPdfObject> TPdfDictionary::ValueFor(const TPdfObject* object) {
    // A direct object has no number to refer to. Object 7 gives a placeholder that is written as
    // "7 0 R".
    if (!object || object->Kind() == okDirect) throw EPdfInvalidValue(pdfmsg::WrongObject);
    return TPdfVirtualObject::CreateVirtual(object->Number());
}

void TPdfDictionary::PutElement(std::string_view key, std::unique_ptr<TPdfObject> value, bool hidden) {
    // Built before the old element goes, so a refused value leaves the dictionary as it was.
    auto element = std::make_unique<TPdfDictionaryElement>(std::string(key), std::move(value), hidden);
    // Destroys the old element and the value it owns, so a pointer handed out earlier for this key
    // dangles. Behind a placeholder, the numbered object itself is not touched.
    Remove(key);
    elements_.push_back(std::move(element));
}

TPdfObject* TPdfDictionary::Put(std::string_view key, std::unique_ptr<TPdfObject> object) {
    // An indirect object already has an owner and must come through the pointer overload. Null
    // passes this test and is refused by the element's constructor.
    if (object && object->Kind() == okIndirect) throw EPdfInvalidValue(pdfmsg::WrongObject);
    TPdfObject* raw = object.get();
    PutElement(key, std::move(object), false);
    return raw;
}

void TPdfDictionary::Put(std::string_view key, const TPdfObject* indirect) {
    PutElement(key, ValueFor(indirect), false);
}

TPdfObject* TPdfDictionary::PutHidden(std::string_view key, std::unique_ptr<TPdfObject> object) {
    if (object && object->Kind() == okIndirect) throw EPdfInvalidValue(pdfmsg::WrongObject);
    TPdfObject* raw = object.get();
    PutElement(key, std::move(object), true);
    return raw;
}

void TPdfDictionary::PutHidden(std::string_view key, const TPdfObject* indirect) {
    PutElement(key, ValueFor(indirect), true);
}

void TPdfDictionary::Remove(std::string_view key) {
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
        if ((*it)->Key().Value() == key) {
            elements_.erase(it);
            return;
        }
    }
}

TPdfObject* TPdfDictionary::Lookup(std::string_view key) const {
    for (const auto& e : elements_) {
        if (e->Key().Value() != key) continue;
        TPdfObject* v = e->Value();
        // The placeholder itself is not returned, so the typed lookups below test the kind of the
        // real object.
        if (v->Kind() == okVirtual) return manager_ ? manager_->ObjectAt(v->Number()) : nullptr;
        return v;
    }
    return nullptr;
}

// The cast turns null into null, so a missing key and a value of another kind give the same
// result.
TPdfNumber* TPdfDictionary::LookupNumber(std::string_view key) const { return dynamic_cast<TPdfNumber*>(Lookup(key)); }
TPdfReal* TPdfDictionary::LookupReal(std::string_view key) const { return dynamic_cast<TPdfReal*>(Lookup(key)); }
TPdfName* TPdfDictionary::LookupName(std::string_view key) const { return dynamic_cast<TPdfName*>(Lookup(key)); }
TPdfDictionary* TPdfDictionary::LookupDictionary(std::string_view key) const {
    return dynamic_cast<TPdfDictionary*>(Lookup(key));
}
TPdfArray* TPdfDictionary::LookupArray(std::string_view key) const { return dynamic_cast<TPdfArray*>(Lookup(key)); }

const TPdfDictionaryElement& TPdfDictionary::Element(int index) const {
    if (index < 0 || index >= ElementCount())
        throw EPdfInvalidValue(FormatMessage(pdfmsg::IndexOutOfBounds, index));
    return *elements_[static_cast<size_t>(index)];
}

void TPdfDictionary::WriteValue(TStream& stream) const {
    stream.WriteString("<<\r\n");
    for (const auto& e : elements_) {
        if (e->Hidden()) continue;
        e->Key().WriteTo(stream);
        stream.WriteString(" ");
        // WriteTo rather than WriteValue, so that a placeholder comes out as a reference.
        e->Value()->WriteTo(stream);
        stream.WriteString("\r\n");
    }
    stream.WriteString(">>");
}
