#pragma once
#include <string>
#include <string_view>

#include "pdf/document/PdfDictionaryWrapper.h"
#include "pdf/objects/PdfDateTime.h"

class TPdfDictionary;

// UTF-8 text as a PDF hexadecimal string of UTF-16BE with its byte-order
// mark: "<FEFF...>".
std::string Utf16HexString(std::string_view utf8);
// Puts UTF-8 text under key: in the file's code page (Windows-1252) when it
// holds every character, else as UTF-16BE.
void PutInfoText(TPdfDictionary* d, const char* key, std::string_view utf8);

// The document information dictionary. Texts are given in UTF-8 and stored
// in the file's code page, or as UTF-16BE when it cannot hold them.
class TPdfInfo : public TPdfDictionaryWrapper {
public:
    void SetAuthor(std::string_view text);
    void SetCreator(std::string_view text);
    void SetTitle(std::string_view text);
    void SetSubject(std::string_view text);
    void SetKeywords(std::string_view text);
    void SetCreationDate(const TPdfDateTime& date);
    void SetModDate(const TPdfDateTime& date);
    // Written after the dates from then on: "+01'00'", "Z", or nothing.
    void SetZone(std::string zone) { zone_ = std::move(zone); }

private:
    std::string zone_;
};
