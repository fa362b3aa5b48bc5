#pragma once
#include <cstdint>
#include <string>

// What the status line under the picture view says of the picture on show.
struct TShownFacts {
    int Index = 0;  // 1-based place in the file list, 0 when not from it
    int Count = 0;
    std::string Name;
    int Width = 0, Height = 0;
    std::string Kind;
    double ZoomPercent = 100;
    int64_t FileBytes = -1;  // unknown when negative
    int Page = 1, Pages = 1;
    bool Truncated = false;
};

// French number forms: thousands apart by a narrow no-break space
// ("6 000"), a decimal comma ("3,2 Mo"), units after a narrow no-break space.
std::string FrenchInteger(int64_t n);
std::string FrenchFileSize(int64_t bytes);
std::string FrenchPercent(double percent);

// "I / N · NAME · W × H · KIND · ZOOM % · SIZE", with "page p / P" after the
// name for a picture of several pages and "tronquée" last for one cut short.
std::string StatusText(const TShownFacts& f);

// The window title for a picture name; the application title without one.
std::string WindowTitle(const std::string& name, const char* applicationTitle);
