#pragma once
#include <chrono>

// A local calendar date and time, to the second.
struct TPdfDateTime {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;

    // The current local time.
    static TPdfDateTime Now();
    static TPdfDateTime FromTimePoint(std::chrono::system_clock::time_point t);
    friend bool operator==(const TPdfDateTime&, const TPdfDateTime&) = default;
};
