/*
 * Helpers for a batch run that read the list of pictures, compare file times and format text.
 * ReadPictureList gathers the whole input before splitting it, so a read error yields an exception
 * and not a partial list. JsonLine builds on JsonString, which walks its text one UTF-8 sequence
 * at a time, and ProgressText joins grouped counts with a rate and a remaining time. The functions
 * share no state, so they need no order of calls.
 */
#include "cli/BatchRun.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/CliOptions.h"

std::vector<std::string> ReadPictureList(const std::string& list, bool nulSeparated) {
    const bool fromStdin = list == "-";
    int fd = fromStdin ? STDIN_FILENO : ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ECliUsage("cannot read the list " + list);
    std::string text;
    char chunk[65536];
    bool failed = false;
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that arrives before any data makes read fail with EINTR; that is no error of
        // the list, so the read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    if (!fromStdin) ::close(fd);
    if (failed) throw ECliUsage("cannot read the list " + list);
    std::vector<std::string> paths;
    const char end = nulSeparated ? '\0' : '\n';
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find(end, start);
        if (stop == std::string::npos) stop = text.size();
        // With newlines, "a\n\nb" gives "a" and "b": the empty item is skipped, and the last one
        // counts even without a separator after it.
        if (stop > start) paths.emplace_back(text, start, stop - start);
        start = stop + 1;
    }
    return paths;
}

bool OutputIsUpToDate(const std::string& picture, const std::string& output) {
    struct stat in{}, out{};
    if (::stat(picture.c_str(), &in) != 0 || ::stat(output.c_str(), &out) != 0) return false;
    if (!S_ISREG(out.st_mode)) return false;
    // Whole seconds decide first, and nanoseconds only when they are equal. Two identical times
    // give false, so such a picture is exported again.
    if (out.st_mtim.tv_sec != in.st_mtim.tv_sec) return out.st_mtim.tv_sec > in.st_mtim.tv_sec;
    return out.st_mtim.tv_nsec > in.st_mtim.tv_nsec;
}

namespace {
// The length of the UTF-8 sequence at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t Utf8Length(std::string_view s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    size_t n;
    unsigned long cp;
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither
    // range is accepted as a lead byte.
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((at(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (at(i + k) & 0x3F);
    }
    // Catches what the lead byte alone lets through: E0 80 80 decodes to 0, below the 0x800 a
    // three-byte form must reach, and ED A0 80 decodes to the surrogate D800.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void AppendHex4(std::string& r, unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", v);
    r += buf;
}

const char* StatusName(TPictureOutcome::TStatus s) {
    switch (s) {
        case TPictureOutcome::TStatus::Ok: return "ok";
        case TPictureOutcome::TStatus::Skipped: return "skipped";
        case TPictureOutcome::TStatus::Error: return "error";
    }
    return "error";
}
}  // namespace

std::string JsonString(std::string_view s) {
    std::string r = "\"";
    r.reserve(s.size() + 2);
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = Utf8Length(s, i);
        if (n == 0) {
            AppendHex4(r, 0xDC00u + c);
            ++i;
            continue;
        }
        if (n > 1) {
            r.append(s.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\b': r += "\\b"; break;
            case '\f': r += "\\f"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                // JSON requires escapes below 0x20 only; DEL is escaped as well so that no ASCII
                // control byte reaches the log raw.
                if (c < 0x20 || c == 0x7F)
                    AppendHex4(r, c);
                else
                    r += static_cast<char>(c);
        }
        ++i;
    }
    return r + "\"";
}

std::string JsonLine(const TPictureOutcome& o) {
    auto number = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("null"); };
    char ms[32];
    // NaN and infinity have no JSON form, so they are written as 0.0, as is a negative time.
    std::snprintf(ms, sizeof ms, "%.1f", std::isfinite(o.Ms) && o.Ms > 0 ? o.Ms : 0.0);
    std::string r = "{\"input\":" + JsonString(o.Input) + ",\"output\":" + JsonString(o.Output) + ",\"status\":\"" +
                    StatusName(o.Status) + "\",\"message\":" + JsonString(o.Message) + ",\"width\":" + number(o.Width) +
                    ",\"height\":" + number(o.Height) + ",\"kind\":" +
                    (o.Kind.empty() ? std::string("null") : JsonString(o.Kind)) + ",\"ms\":" + ms + "}\n";
    return r;
}

std::string GroupedThousands(size_t n) {
    std::string digits = std::to_string(n), r;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever a multiple of three digits remains: for 10000, at i = 2 with
        // three left, giving "10 000".
        if (i > 0 && (digits.size() - i) % 3 == 0) r += ' ';
        r += digits[i];
    }
    return r;
}

namespace {
std::string Remaining(double seconds) {
    // Rounding comes before the unit is chosen, so 59.6 seconds reads "1 min 0 s" and never "60
    // s".
    long s = std::lround(std::max(0.0, seconds));
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    long m = s / 60;
    return std::to_string(m / 60) + " h " + (m % 60 < 10 ? "0" : "") + std::to_string(m % 60) + " min";
}

std::string Rate(double perSecond) {
    char buf[32];
    if (perSecond >= 10) {
        std::snprintf(buf, sizeof buf, "%.0f", perSecond);
    } else {
        std::snprintf(buf, sizeof buf, "%.1f", perSecond);
        for (char* p = buf; *p; ++p)
            if (*p == '.') *p = ',';  // the French decimal mark
    }
    return buf;
}
}  // namespace

std::string ProgressText(size_t done, size_t total, size_t worked, double seconds) {
    std::string line = GroupedThousands(done) + " / " + GroupedThousands(total);
    // Without work or elapsed time there is no rate to divide by; the negated test also turns away
    // a NaN.
    if (worked == 0 || !(seconds > 0)) return line;
    // With 412 of 10 000 done, 380 of them worked on in 10 seconds, the rate is 38 and the 9588
    // left take about 252 seconds, shown as 4 min 12 s.
    double rate = static_cast<double>(worked) / seconds;
    line += " · " + Rate(rate) + " images/s";
    if (done < total) line += " · reste " + Remaining(static_cast<double>(total - done) / rate);
    return line;
}
