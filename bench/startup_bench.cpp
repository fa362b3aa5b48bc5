// The command line's start-up: `imafolio-cli --version` against
// `djpeg -version` (a program that loads one library), and the export of a
// 1-megapixel JPEG photograph against its floor, libjpeg's own tools doing
// the same work (djpeg | cjpeg -dct float -quality 80, the two connected by
// a pipe, no shell, writing to /dev/null). Our PDF goes to a RAM file system
// (/dev/shm) for the ratio, as the floor's output goes nowhere, and also to
// the disk, where the flush before the rename (a replaced file is never
// half-written) costs a few milliseconds more. Each program is started
// directly (fork and exec) and timed to its exit; the runs alternate, and
// the figures are medians. The goal of 3 ms for --version is for a quiet
// machine, where djpeg -version takes 1.5 ms: on a busy one it is read as
// twice djpeg's time in the same run. IMAFOLIO_BENCH_RUNS sets the number of
// runs of each (default 41).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Measure.h"

namespace {

using Argv = std::vector<std::string>;

pid_t Start(const Argv& argv, int in, int out) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        int sink = ::open("/dev/null", O_WRONLY);
        ::dup2(out >= 0 ? out : sink, STDOUT_FILENO);
        ::dup2(sink, STDERR_FILENO);
        for (int fd = 3; fd < 64; ++fd) ::close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void Await(pid_t pid, const Argv& argv) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
        std::exit(1);
    }
}

// The wall time of a pipeline of programs, from the first start to the last exit.
double Run(const std::vector<Argv>& stages) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    int in = -1;
    for (size_t i = 0; i < stages.size(); ++i) {
        int fds[2] = {-1, -1};
        if (i + 1 < stages.size() && ::pipe(fds) != 0) std::exit(1);
        pids.push_back(Start(stages[i], in, fds[1]));
        if (in >= 0) ::close(in);
        if (fds[1] >= 0) ::close(fds[1]);
        in = fds[0];
    }
    for (size_t i = 0; i < pids.size(); ++i) Await(pids[i], stages[i]);
    return bench::Seconds(t0) * 1000;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    const std::string jpg = dir + "/startup-1mp.jpg", pdf = dir + "/startup-1mp.pdf";
    const std::string ram = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : dir;
    const std::string ramPdf = ram + "/imafolio-startup-bench-" + std::to_string(getpid()) + ".pdf";
    // A photo-like 1200 x 900 JPEG, made once.
    if (!bench::Exists(jpg))
        bench::Shell("convert -size 300x225 -seed 5 plasma:fractal -resize 1200x900! -attenuate 0.3 +noise Gaussian "
                     "-quality 90 '" + jpg + "'");
    const char* env = std::getenv("IMAFOLIO_BENCH_RUNS");
    const int runs = env ? std::max(5, std::atoi(env)) : 41;

    struct Job {
        const char* name;
        std::vector<Argv> stages;
        std::vector<double> ms;
    } jobs[] = {
        {"djpeg -version", {{"djpeg", "-version"}}, {}},
        {"imafolio-cli --version", {{cli, "--version"}}, {}},
        {"imafolio-cli --help", {{cli, "--help"}}, {}},
        {"floor: djpeg | cjpeg -dct float -quality 80", {{"djpeg", jpg}, {"cjpeg", "-dct", "float", "-quality", "80"}}, {}},
        {"imafolio-cli export 1 MP JPEG (to /dev/shm)", {{cli, "export", jpg, "-o", ramPdf, "-j", "1"}}, {}},
        {"imafolio-cli export 1 MP JPEG (to the disk)", {{cli, "export", jpg, "-o", pdf, "-j", "1"}}, {}},
    };
    for (auto& j : jobs) Run(j.stages);  // warm the page cache
    for (int r = 0; r < runs; ++r)
        for (size_t k = 0; k < std::size(jobs); ++k) {
            auto& j = jobs[(k + static_cast<size_t>(r)) % std::size(jobs)];  // the order turns each round
            j.ms.push_back(Run(j.stages));
        }
    for (auto& j : jobs) std::printf("%-46s %7.2f ms (median of %d)\n", j.name, bench::Median(j.ms), runs);
    double djpeg = bench::Median(jobs[0].ms), version = bench::Median(jobs[1].ms);
    double floor = bench::Median(jobs[3].ms), exportMs = bench::Median(jobs[4].ms);
    const double versionGoal = std::max(3.0, 2 * djpeg);
    std::printf("--version: %.2f ms, %.2f x djpeg -version (goal <= 3 ms on a quiet machine; here %.2f ms)\n",
                version, version / djpeg, versionGoal);
    std::printf("1 MP JPEG export: %.2f x its floor (goal <= 1.3); to the disk %.2f x\n", exportMs / floor,
                bench::Median(jobs[5].ms) / floor);
    std::remove(pdf.c_str());
    std::remove(ramPdf.c_str());
    return version <= versionGoal && exportMs / floor <= 1.3 ? 0 : 1;
}
