// The window's own timings (IMAFOLIO_TRACE=1) on 6000 x 4000 pictures, driven
// like a person would with xdotool under Xvfb (a 1920 x 1080 screen, started
// here): F3 onto a prefetched JPEG and PNG, the longest event-loop gap while
// a PNG decodes, the first paint at start-up against one decode of the same
// PNG; zoom to 100 % on a JPEG (against one full decode of it, the two
// alternated) and on a PNG, pan at 100 %, resize of a maximised window, and
// the longest event-loop gap while zooming, panning and resizing. Medians of
// alternated runs.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <thread>

#include "Measure.h"
#include "Process.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

namespace {

using namespace std::chrono_literals;
using bench::Spawn;
using bench::Stop;

// The window program with its trace, read line by line.
class Window {
public:
    Window(const std::string& folder, const std::string& display) : display_(display) {
        pid_ = Spawn(folder, {std::string(IMAFOLIO_BIN_DIR) + "/imafolio"},
                     // Its settings in the folder (hidden there), never the user's.
                     {"IMAFOLIO_TRACE=1", "DISPLAY=" + display, "XDG_CONFIG_HOME=" + folder + "/.config"}, &fd_);
    }
    ~Window() {
        Stop(pid_);
        if (fd_ >= 0) close(fd_);
    }
    // The value of the next trace line named name, waiting at most timeout.
    std::optional<double> Next(const std::string& name, std::chrono::milliseconds timeout = 20s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            std::string line;
            while (TakeLine(line))
                if (auto v = ValueOf(line, name)) return v;
            if (!Fill(end)) return std::nullopt;
        }
    }
    // The values of every line named name in the next span.
    std::vector<double> Collect(const std::string& name, std::chrono::milliseconds span) {
        auto end = std::chrono::steady_clock::now() + span;
        std::vector<double> v;
        do {
            std::string line;
            while (TakeLine(line))
                if (auto x = ValueOf(line, name)) v.push_back(*x);
        } while (Fill(end));
        return v;
    }
    // While set, every max-event-gap line read goes there too.
    std::vector<double>* Gaps = nullptr;

    bool Activate() {
        if (Xdo("search --sync --onlyvisible --pid " + std::to_string(pid_) + " --name 'IMAFOLIO' windowactivate --sync") != 0)
            return false;
        FILE* f = popen(("DISPLAY=" + display_ + " xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                         " --name 'IMAFOLIO' 2>/dev/null").c_str(), "r");
        char id[64] = {0};
        if (f && std::fgets(id, sizeof id, f)) window_ = std::strtol(id, nullptr, 10);
        if (f) pclose(f);
        return window_ != 0;
    }
    int Key(const char* key) { return Xdo(std::string("key ") + key); }
    int Resize(int w, int h) { return Xdo("windowsize " + std::to_string(window_) + " " + std::to_string(w) + " " + std::to_string(h)); }
    // A double click on the title bar: openbox maximises or restores.
    int ToggleMaximised() {
        FILE* f = popen(("DISPLAY=" + display_ + " xwininfo -id " + std::to_string(window_)).c_str(), "r");
        int x = -1, y = -1;
        char line[256];
        while (f && std::fgets(line, sizeof line, f)) {
            std::sscanf(line, "  Absolute upper-left X: %d", &x);
            std::sscanf(line, "  Absolute upper-left Y: %d", &y);
        }
        if (f) pclose(f);
        if (x < 0 || y < 0) return -1;
        return Xdo("mousemove " + std::to_string(x + 300) + " " + std::to_string(y - 8) + " click --repeat 2 --delay 80 1");
    }

private:
    bool TakeLine(std::string& line) {
        size_t nl = buf_.find('\n');
        if (nl == std::string::npos) return false;
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        if (Gaps)
            if (auto g = ValueOf(line, "max-event-gap")) Gaps->push_back(*g);
        return true;
    }
    static std::optional<double> ValueOf(const std::string& line, const std::string& name) {
        std::string head = "imafolio-trace: " + name + " ";
        if (line.rfind(head, 0) != 0) return std::nullopt;
        return std::stod(line.substr(head.size()));
    }
    // Reads what the window wrote, waiting until end at most.
    bool Fill(std::chrono::steady_clock::time_point end) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char tmp[4096];
        ssize_t n = read(fd_, tmp, sizeof tmp);
        if (n <= 0) return false;
        buf_.append(tmp, static_cast<size_t>(n));
        return true;
    }
    long window_ = 0;
    int Xdo(const std::string& args) {
        return std::system(("DISPLAY=" + display_ + " timeout 20 xdotool " + args + " >/dev/null 2>&1").c_str());
    }
    std::string display_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buf_;
};

bool Link(const std::string& from, const std::string& to) {
    if (access(to.c_str(), R_OK) == 0) return true;
    return link(from.c_str(), to.c_str()) == 0;
}

void Report(const char* what, const std::vector<double>& v, const char* unit, double target, bool max = false) {
    if (v.empty()) {
        std::printf("%s: no figure (the window gave no trace)\n", what);
        return;
    }
    double x = max ? *std::max_element(v.begin(), v.end()) : bench::Median(v);
    std::printf("%s: %s %.1f %s over %zu (target %.0f %s)\n", what, max ? "max" : "median", x, unit, v.size(), target,
                unit);
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string jpg = dir + "/export_bench.jpg", ppm = dir + "/export_formats.ppm", png = dir + "/export_formats.png";
    if (!bench::MakePhoto(jpg) || !bench::Derive(ppm, "djpeg -pnm " + jpg) ||
        !bench::Derive(png, "pnmtopng " + ppm + " 2>/dev/null"))
        return 1;
    // The same file under several names: each name is a file of its own for the window.
    std::string jpegs = dir + "/window-jpeg", pngs = dir + "/window-png";
    mkdir(jpegs.c_str(), 0755);
    mkdir(pngs.c_str(), 0755);
    for (const char* n : {"a", "b", "c"})
        if (!Link(jpg, jpegs + "/" + n + ".jpg")) return 1;
    for (const char* n : {"a", "b", "c", "d"})
        if (!Link(png, pngs + "/" + n + ".png")) return 1;

    if (std::system("command -v xdotool >/dev/null && command -v Xvfb >/dev/null") != 0) {
        std::printf("window: xdotool and Xvfb are needed\n");
        return 1;
    }
    std::string display = ":" + std::to_string(150 + getpid() % 100);
    pid_t xvfb = Spawn("", {"Xvfb", display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, {}, nullptr);
    std::this_thread::sleep_for(1500ms);
    pid_t wm = Spawn("", {"openbox"}, {"DISPLAY=" + display}, nullptr);
    std::this_thread::sleep_for(500ms);

    RegisterPictureFormats();
    // One full decode of the JPEG picture, row by row, as the view makes it.
    auto fullDecodeMs = [&] {
        auto [t, rss] = bench::Measure([&] {
            TPicture pic;
            pic.LoadFromFile(jpg);
            auto* jpeg = dynamic_cast<const TJPEGImage*>(pic.Graphic());
            if (!jpeg || !jpeg->CanDecodeRows()) return 1;
            size_t rows = 0;
            jpeg->DecodeRows([&](int, const uint8_t*) { ++rows; });
            return rows ? 0 : 1;
        });
        (void)rss;
        return t * 1000;
    };

    std::vector<double> jpegKey, pngKey, gaps, firstPaint, decode;
    std::vector<double> jpegZoomPaint, jpegZoomFull, jpegZoomAtOnce, pngZoomFull, panPaint, fullDecode;
    std::vector<double> resizePaint, viewGaps;
    {
        // At the design size, whatever a run before left remembered.
        bench::Shell("rm -rf '" + jpegs + "/.config'");
        Window w(jpegs, display);
        if (w.Next("first-paint") && w.Activate()) {
            for (const char* key : {"F3", "F3", "F2", "F2", "F3", "F3"}) {
                std::this_thread::sleep_for(1500ms);  // the neighbours are decoded meanwhile
                w.Key(key);
                if (auto ms = w.Next("key-to-paint")) jpegKey.push_back(*ms);
            }
            // One full decode, then 100 % on the picture on show, prefetched:
            // the fitted drawing enlarged at once, then the full decode; then
            // panning; then the next picture and 100 % at once, before any
            // decode ahead could end.
            for (int run = 0; run < 5; ++run) {
                fullDecode.push_back(fullDecodeMs());
                std::this_thread::sleep_for(1500ms);
                w.Gaps = &viewGaps;
                w.Key("1");
                if (auto ms = w.Next("zoom-to-paint")) jpegZoomPaint.push_back(*ms);
                if (auto ms = w.Next("zoom-to-full")) jpegZoomFull.push_back(*ms);
                for (int i = 0; i < 8; ++i) {
                    w.Key(i % 2 ? "Right" : "Down");
                    if (auto ms = w.Next("zoomed-paint")) panPaint.push_back(*ms);
                }
                w.Gaps = nullptr;
                w.Key(run % 2 ? "F3" : "F2");
                w.Next("key-to-paint");
                w.Key("1");
                if (auto ms = w.Next("zoom-to-full")) jpegZoomAtOnce.push_back(*ms);
                w.Key("F2");  // fitted again, on a picture of its own
                w.Next("key-to-paint");
            }
            // Maximised, restored, resized step by step and maximised again:
            // every repaint of the fitted picture.
            std::this_thread::sleep_for(1000ms);
            w.Gaps = &viewGaps;
            for (int i = 0; i < 2; ++i) {
                w.ToggleMaximised();
                for (double ms : w.Collect("fitted-paint", 1500ms)) resizePaint.push_back(ms);
            }
            const int sizes[][2] = {{1800, 1000}, {1500, 900}, {1700, 1040}, {1300, 800}, {1880, 1020}};
            for (const auto& sz : sizes) {
                w.Resize(sz[0], sz[1]);
                for (double ms : w.Collect("fitted-paint", 700ms)) resizePaint.push_back(ms);
            }
            w.ToggleMaximised();
            for (double ms : w.Collect("fitted-paint", 1500ms)) resizePaint.push_back(ms);
            w.Gaps = nullptr;
        }
    }
    // Enough runs for the medians to hold on a machine busy with other work.
    for (int run = 0; run < 9; ++run) {
        auto [t, rss] = bench::Measure([&] {
            TPicture pic;
            pic.LoadFromFile(pngs + "/a.png");
            return pic.Graphic() ? 0 : 1;
        });
        (void)rss;
        decode.push_back(t * 1000);
        Window w(pngs, display);
        auto first = w.Next("first-paint");
        if (!first) continue;
        firstPaint.push_back(*first);
        if (!w.Activate()) continue;
        std::this_thread::sleep_for(3000ms);
        w.Key("F3");  // b, decoded ahead
        if (auto ms = w.Next("key-to-paint")) pngKey.push_back(*ms);
        w.Next("max-event-gap");
        std::this_thread::sleep_for(3000ms);
        w.Key("F4");  // d, not a neighbour of b: decoded now
        if (w.Next("key-to-paint"))
            if (auto gap = w.Next("max-event-gap")) gaps.push_back(*gap);
        if (run < 5) {
            // A decoded PNG at 100 %: drawn from its own rows at once.
            std::this_thread::sleep_for(500ms);
            w.Key("1");
            if (auto ms = w.Next("zoom-to-full")) pngZoomFull.push_back(*ms);
        }
    }
    Stop(wm);
    Stop(xvfb);

    Report("window key-to-paint, F3 onto a prefetched 24 MP JPEG", jpegKey, "ms", 30);
    Report("window key-to-paint, F3 onto a prefetched 24 MP PNG", pngKey, "ms", 30);
    Report("window max-event-gap while a 24 MP PNG decodes", gaps, "ms", 50, true);
    Report("window zoom to 100 % on a prefetched 24 MP JPEG, first paint", jpegZoomPaint, "ms", 50);
    const double full = bench::Median(fullDecode), zoomFull = bench::Median(jpegZoomFull),
                 atOnce = bench::Median(jpegZoomAtOnce);
    std::printf("window zoom to 100 %% on a prefetched 24 MP JPEG, full-resolution paint: %.1f ms, one full decode: "
                "%.1f ms, ratio %.2f (target 1.10)\n",
                zoomFull, full, full > 0 ? zoomFull / full : 0.0);
    std::printf("window zoom to 100 %% at once after browsing to a 24 MP JPEG, full-resolution paint: %.1f ms, "
                "ratio %.2f to one full decode\n",
                atOnce, full > 0 ? atOnce / full : 0.0);
    Report("window zoom to 100 % on a decoded 24 MP PNG, full-resolution paint", pngZoomFull, "ms", 50);
    Report("window pan at 100 % on a 24 MP JPEG, each repaint", panPaint, "ms", 16);
    Report("window pan at 100 % on a 24 MP JPEG, each repaint", panPaint, "ms", 16, true);
    Report("window resize of a maximised window with a 24 MP JPEG, each repaint", resizePaint, "ms", 30);
    Report("window resize of a maximised window with a 24 MP JPEG, each repaint", resizePaint, "ms", 30, true);
    Report("window longest event-loop gap while zooming, panning and resizing", viewGaps, "ms", 50, true);
    double fp = bench::Median(firstPaint), dec = bench::Median(decode);
    std::printf("window first-paint with a 24 MP PNG: %.1f ms, one decode: %.1f ms\n", fp, dec);
    std::printf("first-paint ratio: %.2f (target 1.05; medians of alternated start-ups in first_paint_bench)\n",
                dec > 0 ? fp / dec : 0.0);
    return 0;
}
