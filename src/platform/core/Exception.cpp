/*
 * Builds the texts that errors carry: patterns filled with arguments, foreign bytes made
 * printable, and digits grouped. The stream errors that name a file put its path through
 * FormatMessage, whose single-argument forms hand over to the list form.
 */
#include "platform/core/Exception.h"

#include "platform/core/Messages.h"

EReadError::EReadError() : EStreamError(msg::ReadError) {}
EWriteError::EWriteError() : EStreamError(msg::WriteError) {}
EFOpenError::EFOpenError(const std::string& path) : EStreamError(FormatMessage(msg::FOpenError, path)) {}
EFCreateError::EFCreateError(const std::string& path)
    : EStreamError(FormatMessage(msg::FCreateError, path)) {}

ENotRegularFile::ENotRegularFile(const std::string& path, bool output)
    : EStreamError(FormatMessage(output ? msg::NotRegularOutput : msg::NotRegularInput, path)) {}

std::string FormatMessage(std::string_view fmt, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(fmt.size() + 32);
    auto next = args.begin();
    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        // %s and %d are treated alike, each taking the next argument as text. Once the arguments
        // run out, or before another letter, the % is copied as it stands.
        if (c == '%' && i + 1 < fmt.size()) {
            char k = fmt[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((k == 's' || k == 'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string FormatMessage(std::string_view fmt, std::string_view arg) { return FormatMessage(fmt, {arg}); }

std::string FormatMessage(std::string_view fmt, long long arg) {
    std::string s = std::to_string(arg);
    // The list holds only a view, so s has to live until the call returns.
    return FormatMessage(fmt, {std::string_view(s)});
}

std::string PrintableText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The length of a well-formed UTF-8 sequence starting here (0: none).
        size_t n = c >= 0x20 && c < 0x7F ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // A missing or wrong continuation byte sets n to 0, which also ends the loop.
        for (size_t k = 1; k < n; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 0;
        // Control bytes land here too, so a line feed becomes "#10". Only one byte is consumed: C3
        // 41 gives "#195" and then "A".
        if (n == 0) {
            out += '#';
            out += std::to_string(c);
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string GroupedNumber(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where the digits still to come are a multiple of 3: 1234567 gives "1 234
        // 567".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}
