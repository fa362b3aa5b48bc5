#pragma once
#include <span>

#include "pdf/document/PdfIntTbl.h"
#include "pdf/document/PdfStrTbl.h"

class TPdfDictionary;

// Named, typed operations over one dictionary of the document. The
// dictionary is an indirect object owned by the cross-reference table.
class TPdfDictionaryWrapper {
public:
    virtual ~TPdfDictionaryWrapper() = default;
    TPdfDictionaryWrapper() = default;
    TPdfDictionaryWrapper(const TPdfDictionaryWrapper&) = delete;
    TPdfDictionaryWrapper& operator=(const TPdfDictionaryWrapper&) = delete;

    virtual void AttachDictionary(TPdfDictionary* dictionary) { dictionary_ = dictionary; }
    TPdfDictionary* Dictionary() const { return dictionary_; }

    static void PutNameTable(TPdfDictionary& dictionary, std::span<const TPDF_STR_TBL> rows);
    static void PutNumberTable(TPdfDictionary& dictionary, std::span<const TPDF_INT_TBL> rows);

private:
    TPdfDictionary* dictionary_ = nullptr;
};
