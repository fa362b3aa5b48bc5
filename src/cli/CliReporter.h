#pragma once
#include <iosfwd>
#include <mutex>
#include <string>
#include <string_view>

// The text as a terminal may show it: control bytes (C0, DEL, and the C1
// controls' UTF-8 forms) and bytes that are not UTF-8 become \xNN, so that a
// file name holding an escape sequence or a newline cannot act on the
// terminal or forge a line. Every name and message the command line prints
// goes through it.
std::string Printable(std::string_view text);

// Where the command line's messages go: whole lines to err, and on a
// terminal one progress line that the next message overwrites. Any thread
// may report.
class TCliReporter {
public:
    TCliReporter(std::ostream& err, bool progress) : err_(err), progress_(progress) {}

    bool ShowsProgress() const { return progress_; }
    // A line that stays. Each text is printed as Printable makes it.
    void Line(const std::string& text);
    // The progress line, replacing the previous one (nothing off a terminal).
    void Progress(const std::string& text);
    // The progress line made to stay, for what a person should still see.
    void KeepProgress(const std::string& text);
    // Clears the progress line at the end.
    void Done();

private:
    std::mutex mutex_;
    std::ostream& err_;
    bool progress_;
    bool shown_ = false;
};
