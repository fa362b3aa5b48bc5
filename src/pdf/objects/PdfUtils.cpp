/*
 * Converts texts, names, dates and numbers to the forms a PDF file needs, and texts between UTF-8
 * and Windows-1252. The escape functions return only the body, and the caller adds the delimiters.
 * The functions share no state that changes. Input that cannot be converted gives a substitute, a
 * question mark or a zero, rather than an error.
 */
#include "pdf/objects/PdfUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "platform/core/Cp1252.h"
#include "platform/core/Stream.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// Writes the low eight bits as two digits, keeping a leading zero: 10 becomes 0A.
void AppendHex2(std::string& out, unsigned b) {
    out += kHex[(b >> 4) & 0xF];
    out += kHex[b & 0xF];
}

char AnsiOf(char32_t cp) {
    const int b = Cp1252FromCodePoint(cp);
    return b < 0 ? '?' : static_cast<char>(b);
}

}  // namespace

void WriteText(std::string_view text, TStream& stream) { stream.WriteString(text); }

std::string EscapeText(std::string_view text) {
    static constexpr char kEscaped[8] = {'(', ')', '\\', '\r', '\n', '\t', '\b', '\f'};
    static constexpr char kLetters[8] = {'(', ')', '\\', 'r', 'n', 't', 'b', 'f'};
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The table has no terminating zero, so the search is bounded by its size. The position
        // found also picks the letter from the second table.
        const void* hit = std::memchr(kEscaped, c, sizeof kEscaped);
        if (hit) {
            out += '\\';
            out += kLetters[static_cast<const char*>(hit) - kEscaped];
        } else {
            out += c;
        }
    }
    return out;
}

bool HasMultiByteChar(std::string_view) { return false; }

std::string UnicodeHexText(std::string_view text) {
    std::string out = "FEFF001B";
    // The language code goes in as single bytes, 656E, while the text after it takes four digits a
    // character: A adds 0041.
    for (char c : std::string_view("en")) AppendHex2(out, static_cast<unsigned char>(c));
    out += "001B";
    for (char c : text) {
        const char16_t u = AnsiCharToUtf16(static_cast<unsigned char>(c));
        AppendHex2(out, u >> 8);
        AppendHex2(out, u & 0xFF);
    }
    return out;
}

std::string EscapeName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // The # is escaped too, since it starts an escape itself. A name A B becomes A#20B.
        if (b < 0x21 || b > 0x7E || std::strchr("#%()/<>[]{}", c)) {
            out += '#';
            AppendHex2(out, b);
        } else {
            out += c;
        }
    }
    return out;
}

std::string FormatPdfDate(const TPdfDateTime& t) {
    char buf[40];
    // Each field is padded with zeros, so 5 March 2024, 07:08:09 gives D:20240305070809. The
    // values are not checked here.
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                  t.Second);
    return buf;
}

std::string FormatPdfReal(double v) {
    // PDF has no notation for infinity or NaN. Zero is handled apart because its logarithm is not
    // finite.
    if (!std::isfinite(v)) return "0";
    if (v == 0) return "0";
    // Fixed notation with as few decimals as give back the same value, but no
    // more significant digits than 15. to_chars ignores the user locale.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    // The exponent plus one is the count of digits before the point. For 612.5 the exponent is 2,
    // which leaves 12 decimals; for 0.05 it is -2, which allows 16, as the first of them is a zero
    // that does not count as significant.
    int maxDecimals = 15 - (exponent + 1);
    if (maxDecimals < 0) maxDecimals = 0;
    // Room for the longest cases: 309 digits for the largest double, or about 340 characters for
    // the smallest.
    char buf[400];
    std::string text;
    for (int d = 0; d <= maxDecimals; ++d) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
        text.assign(buf, r.ptr);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        // 612.5 stops at one decimal. When no pass gives the value back, the text with the most
        // decimals remains.
        if (back == v) break;
    }
    // Only digits after a point may be cut, or 100 would become 1. A sum such as
    // 0.30000000000000004 ends the loop as 0.300000000000000 and becomes 0.3 here.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string TypeNameOf(const TPdfDictionary& dictionary) {
    const TPdfName* name = dictionary.LookupName("Type");
    // A missing Type and one that is not a name both give the empty text.
    return name ? name->Value() : std::string();
}

std::string ZeroPad(long long value, int width) {
    std::string s = value < 0 ? "0" : std::to_string(value);
    // A longer number is kept whole: 42 at width 5 gives 00042, but 12345 at width 3 stays 12345.
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

char16_t AnsiCharToUtf16(unsigned char c) { return Cp1252ToUtf16(c); }

std::string Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        // Stays 0 when the byte cannot start a sequence, which makes the test below fail.
        int len = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            len = 1;
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2;
            cp = b0 & 0x1Fu;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3;
            cp = b0 & 0x0Fu;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4;
            cp = b0 & 0x07u;
        }
        // Checked before the loop, so a sequence cut off by the end of the text is not read past
        // it.
        bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
        for (int k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((b & 0xC0) != 0x80) ok = false;
            // Each following byte adds six bits: E2 82 AC goes from 2 to 0x82 to 0x20AC, the euro
            // sign.
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms are malformed too.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000))) ok = false;
        if (!ok) {
            out += '?';
            // Moves on by one byte only, so a valid character right after a broken start is still
            // read. A lone E2 82 gives two question marks.
            ++i;
            continue;
        }
        out += AnsiOf(cp);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (char c : ansi) {
        // A UTF-16 unit is below 0x10000, so three bytes are enough. Byte 0x80 is the euro sign,
        // 0x20AC, and becomes E2 82 AC.
        const char32_t cp = AnsiCharToUtf16(static_cast<unsigned char>(c));
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}
