/*
 * Fills the document information dictionary from UTF-8 input. The text setters go through
 * PutInfoText, which picks between a code page string and UTF-16 hexadecimal; the latter is built
 * by Utf16HexString from the code points that CodePoints decodes. Dates skip that choice and are
 * stored as formatted text followed by the current zone_. The setters write straight into
 * Dictionary(), so one has to be attached first.
 */
#include "pdf/document/PdfInfo.h"

#include <cstdio>

#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfUtils.h"

namespace {
// The code points of UTF-8 text; a malformed byte becomes U+FFFD.
std::u32string CodePoints(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length; a stray continuation byte (10xxxxxx) or 0xF8
        // and above gives 0, which marks it malformed.
        int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
        char32_t cp = len == 1 ? b0 : len == 2 ? b0 & 0x1Fu : len == 3 ? b0 & 0x0Fu : b0 & 0x07u;
        bool ok = len > 0 && i + static_cast<size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            ok = (b & 0xC0) == 0x80;
            // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
            // as 0x20AC.
            cp = cp << 6 | (b & 0x3Fu);
        }
        // Well-formed bits can still be invalid: overlong forms such as C0 80, values above
        // U+10FFFF, and surrogates, which UTF-8 may not carry.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        out += ok ? cp : U'\uFFFD';
        // After a bad sequence only one byte is skipped, so a valid character right behind it is
        // still decoded.
        i += ok ? static_cast<size_t>(len) : 1;
    }
    return out;
}
}  // namespace

std::string Utf16HexString(std::string_view utf8) {
    std::string hex = "<FEFF";
    char buf[8];
    auto unit = [&](unsigned u) {
        std::snprintf(buf, sizeof buf, "%04X", u & 0xFFFF);
        hex += buf;
    };
    for (char32_t cp : CodePoints(utf8)) {
        // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
        // and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return hex + ">";
}

void PutInfoText(TPdfDictionary* d, const char* key, std::string_view utf8) {
    std::string ansi = Utf8ToAnsi(utf8);
    // The round trip is the test for a lossless conversion: a character the code page lacks does
    // not come back the same.
    if (AnsiToUtf8(ansi) == utf8) {
        d->Put(key, std::make_unique<TPdfText>(std::move(ansi)));
        return;
    }
    // Readers take a string that starts with the byte-order mark as UTF-16BE.
    auto hex = std::make_unique<TPdfBinary>();
    hex->Data().WriteString(Utf16HexString(utf8));
    d->Put(key, std::move(hex));
}

namespace {
void PutText(TPdfDictionary* d, const char* key, std::string value) {
    d->Put(key, std::make_unique<TPdfText>(std::move(value)));
}
}  // namespace

void TPdfInfo::SetAuthor(std::string_view text) { PutInfoText(Dictionary(), "Author", text); }
void TPdfInfo::SetCreator(std::string_view text) { PutInfoText(Dictionary(), "Creator", text); }
void TPdfInfo::SetTitle(std::string_view text) { PutInfoText(Dictionary(), "Title", text); }
void TPdfInfo::SetSubject(std::string_view text) { PutInfoText(Dictionary(), "Subject", text); }
void TPdfInfo::SetKeywords(std::string_view text) { PutInfoText(Dictionary(), "Keywords", text); }
// The zone is read at this moment, so SetZone has to come before the date setters; dates already
// stored keep their old ending.
void TPdfInfo::SetCreationDate(const TPdfDateTime& date) {
    PutText(Dictionary(), "CreationDate", FormatPdfDate(date) + zone_);
}
void TPdfInfo::SetModDate(const TPdfDateTime& date) { PutText(Dictionary(), "ModDate", FormatPdfDate(date) + zone_); }
