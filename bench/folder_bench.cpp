// A folder of 10,000 pictures: how long the folder takes to list
// (TFolderBrowser alone, and the window's file list and strip filled from
// it, goal <= 0.5 s each) and whether the window answers meanwhile: the
// longest gap of its event loop from the moment the folder is chosen until
// the list is on show (goal <= 50 ms). The window runs in this process on Qt's
// offscreen platform, a process per run; medians of 5 alternated runs.
// FOLDER_BENCH_GAPS=1 prints each gap over 20 ms.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Measure.h"
#include "app/PictureFiles.h"
#include "app/PrincipalForm.h"
#include "app/QtShellServices.h"
#include "browse/FolderBrowser.h"
#include "startup/PictureFormats.h"

namespace {

constexpr int kFiles = 10000;

std::string MakeFolder(const std::string& dir) {
    const std::string folder = dir + "/folder10000";
    const std::string base = dir + "/folder-base.jpg";
    if (!bench::Exists(base)) bench::Shell("convert -size 160x120 -seed 9 plasma:fractal -quality 85 '" + base + "'");
    ::mkdir(folder.c_str(), 0777);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        // Names in no order on disk, some in capitals, a few not pictures.
        std::snprintf(name, sizeof name, i % 10 == 9 ? "/n%05d.txt" : i % 7 ? "/p%05d.jpg" : "/P%05d.JPG",
                      (i * 7919) % kFiles);
        const std::string p = folder + name;
        if (!bench::Exists(p) && ::link(base.c_str(), p.c_str()) != 0) bench::Shell("cp '" + base + "' '" + p + "'");
    }
    return folder;
}

double BrowserRun(const std::string& folder) {
    TFolderBrowser browser(PictureFileMask());
    const double t = bench::Time([&] { browser.SetFolder(folder); });
    if (browser.Count() != kFiles - kFiles / 10) std::exit(1);
    return t;
}

// The window starts in an empty folder; the big one is chosen from its
// event loop, as the folder list does (read on a thread, the list filled a
// step at a time); the time to the full list is until its last entry is in.
int WindowRun(const std::string& folder, const std::string& home, const std::string& out) {
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    bench::Shell("rm -rf '" + home + "/config' '" + home + "/empty' && mkdir -p '" + home + "/empty'");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "folder_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    RegisterPictureFormats();
    QDir::setCurrent(QString::fromStdString(home + "/empty"));
    TQtShellServices services;
    TPrincipalForm form(services, nullptr, 0);
    services.SetMainWindow(&form);
    form.resize(1280, 800);  // the strip on show too
    form.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QElapsedTimer clock;
    qint64 lastTick = 0, listed = -1;
    double maxGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, (now - lastTick) / 1e9);
        if (getenv("FOLDER_BENCH_GAPS") && now - lastTick > 20000000) std::fprintf(stderr, "gap %.0f ms at %.3f\n", (now - lastTick) / 1e6, now / 1e9);
        lastTick = now;
    });
    clock.start();
    ticker.start();
    QTimer::singleShot(0, &form, [&] { form.ChooseFolder(folder); });
    while (clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (listed < 0 && form.FileListBox1->count() == kFiles - kFiles / 10) listed = clock.nsecsElapsed();
        // A little beyond the list on show, for what it sets off.
        if (listed >= 0 && clock.nsecsElapsed() - listed > 300000000) break;
    }
    ticker.stop();
    form.StopDecodingThreads();
    if (listed < 0) {
        std::fprintf(stderr, "the list never showed the folder's %d pictures\n", kFiles - kFiles / 10);
        return 1;
    }
    std::ofstream(out) << listed / 1e9 << " " << maxGap << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    char* real = ::realpath(argc > 1 ? argv[1] : "/tmp", nullptr);
    if (!real) return 1;
    const std::string dir = real;
    std::free(real);
    const std::string folder = MakeFolder(dir);
    const std::string home = dir + "/folder-home";
    ::mkdir(home.c_str(), 0777);
    std::vector<double> browser, window, gaps;
    for (int run = 0; run < 5; ++run) {
        browser.push_back(BrowserRun(folder));
        const std::string out = home + "/figures.txt";
        std::remove(out.c_str());
        bench::Measure([&] { return WindowRun(folder, home, out); });
        double listed = 0, gap = 0;
        std::ifstream in(out);
        if (!(in >> listed >> gap)) return 1;
        window.push_back(listed);
        gaps.push_back(gap);
    }
    const double b = bench::Median(browser), w = bench::Median(window), g = bench::Median(gaps);
    std::printf("folder of %d files (%d pictures):\n", kFiles, kFiles - kFiles / 10);
    std::printf("  TFolderBrowser lists it in %.3f s (goal <= 0.5)\n", b);
    std::printf("  the window's list and strip show it %.3f s after it is chosen (goal <= 0.5)\n", w);
    std::printf("  longest event-loop gap meanwhile %.0f ms (goal <= 50)\n", g * 1e3);
    const bool ok = b <= 0.5 && w <= 0.5 && g <= 0.05;
    std::printf("  %s\n", ok ? "within the goals" : "OUTSIDE A GOAL");
    return ok ? 0 : 1;
}
