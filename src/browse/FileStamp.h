#pragma once
#include <cstdint>
#include <string>

// What tells that a file changed on disk without reading it: its size and
// its modification time. A file that cannot be examined has no stamp.
struct TFileStamp {
    bool Exists = false;
    uint64_t Size = 0;
    int64_t ModifiedNs = 0;
    friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

TFileStamp StampOfFile(const std::string& path);
