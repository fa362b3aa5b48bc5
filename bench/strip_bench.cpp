// The window's thumbnail strip on a folder of 3,000 JPEGs of 12 MP (a few
// photographs hard-linked under 3,000 names: each name is its own URI, so
// its own thumbnail), driven in this process: the window on Qt's offscreen
// platform, timing when the strip's thumbnails land (its cellDone signal).
//  - empty cache: the first screenful (<= 1 s) and all 3,000 (<= 0.7 x
//    3,000 one-eighth DCT-scaled decodes of one of the photos, measured
//    here, divided by the cores);
//  - full cache: the first screenful (<= 100 ms);
//  - throughout: the longest gap of the window's event loop (<= 50 ms) and
//    the memory the strip takes above the window with its picture cache
//    filled (<= 100 MB).
// Each run is a process of its own; medians of 5 alternated runs
// (STRIP_BENCH_RUNS=N for another count; STRIP_BENCH_GAPS=1 prints each
// gap over 50 ms).
#include <fcntl.h>
// (jpeglib.h needs FILE declared before it.)
#include <cstdio>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "app/ThumbnailStrip.h"
#include "startup/PictureFormats.h"

namespace {

constexpr int kFiles = 3000;
constexpr int kDistinct = 3;

long Status(const char* field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size())) * 1024L;
    return -1;
}

// One 1/8 DCT-scaled decode of the file with libjpeg's defaults, in seconds.
double ScaledDecode(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) std::exit(1);
    const auto t0 = std::chrono::steady_clock::now();
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    std::vector<JSAMPLE> row(static_cast<size_t>(cinfo.output_width) * cinfo.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    const double t = bench::Seconds(t0);
    std::fclose(f);
    return t;
}

struct TStripFigures {
    double FirstScreen = 0, All = 0, MaxGap = 0, StripMB = 0, BaselineMB = 0;
    double CpuPerThumbnail = 0;  // the process's CPU time over the strip's run, per thumbnail
    double MaxGapLanding = 0;    // the longest gap after the first 200 ms (the widening's own layout and redraw)
    int Done = 0;
};

// A window in the folder: shown at the design size (strip hidden) until its
// picture and the picture cache's neighbours are there, then widened so the
// strip shows; figures from that moment.
int StripRun(const std::string& folder, const std::string& home, const std::string& out) {
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    bench::Shell("rm -rf '" + home + "/config'");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "strip_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    RegisterPictureFormats();
    QDir::setCurrent(QString::fromStdString(folder));
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, 0);
    services.SetMainWindow(&form);
    form.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 3000 && (form.WaitingForPicture() || settle.elapsed() < 1500))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TThumbnailStrip& strip = *form.ThumbnailStrip1;
    if (strip.isVisible() || strip.Count() != kFiles) {
        std::fprintf(stderr, "the strip is not as the window starts: %s, %d files\n",
                     strip.isVisible() ? "shown" : "hidden", strip.Count());
        return 1;
    }

    TStripFigures fig;
    const long baseline = Status("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    fig.BaselineMB = baseline / 1e6;
    auto cpu = [] {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    };
    const double cpu0 = cpu();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        fig.MaxGap = std::max(fig.MaxGap, (now - lastTick) / 1e9);
        if (lastTick > 200000000) fig.MaxGapLanding = std::max(fig.MaxGapLanding, (now - lastTick) / 1e9);
        if (getenv("STRIP_BENCH_GAPS") && now - lastTick > 50000000)
            std::fprintf(stderr, "gap %.0f ms at %.3f s, %d done\n", (now - lastTick) / 1e6, now / 1e9, fig.Done);
        lastTick = now;
    });
    auto firstScreenDone = [&] {
        if (strip.width() <= 0) return false;
        const int first = strip.ScrollOffset() / TThumbnailStrip::kCell;
        const int last = std::min(strip.Count() - 1, (strip.ScrollOffset() + strip.width() - 1) / TThumbnailStrip::kCell);
        for (int i = first; i <= last; ++i)
            if (strip.StateOf(i) == TThumbnailStrip::TCellState::Waiting) return false;
        return true;
    };
    bool screenful = false;
    QObject::connect(&strip, &TThumbnailStrip::cellDone, [&](int) {
        ++fig.Done;
        if (!screenful && strip.isVisible() && firstScreenDone()) {
            screenful = true;
            fig.FirstScreen = clock.nsecsElapsed() / 1e9;
        }
        if (fig.Done == kFiles) fig.All = clock.nsecsElapsed() / 1e9;
    });
    clock.start();
    ticker.start();
    form.resize(1280, 800);
    while (fig.Done < kFiles && clock.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ticker.stop();
    fig.CpuPerThumbnail = (cpu() - cpu0) / kFiles;
    fig.StripMB = (Status("VmHWM:") - baseline) / 1e6;
    if (!strip.isVisible() || fig.Done < kFiles) {
        std::fprintf(stderr, "only %d thumbnails in %.0f s\n", fig.Done, clock.elapsed() / 1e3);
        return 1;
    }
    std::ofstream(out) << fig.FirstScreen << " " << fig.All << " " << fig.MaxGap << " " << fig.StripMB << " "
                       << fig.BaselineMB << " " << fig.CpuPerThumbnail << " " << fig.MaxGapLanding << "\n";
    form.StopDecodingThreads();
    return 0;
}

TStripFigures Strip(const std::string& folder, const std::string& home, bool emptyCache) {
    if (emptyCache) bench::Shell("rm -rf '" + home + "/cache'");
    const std::string out = home + "/figures.txt";
    std::remove(out.c_str());
    bench::Measure([&] { return StripRun(folder, home, out); });
    TStripFigures fig;
    std::ifstream in(out);
    if (!(in >> fig.FirstScreen >> fig.All >> fig.MaxGap >> fig.StripMB >> fig.BaselineMB >> fig.CpuPerThumbnail >> fig.MaxGapLanding)) {
        std::fprintf(stderr, "strip run gave no figures\n");
        std::exit(1);
    }
    return fig;
}

}  // namespace

int main(int argc, char** argv) {
    // Absolute: the window's runs change the current folder.
    char* real = ::realpath(argc > 1 ? argv[1] : "/tmp", nullptr);
    if (!real) return 1;
    const std::string dir = real;
    std::free(real);
    const std::string folder = bench::TwelveMegapixelFolder(dir, kFiles, kDistinct);
    const std::string home = dir + "/strip-home";
    ::mkdir(home.c_str(), 0777);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    std::vector<double> decode, emptyFirst, emptyAll, fullFirst, gaps, landingGaps, memory, cpuEach;
    double baselineMB = 0;
    const int runs = getenv("STRIP_BENCH_RUNS") ? std::atoi(getenv("STRIP_BENCH_RUNS")) : 5;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> one;
        for (int i = 0; i < 5; ++i) one.push_back(ScaledDecode(dir + "/strip-base" + std::to_string(i % kDistinct) + ".jpg"));
        decode.push_back(bench::Median(one));
        const TStripFigures empty = Strip(folder, home, true);
        const TStripFigures full = Strip(folder, home, false);
        emptyFirst.push_back(empty.FirstScreen);
        emptyAll.push_back(empty.All);
        cpuEach.push_back(empty.CpuPerThumbnail);
        fullFirst.push_back(full.FirstScreen);
        gaps.push_back(std::max(empty.MaxGap, full.MaxGap));
        landingGaps.push_back(std::max(empty.MaxGapLanding, full.MaxGapLanding));
        memory.push_back(std::max(empty.StripMB, full.StripMB));
        baselineMB = empty.BaselineMB;
    }
    const double d = bench::Median(decode);
    const double goalAll = 0.7 * kFiles * d / cores;
    const double first = bench::Median(emptyFirst), all = bench::Median(emptyAll), cached = bench::Median(fullFirst);
    const double gap = bench::Median(gaps), mb = bench::Median(memory);
    std::printf("strip over %d JPEGs of 12 MP, %u cores (window with its picture cache: %.0f MB before the strip)\n",
                kFiles, cores, baselineMB);
    std::printf("  one 1/8 DCT-scaled decode: %.1f ms\n", d * 1e3);
    std::printf("  empty cache: first screenful %.3f s (goal <= 1), all %.2f s (goal <= %.2f, ratio %.2f)\n", first,
                all, goalAll, all / goalAll);
    std::printf("  CPU per thumbnail made (all threads, window included): %.1f ms, %.2f x one decode\n",
                bench::Median(cpuEach) * 1e3, bench::Median(cpuEach) / d);
    std::printf("  full cache:  first screenful %.3f s (goal <= 0.1)\n", cached);
    std::printf("  longest event-loop gap %.0f ms (goal <= 50; %.0f ms after the widening's first 200 ms), "
                "strip's memory %.0f MB (goal <= 100)\n",
                gap * 1e3, bench::Median(landingGaps) * 1e3, mb);
    const bool ok = first <= 1 && all <= goalAll && cached <= 0.1 && gap <= 0.05 && mb <= 100;
    std::printf("  %s\n", ok ? "within the goals" : "OUTSIDE A GOAL");
    return ok ? 0 : 1;
}
