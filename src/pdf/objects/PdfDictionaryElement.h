#pragma once
#include <memory>

#include "pdf/objects/PdfName.h"

// One entry of a dictionary; owns its key and its value. A hidden element
// is found and replaced like any other but never written.
class TPdfDictionaryElement {
public:
    TPdfDictionaryElement(std::string key, std::unique_ptr<TPdfObject> value, bool hidden);

    const TPdfName& Key() const { return *key_; }
    TPdfObject* Value() const { return value_.get(); }
    bool Hidden() const { return hidden_; }

private:
    std::unique_ptr<TPdfName> key_;
    std::unique_ptr<TPdfObject> value_;
    bool hidden_;
};
