#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a batch spread over many processes or machines needs of one export
// run: its share of the pictures read from a list, whether an output is
// already done, one JSON line per picture for the scheduler's log, and the
// progress line a person watching a terminal reads.

// The picture paths of a list file ("-" for standard input): one a line
// (empty lines are skipped), or separated by NUL bytes with nulSeparated.
// Throws ECliUsage when the list cannot be read.
std::vector<std::string> ReadPictureList(const std::string& list, bool nulSeparated);

// Whether output exists and was modified after picture, so that a batch run
// again leaves it alone. False when either cannot be looked at.
bool OutputIsUpToDate(const std::string& picture, const std::string& output);

// The outcome of one picture, as its JSON line tells it.
struct TPictureOutcome {
    enum class TStatus { Ok, Skipped, Error };
    std::string Input, Output;
    TStatus Status = TStatus::Ok;
    std::string Message;               // the error, why it was re-encoded, or why it was skipped
    std::optional<int> Width, Height;  // the picture as shown, when it was read
    std::string Kind;                  // the reader that took it, when it was read
    double Ms = 0;                     // the time spent on it
};

// s as a JSON string, quotes included: quote, backslash and every control
// byte escaped; a byte that is not part of valid UTF-8 becomes \udcXX (XX the
// byte), as Python's "surrogateescape" reads it back into the same name.
std::string JsonString(std::string_view s);

// One line of JSON, newline included:
// {"input":…,"output":…,"status":"ok","message":…,"width":…,"height":…,"kind":…,"ms":…}
std::string JsonLine(const TPictureOutcome& o);

// n with its thousands apart: "10 000".
std::string GroupedThousands(size_t n);

// The progress line: "412 / 10 000 · 38 images/s · reste 4 min 12 s" once
// a picture has been worked on (skipped ones cost nothing and do not count
// in the rate), else "412 / 10 000".
std::string ProgressText(size_t done, size_t total, size_t worked, double seconds);
