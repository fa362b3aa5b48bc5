/*
 * Fills a dictionary from tables of keys and values, with one Put per row in table order and a new
 * name or number object for each row.
 */
#include "pdf/document/PdfDictionaryWrapper.h"

#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"

void TPdfDictionaryWrapper::PutNameTable(TPdfDictionary& dictionary, std::span<const TPDF_STR_TBL> rows) {
    for (const auto& row : rows) dictionary.Put(row.Key, std::make_unique<TPdfName>(row.Value));
}

void TPdfDictionaryWrapper::PutNumberTable(TPdfDictionary& dictionary, std::span<const TPDF_INT_TBL> rows) {
    for (const auto& row : rows) dictionary.Put(row.Key, std::make_unique<TPdfNumber>(row.Value));
}
