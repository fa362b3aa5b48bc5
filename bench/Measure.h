#pragma once
// What the benchmarks share: running a piece of work in a child process for
// its wall time and peak resident memory, the median of alternated runs, and
// making their input files (the 24-megapixel photograph they start from)
// with the reference tools once.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace bench {

constexpr int kW = 6000, kH = 4000;

inline double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The wall time of f run in this process.
template <typename F>
double Time(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return Seconds(t0);
}

// Runs f in a child process; returns its wall time and peak RSS in bytes.
template <typename F>
std::pair<double, long> Measure(F f) {
    std::fflush(stdout);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) _exit(f());
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double t = Seconds(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "run failed\n");
        std::exit(1);
    }
    return {t, ru.ru_maxrss * 1024L};
}

// Runs a shell command in a child process, as Measure does.
inline std::pair<double, long> MeasureShell(const std::string& cmd) {
    return Measure([&] {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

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

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A photo-like 6000 x 4000 JPEG made once with ImageMagick.
inline bool MakePhoto(const std::string& jpg) {
    if (access(jpg.c_str(), R_OK) == 0) return true;
    std::string cmd = "convert -size " + std::to_string(kW / 4) + "x" + std::to_string(kH / 4) +
                      " -seed 7 plasma:fractal -resize " + std::to_string(kW) + "x" + std::to_string(kH) +
                      "! -attenuate 0.3 +noise Gaussian -quality 92 " + jpg;
    return std::system(cmd.c_str()) == 0;
}

// `count` photo-like JPEGs of kW x kH in dir, made once: `distinct` different
// photographs (seeds from `seed`), the rest hard links to them (or copies,
// where the files must be apart); returns their paths, each quoted and
// preceded by a space, for a command line.
inline std::string PhotoSet(const std::string& dir, int count, int distinct, int seed, bool copies) {
    ::mkdir(dir.c_str(), 0777);
    for (int i = 0; i < distinct; ++i) {
        std::string p = dir + "/base" + std::to_string(i) + ".jpg";
        if (!Exists(p))
            Shell("convert -size 1000x750 -seed " + std::to_string(seed + i) + " plasma:fractal -resize " +
                  std::to_string(kW) + "x" + std::to_string(kH) +
                  "! -attenuate 0.3 +noise Gaussian -quality 90 -sampling-factor 2x2 '" + p + "'");
    }
    std::string files;
    for (int i = 0; i < count; ++i) {
        std::string p = dir + "/photo" + std::to_string(i) + ".jpg";
        if (!Exists(p))
            Shell(std::string(copies ? "cp '" : "ln -f '") + dir + "/base" + std::to_string(i % distinct) + ".jpg' '" +
                  p + "'");
        files += " '" + p + "'";
    }
    return files;
}

// The strip's folder: `count` names (p0000.jpg, ...) over `distinct` photo-like
// JPEGs of 4000 x 3000 (12 MP), hard links made once; returns its path.
inline std::string TwelveMegapixelFolder(const std::string& dir, int count, int distinct) {
    const std::string folder = dir + "/strip" + std::to_string(count);
    ::mkdir(folder.c_str(), 0777);
    for (int i = 0; i < distinct; ++i) {
        const std::string base = dir + "/strip-base" + std::to_string(i) + ".jpg";
        if (!Exists(base))
            Shell("convert -size 1000x750 -seed " + std::to_string(20 + i) + " plasma:fractal" +
                  " -resize 4000x3000! -attenuate 0.3 +noise Gaussian -quality 90 -sampling-factor 2x2 '" + base + "'");
    }
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/p%04d.jpg", i);
        const std::string p = folder + name;
        const std::string base = dir + "/strip-base" + std::to_string(i % distinct) + ".jpg";
        if (!Exists(p) && ::link(base.c_str(), p.c_str()) != 0) Shell("cp '" + base + "' '" + p + "'");
    }
    return folder;
}

// Makes target from source with a shell command unless it is there already.
inline bool Derive(const std::string& target, const std::string& cmd) {
    if (access(target.c_str(), R_OK) == 0) return true;
    return std::system((cmd + " > " + target + ".tmp && mv " + target + ".tmp " + target).c_str()) == 0;
}

}  // namespace bench
