#pragma once
// What every benchmark needs around its measurements: making its input
// files with the reference tools once.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Runs a shell command; a failure ends the benchmark, whose figures would
// mean nothing.
inline void Shell(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", cmd.c_str());
        std::exit(1);
    }
}

inline bool Exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace bench
