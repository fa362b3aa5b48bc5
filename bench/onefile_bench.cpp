// One document of many photographs kept as they are: imafolio-cli export
// --one-file --keep-jpeg against img2pdf (which copies JPEG data into a PDF
// the same way) on the same 12-megapixel JPEG files. Each page's picture goes
// to the file as the page is added, so the peak memory must not grow with
// the number of pages: targets, time <= 0.6 x img2pdf and peak RSS <= 60 MB.
// IMAFOLIO_BENCH_ONEFILE sets the number of pictures (default 200); the
// pictures are 8 distinct photographs, the others hard links to them.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Measure.h"

namespace {
constexpr int kW = 4000, kH = 3000;
constexpr int kDistinct = 8;

// The machine's load averages over 1, 5 and 15 minutes, as uptime says them.
std::string LoadAverage() {
    std::string load = "unknown";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        char buf[64];
        if (std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", one, five, fifteen);
            load = buf;
        }
        std::fclose(f);
    }
    return load;
}

std::string SelfDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.find_last_of('/'));
}
}  // namespace

int main(int argc, char** argv) {
    using bench::Exists;
    using bench::Shell;
    const std::string data = argc > 1 ? argv[1] : "bench-data";
    const char* countEnv = std::getenv("IMAFOLIO_BENCH_ONEFILE");
    const int count = std::max(2, countEnv ? std::atoi(countEnv) : 200);
    const std::string cli = SelfDir() + "/../bin/imafolio-cli";
    if (!Exists(cli)) {
        std::fprintf(stderr, "%s is missing\n", cli.c_str());
        return 1;
    }
    if (std::system("command -v img2pdf >/dev/null 2>&1") != 0) {
        std::printf("img2pdf is missing: nothing to compare with\n");
        return 0;
    }
    const std::string dir = data + "/onefile";
    ::mkdir(data.c_str(), 0777);
    ::mkdir(dir.c_str(), 0777);
    const std::string files = bench::PhotoSet(dir, count, kDistinct, 40, false);
    const std::string ours = "'" + cli + "' export --one-file --keep-jpeg -o '" + dir + "/ours.pdf'" + files;
    const std::string theirs = "img2pdf" + files + " -o '" + dir + "/img2pdf.pdf'";
    std::vector<double> ourTimes, theirTimes;
    long ourRss = 0, theirRss = 0;
    const int runs = 5;
    for (int r = 0; r < runs; ++r) {
        auto [t1, m1] = bench::MeasureShell(ours);
        auto [t2, m2] = bench::MeasureShell(theirs);
        ourTimes.push_back(t1), theirTimes.push_back(t2);
        ourRss = std::max(ourRss, m1), theirRss = std::max(theirRss, m2);
    }
    const double ourT = bench::Median(ourTimes), theirT = bench::Median(theirTimes);
    std::printf("%d pictures of %dx%d in one document, median of %d alternated runs (load %s)\n", count, kW, kH,
                runs, LoadAverage().c_str());
    std::printf("  imafolio-cli --one-file --keep-jpeg %7.2f s  peak RSS %7.1f MB\n", ourT, ourRss / 1e6);
    std::printf("  img2pdf                             %7.2f s  peak RSS %7.1f MB\n", theirT, theirRss / 1e6);
    std::printf("time ratio imafolio-cli / img2pdf: %.2f (target <= 0.6)\n", ourT / theirT);
    std::printf("peak RSS: %.1f MB (target <= 60 MB)\n", ourRss / 1e6);
    Shell("rm -f '" + dir + "/ours.pdf' '" + dir + "/img2pdf.pdf'");
    return 0;
}
