#include "pdf/document/PdfInfo.h"

#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfUtils.h"

namespace {
void PutText(TPdfDictionary* d, const char* key, std::string value) {
    d->Put(key, std::make_unique<TPdfText>(std::move(value)));
}
}  // namespace

void TPdfInfo::SetAuthor(std::string_view text) { PutText(Dictionary(), "Author", Utf8ToAnsi(text)); }
void TPdfInfo::SetCreator(std::string_view text) { PutText(Dictionary(), "Creator", Utf8ToAnsi(text)); }
void TPdfInfo::SetTitle(std::string_view text) { PutText(Dictionary(), "Title", Utf8ToAnsi(text)); }
void TPdfInfo::SetSubject(std::string_view text) { PutText(Dictionary(), "Subject", Utf8ToAnsi(text)); }
void TPdfInfo::SetKeywords(std::string_view text) { PutText(Dictionary(), "Keywords", Utf8ToAnsi(text)); }
void TPdfInfo::SetCreationDate(const TPdfDateTime& date) { PutText(Dictionary(), "CreationDate", FormatPdfDate(date)); }
void TPdfInfo::SetModDate(const TPdfDateTime& date) { PutText(Dictionary(), "ModDate", FormatPdfDate(date)); }
