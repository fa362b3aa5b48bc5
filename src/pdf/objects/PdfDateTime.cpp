#include "pdf/objects/PdfDateTime.h"

#include <ctime>

TPdfDateTime TPdfDateTime::FromTimePoint(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // The tm fields count years from 1900 and months from 0, so 124 and 0 mean January 2024.
    return TPdfDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

TPdfDateTime TPdfDateTime::Now() { return FromTimePoint(std::chrono::system_clock::now()); }
