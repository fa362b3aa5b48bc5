/*
 * Builds the French texts of the status line and the window title as plain strings, without
 * touching a widget. StatusText collects the items that apply in a list and joins them, with
 * FrenchInteger, FrenchPercent and FrenchFileSize for the numbers. The percent and size forms
 * share OneDecimal for their rounding. Nothing is kept between calls.
 */
#include "app/StatusLine.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {
const char* const kThin = "\u202F";   // narrow no-break space
const char* const kDot = " \u00B7 ";  // middle dot between the items
const char* const kTimes = "\u00A0\u00D7\u00A0";

// A positive value with one decimal, comma-separated ("3,2"); whole values
// of ten and more without one.
std::string OneDecimal(double v) {
    if (v >= 10) return FrenchInteger(static_cast<int64_t>(std::lround(v)));
    // Rounding to tenths first lets a carry come out right: 9.97 gives 100 tenths and so "10",
    // while 3.24 gives 32 and so "3,2".
    const long tenths = std::lround(v * 10);
    if (tenths % 10 == 0) return FrenchInteger(tenths / 10);
    return FrenchInteger(tenths / 10) + "," + std::to_string(tenths % 10);
}
}  // namespace

std::string FrenchInteger(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    const size_t len = digits.size();
    for (size_t i = 0; i < len; ++i) {
        // The digits still to write decide where a separator goes: for 6000 only i = 1 leaves
        // three.
        if (i > 0 && (len - i) % 3 == 0) out += kThin;
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

std::string FrenchFileSize(int64_t bytes) {
    if (bytes < 0) return {};
    if (bytes < 1024) return FrenchInteger(bytes) + kThin + "o";
    const char* units[] = {"ko", "Mo", "Go", "To"};
    double v = static_cast<double>(bytes) / 1024;
    // u stops at the last unit, so larger sizes stay in To. 1048576 bytes start as 1024 ko, pass
    // the test once and come out as 1 Mo.
    int u = 0;
    // 999.95 ko and more show as 1 Mo.
    while (u < 3 && std::lround(v * 10) >= 10240) v /= 1024, ++u;
    return OneDecimal(v) + kThin + units[u];
}

std::string FrenchPercent(double percent) {
    if (percent < 0) percent = 0;
    return OneDecimal(percent) + kThin + "%";
}

std::string StatusText(const TShownFacts& f) {
    std::vector<std::string> parts;
    if (f.Index > 0 && f.Count > 0) parts.push_back(FrenchInteger(f.Index) + " / " + FrenchInteger(f.Count));
    parts.push_back(f.Name);
    if (f.Pages > 1) parts.push_back("page " + FrenchInteger(f.Page) + " / " + FrenchInteger(f.Pages));
    parts.push_back(FrenchInteger(f.Width) + kTimes + FrenchInteger(f.Height));
    if (!f.Kind.empty()) parts.push_back(f.Kind);
    parts.push_back(FrenchPercent(f.ZoomPercent));
    if (f.FileBytes >= 0) parts.push_back(FrenchFileSize(f.FileBytes));
    if (f.Truncated) parts.push_back("tronquée");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? kDot : "") + parts[i];
    return out;
}

std::string WindowTitle(const std::string& name, const char* applicationTitle) {
    if (name.empty()) return applicationTitle;
    return name + " \u2014 IMAFOLIO";
}
