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
// Starts a new peak from the memory held now; false where the system cannot,
// and under AddressSanitizer, whose shadow memory and quarantine of freed
// blocks make the figures mean nothing.
inline bool ResetPeakResident() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.close();
    return out.good() && PeakResidentBytes() <= ResidentBytes() + (uint64_t{1} << 20);
}

}  // namespace testing_support
