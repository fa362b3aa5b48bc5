#pragma once
#include <string_view>

#include "pdf/document/PdfDictionaryWrapper.h"
#include "pdf/objects/PdfDateTime.h"

// The document information dictionary. Texts are given in UTF-8 and stored
// in the file's code page.
class TPdfInfo : public TPdfDictionaryWrapper {
public:
    void SetAuthor(std::string_view text);
    void SetCreator(std::string_view text);
    void SetTitle(std::string_view text);
    void SetSubject(std::string_view text);
    void SetKeywords(std::string_view text);
    void SetCreationDate(const TPdfDateTime& date);
    void SetModDate(const TPdfDateTime& date);
};
