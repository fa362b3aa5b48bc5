// JPEG XL loads running together, as the picture cache runs them: four
// threads each load a 12-megapixel picture, their decoders given a share of
// the machine's threads (what a cache of four workers gives them) against
// eight threads each (what every load took before). Medians of alternated
// runs, and the decoder threads kept for each sizing.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "pictures/JXLGraphic.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Stream.h"

namespace {
constexpr int kLoadsAtOnce = 4;
constexpr int kRuns = 5;
constexpr int kEveryLoadBefore = 8;

int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// kLoadsAtOnce loads of the same file at once, each with decoderThreads.
void LoadTogether(const std::vector<uint8_t>& file, int decoderThreads) {
    std::vector<std::thread> loads;
    for (int i = 0; i < kLoadsAtOnce; ++i)
        loads.emplace_back([&] {
            TDecodeBudget budget = TDecodeBudget::Default();
            budget.decoderThreads = decoderThreads;
            TJXLGraphic g;
            g.SetBudget(budget);
            TSpanStream s(file);
            g.LoadFromStream(s);
            if (g.Width() == 0) std::exit(1);
        });
    for (std::thread& t : loads) t.join();
}
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string png = dir + "/jxl-threads-4000x3000.png";
    const std::string jxl = dir + "/jxl-threads-4000x3000.jxl";
    if (!bench::Exists(png))
        bench::Shell("convert rose: -resize 4000x3000! -attenuate 0.2 +noise Gaussian '" + png + "'");
    if (!bench::Exists(jxl)) bench::Shell("cjxl -q 85 -e 3 '" + png + "' '" + jxl + "' >/dev/null 2>&1");
    TMemoryStream data;
    data.LoadFromFile(jxl);
    const std::vector<uint8_t> file(data.Memory(), data.Memory() + data.Size());

    const int share = TDecodeBudget::ThreadShare(kLoadsAtOnce);
    // The runners are kept between loads: the threads they hold after one
    // round are what that sizing costs.
    const int before = ProcessThreads();
    LoadTogether(file, share);
    const int withShare = ProcessThreads() - before;
    LoadTogether(file, kEveryLoadBefore);
    const int withEight = ProcessThreads() - before - withShare;

    std::vector<double> a, b;
    for (int i = 0; i < kRuns; ++i) {
        a.push_back(bench::Time([&] { LoadTogether(file, share); }));
        b.push_back(bench::Time([&] { LoadTogether(file, kEveryLoadBefore); }));
    }
    std::printf("%d JPEG XL loads of 12 MP at once on %u hardware threads: share of %d threads each %.3f s "
                "(%d decoder threads), %d each %.3f s (%d decoder threads), time ratio %.2f\n",
                kLoadsAtOnce, std::thread::hardware_concurrency(), share, bench::Median(a), withShare,
                kEveryLoadBefore, bench::Median(b), withEight, bench::Median(a) / bench::Median(b));
    return 0;
}
