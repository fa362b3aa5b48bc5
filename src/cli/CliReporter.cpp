/*
 * Writes messages to a stream shared by several threads, escaping what a terminal should not
 * receive. shown_ records whether an unfinished progress line is on screen, so that the next
 * message erases it first. The mutex covers both that flag and the writing, which keeps messages
 * from mixing.
 */
#include "cli/CliReporter.h"

#include <ostream>

namespace {
// Back to the first column, then erase to the end of the line.
constexpr const char* kClearLine = "\r\x1b[K";

// The length of the UTF-8 sequence at s[i] that is a printable character,
// or 0 when the byte there is to be escaped.
size_t PrintableSequence(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x80) return 1;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // The length is checked before any continuation byte is read, so a sequence cut off at the end
    // stays within s.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    // No C1 control, overlong form, surrogate or code point past U+10FFFF.
    if (c == 0xC2 && b(i + 1) < 0xA0) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;
    return n;
}
}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (const size_t n = PrintableSequence(text, i)) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        static constexpr char kHex[] = "0123456789abcdef";
        // Only one byte is consumed, and the next is judged afresh: a lone E2 82 comes out as
        // \xe2\x82.
        const auto c = static_cast<unsigned char>(text[i++]);
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

void TCliReporter::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (shown_) err_ << kClearLine;
    shown_ = false;
    err_ << Printable(text) << "\n" << std::flush;
}

void TCliReporter::Progress(const std::string& text) {
    // progress_ is set only by the constructor, so it can be read without the lock.
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    err_ << kClearLine << Printable(text) << std::flush;
    shown_ = true;
}

void TCliReporter::KeepProgress(const std::string& text) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    err_ << kClearLine << Printable(text) << "\n" << std::flush;
    // The newline has ended this line, so the next message must not clear it.
    shown_ = false;
}

void TCliReporter::Done() {
    std::lock_guard lock(mutex_);
    if (shown_) err_ << kClearLine << std::flush;
    shown_ = false;
}
