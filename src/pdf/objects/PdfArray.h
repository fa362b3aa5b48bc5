#pragma once
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "pdf/objects/PdfObject.h"

class TPdfObjectMgr;

// An ordered list of objects. It owns the direct objects put into it and the
// placeholders it makes for indirect ones.
class TPdfArray : public TPdfObject {
public:
    explicit TPdfArray(TPdfObjectMgr* manager = nullptr) : manager_(manager) {}
    static std::unique_ptr<TPdfArray> CreateFromIntegers(TPdfObjectMgr* manager,
                                                         std::initializer_list<int32_t> integers);
    static std::unique_ptr<TPdfArray> CreateFromIntegers(TPdfObjectMgr* manager,
                                                         const std::vector<int32_t>& integers);

    // A direct object becomes an item owned by the array; a placeholder is kept.
    TPdfObject* Append(std::unique_ptr<TPdfObject> object);
    template <typename T>
    T* AppendNew(std::unique_ptr<T> object) {
        T* raw = object.get();
        Append(std::unique_ptr<TPdfObject>(std::move(object)));
        return raw;
    }
    // An indirect object is appended as a new reference; an object that is
    // already an item changes nothing.
    void Append(const TPdfObject* object);

    // The item, a placeholder resolved through the manager (none without one).
    TPdfObject* Item(int index) const;
    // The item as stored (placeholders unresolved).
    TPdfObject* RawItem(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }
    TPdfObject* FindNameItem(std::string_view text) const;
    bool DeleteNameItem(std::string_view text);

    TPdfObjectMgr* ObjectMgr() const { return manager_; }
    void WriteValue(TStream& stream) const override;

private:
    std::vector<std::unique_ptr<TPdfObject>> items_;
    TPdfObjectMgr* manager_;
};
