#pragma once
#include <cstdint>
#include <fstream>
#include <string>

namespace testing_support {

// The most memory this process has held since the mark was last reset, in
// bytes; 0 where the system does not say.
inline uint64_t PeakResidentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
inline uint64_t ResidentBytes() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}
// Starts a new peak from the memory held now; false where the system cannot.
inline bool ResetPeakResident() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return out.good() && PeakResidentBytes() <= ResidentBytes() + (uint64_t{1} << 20);
}

}  // namespace testing_support
