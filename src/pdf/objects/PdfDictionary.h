#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/objects/PdfDictionaryElement.h"
#include "pdf/objects/PdfObject.h"

class TPdfObjectMgr;
class TPdfNumber;
class TPdfReal;
class TPdfName;
class TPdfArray;

// Keys are kept in insertion order; putting a key again moves it to the end.
class TPdfDictionary : public TPdfObject {
public:
    explicit TPdfDictionary(TPdfObjectMgr* manager = nullptr) : manager_(manager) {}

    // A direct object is owned by the dictionary; an indirect one is put as a
    // reference (the pointer overload). Returns the object put.
    TPdfObject* Put(std::string_view key, std::unique_ptr<TPdfObject> object);
    void Put(std::string_view key, const TPdfObject* indirect);
    TPdfObject* PutHidden(std::string_view key, std::unique_ptr<TPdfObject> object);
    void PutHidden(std::string_view key, const TPdfObject* indirect);
    template <typename T>
    T* PutNew(std::string_view key, std::unique_ptr<T> object) {
        T* raw = object.get();
        Put(key, std::unique_ptr<TPdfObject>(std::move(object)));
        return raw;
    }
    void Remove(std::string_view key);

    // The value (hidden elements included), a placeholder resolved through
    // the manager; none without a manager or without the key.
    TPdfObject* Lookup(std::string_view key) const;
    TPdfNumber* LookupNumber(std::string_view key) const;
    TPdfReal* LookupReal(std::string_view key) const;
    TPdfName* LookupName(std::string_view key) const;
    TPdfDictionary* LookupDictionary(std::string_view key) const;
    TPdfArray* LookupArray(std::string_view key) const;

    int ElementCount() const { return static_cast<int>(elements_.size()); }
    const TPdfDictionaryElement& Element(int index) const;

    TPdfObjectMgr* ObjectMgr() const { return manager_; }
    void WriteValue(TStream& stream) const override;

private:
    void PutElement(std::string_view key, std::unique_ptr<TPdfObject> value, bool hidden);
    static std::unique_ptr<TPdfObject> ValueFor(const TPdfObject* object);

    std::vector<std::unique_ptr<TPdfDictionaryElement>> elements_;
    TPdfObjectMgr* manager_;
};
