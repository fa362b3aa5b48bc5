// Exports a batch of 12-megapixel JPEG photographs (4000 x 3000), one PDF
// each, with imafolio-cli on all the machine's processors against one at a
// time, and against the common tools on the same files: ImageMagick
// (mogrify, once as one process and once N processes at a time each with its
// share, each picture decoded and encoded again at quality 80, the work of
// our export; Debian's ImageMagick policy bars its PDF writer, so it writes
// the JPEG files themselves) and img2pdf (which copies
// the JPEG data, as --keep-jpeg does, here into one document, as our
// --one-file --keep-jpeg). Wall times are medians of alternated runs.
// IMAFOLIO_BENCH_BATCH sets the number of pictures (default 16; the figure
// quoted in the README is for 200).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"

namespace {
using bench::Exists;
using bench::Shell;

constexpr int kW = 4000, kH = 3000;
constexpr int kDistinct = 8;  // different photographs; the rest are copies of them

struct TRun {
    double seconds;
    long peakRss;  // bytes, of the largest process
};

// Runs cmd through the shell in a child; its wall time and peak RSS.
TRun Measure(const std::string& cmd) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed (%d): %s\n", status, cmd.c_str());
        std::exit(1);
    }
    return {t, ru.ru_maxrss * 1024L};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string SelfDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/'));
}
}  // namespace

int main(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : "bench-data";
    const char* countEnv = std::getenv("IMAFOLIO_BENCH_BATCH");
    const int count = std::max(2, countEnv ? std::atoi(countEnv) : 16);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string cli = SelfDir() + "/../bin/imafolio-cli";
    if (!Exists(cli)) {
        std::fprintf(stderr, "%s is missing\n", cli.c_str());
        return 1;
    }
    bool haveImg2pdf = std::system("command -v img2pdf >/dev/null 2>&1") == 0;
    bool haveMogrify = std::system("command -v mogrify >/dev/null 2>&1") == 0;

    const std::string dir = data + "/batch";
    ::mkdir(data.c_str(), 0777);
    ::mkdir(dir.c_str(), 0777);
    const std::string files = bench::PhotoSet(dir, count, kDistinct, 20, true);
    const std::string out = dir + "/out";
    auto fresh = [&](const std::string& sub) { return "rm -rf '" + out + sub + "' && mkdir -p '" + out + sub + "' && "; };
    const std::string jobs = std::to_string(cores);
    struct TCase {
        const char* name;
        std::string cmd;
        std::vector<double> times;
        long rss = 0;
    };
    std::vector<TCase> cases = {
        {"imafolio-cli -j 1", fresh("/one") + "'" + cli + "' export -j 1 --out-dir '" + out + "/one'" + files, {}},
        {"imafolio-cli -j N", fresh("/all") + "'" + cli + "' export -j " + jobs + " --out-dir '" + out + "/all'" + files,
         {}},
    };
    // Like with like: one mogrify against -j 1, and mogrify run N at a time,
    // each process given its share of the files, against -j N.
    const int share = (count + static_cast<int>(cores) - 1) / static_cast<int>(cores);
    if (haveMogrify) {
        cases.push_back({"mogrify -quality 80, one process",
                         fresh("/im1") + "mogrify -format jpg -quality 80 -path '" + out + "/im1'" + files, {}});
        cases.push_back({"mogrify -quality 80, N at a time",
                         fresh("/imN") + "printf '%s\\n'" + files + " | xargs -d '\\n' -P " + jobs + " -n " +
                             std::to_string(share) + " mogrify -format jpg -quality 80 -path '" + out + "/imN'",
                         {}});
    }
    if (haveImg2pdf) {
        cases.push_back({"img2pdf, one document", fresh("/i2p") + "img2pdf" + files + " -o '" + out + "/i2p/all.pdf'", {}});
        cases.push_back({"imafolio-cli --one-file --keep-jpeg", fresh("/keep") + "'" + cli + "' export --one-file --keep-jpeg -j " +
                                                                   jobs + " -o '" + out + "/keep/all.pdf'" + files,
                         {}});
    }
    const int runs = 5;
    for (int r = 0; r < runs; ++r)
        for (auto& c : cases) {
            TRun m = Measure(c.cmd);
            c.times.push_back(m.seconds);
            c.rss = std::max(c.rss, m.peakRss);
        }
    std::printf("%d pictures of %dx%d, %u processors, median of %d alternated runs\n", count, kW, kH, cores, runs);
    for (const auto& c : cases)
        std::printf("  %-38s %7.2f s  peak RSS %7.1f MB\n", c.name, Median(c.times), static_cast<double>(c.rss) / 1e6);
    const double one = Median(cases[0].times), all = Median(cases[1].times);
    const double target = 0.7 * std::min(cores, 8u);
    std::printf("speed-up -j %u over -j 1: %.2f (target %.2f: 0.7 x min(processors, 8))\n", cores, one / all, target);
    const double picture = static_cast<double>(kW) * kH * 3;
    // Each worker holds its picture's raster copy, the JPEG data read and the
    // JPEG data made: a little over one picture, whatever the batch's length.
    const double held = static_cast<double>(cases[1].rss) / picture;
    std::printf("peak RSS -j %u: %.1f x W*H*3, %.2f per worker\n", cores, held, held / std::min<double>(cores, count));
    for (size_t i = 2; i < cases.size(); ++i) {
        const std::string name = cases[i].name;
        if (name.find("imafolio") != std::string::npos) continue;
        const bool img2pdf = name.find("img2pdf") != std::string::npos;
        const bool single = name.find("one process") != std::string::npos;
        const double base = img2pdf ? Median(cases.back().times) : single ? one : all;
        const char* ours = img2pdf ? "--one-file --keep-jpeg" : single ? "-j 1" : "-j N";
        std::printf("time ratio imafolio-cli %s / %s: %.2f\n", ours, name.c_str(), base / Median(cases[i].times));
    }
    Shell("rm -rf '" + out + "'");
    return 0;
}
