// The window's first paint at start-up (IMAFOLIO_TRACE=1, from the start of
// the program to the end of the first paint of a picture) in a folder whose
// first file is a 6000 x 4000 picture, against the work that paint cannot do
// without, measured in the same run: one decode of the PNG (the picture
// holder's load, in a child process), and for the JPEG its decode at the
// view's size (load and draw into a view of the window's design size, as the
// view makes it). Window start-ups and decodes alternate; the figures are
// medians. The window runs under an Xvfb of its own (the display number
// chosen by Xvfb) with openbox. IMAFOLIO_BENCH_RUNS sets the runs of each
// (default 7, at least 5).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <thread>

#include "Measure.h"
#include "Process.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

namespace {

using namespace std::chrono_literals;
using bench::Spawn;
using bench::Stop;

// Reads lines from fd until one starts with head; returns the number after it.
std::optional<double> NextValue(int fd, const std::string& head, std::chrono::milliseconds timeout) {
    std::string buf;
    auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (line.rfind(head, 0) == 0) return std::stod(line.substr(head.size()));
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char tmp[4096];
        ssize_t n = read(fd, tmp, sizeof tmp);
        if (n <= 0) return std::nullopt;
        buf.append(tmp, static_cast<size_t>(n));
    }
}

// One start-up of the window in folder: its first-paint figure.
std::optional<double> FirstPaint(const std::string& folder, const std::string& display) {
    int fd = -1;
    pid_t pid = Spawn(folder, {std::string(IMAFOLIO_BIN_DIR) + "/imafolio"},
                      // Its settings in the folder (hidden there), never the user's.
                      {"IMAFOLIO_TRACE=1", "DISPLAY=" + display, "XDG_CONFIG_HOME=" + folder + "/.config"}, &fd);
    auto ms = NextValue(fd, "imafolio-trace: first-paint ", 30s);
    Stop(pid);
    close(fd);
    return ms;
}

bool Link(const std::string& from, const std::string& to) {
    if (access(to.c_str(), R_OK) == 0) return true;
    return link(from.c_str(), to.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string jpg = dir + "/export_bench.jpg", ppm = dir + "/export_formats.ppm", png = dir + "/export_formats.png";
    if (!bench::MakePhoto(jpg) || !bench::Derive(ppm, "djpeg -pnm " + jpg) ||
        !bench::Derive(png, "pnmtopng " + ppm + " 2>/dev/null"))
        return 1;
    // A folder of two pictures each, the first one shown at start-up.
    const std::string pngs = dir + "/first-paint-png", jpegs = dir + "/first-paint-jpeg";
    mkdir(pngs.c_str(), 0755);
    mkdir(jpegs.c_str(), 0755);
    if (!Link(png, pngs + "/a.png") || !Link(png, pngs + "/b.png") || !Link(jpg, jpegs + "/a.jpg") ||
        !Link(jpg, jpegs + "/b.jpg"))
        return 1;
    if (std::system("command -v Xvfb >/dev/null && command -v openbox >/dev/null") != 0) {
        std::printf("first paint: Xvfb and openbox are needed\n");
        return 1;
    }
    const char* env = std::getenv("IMAFOLIO_BENCH_RUNS");
    const int runs = env ? std::max(5, std::atoi(env)) : 7;

    // Xvfb picks a free display and writes its number on the pipe.
    int dfd[2];
    if (pipe(dfd) != 0) return 1;
    pid_t xvfb = Spawn("", {"Xvfb", "-displayfd", std::to_string(dfd[1]), "-screen", "0", "1280x1024x24", "-nolisten",
                            "tcp"},
                       {}, nullptr, dfd[1]);
    close(dfd[1]);
    auto number = NextValue(dfd[0], "", 10s);
    close(dfd[0]);
    if (!number) {
        std::printf("first paint: Xvfb did not start\n");
        Stop(xvfb);
        return 1;
    }
    const std::string display = ":" + std::to_string(static_cast<int>(*number));
    pid_t wm = Spawn("", {"openbox"}, {"DISPLAY=" + display}, nullptr);
    std::this_thread::sleep_for(500ms);

    RegisterPictureFormats();
    auto decodePng = [&] {
        TPicture pic;
        pic.LoadFromFile(pngs + "/a.png");
        return pic.Graphic() ? 0 : 1;
    };
    // The window's design view: 576 x 412.
    auto drawJpeg = [&] {
        TPicture pic;
        pic.LoadFromFile(jpegs + "/a.jpg");
        const TGraphic* g = pic.Graphic();
        if (!g) return 1;
        TBitmap view;
        view.SetPixelFormat(pf32bit);
        view.SetSize(576, 412);
        view.Canvas().StretchMode = smSmooth;
        // Fitted and centred (a landscape picture takes the view's width).
        const int h = 576 * g->Height() / g->Width(), top = (412 - h) / 2;
        g->Draw(view.Canvas(), {0, top, 576, top + h});
        return 0;
    };
    FirstPaint(pngs, display);  // the page cache and Qt's own files warmed
    std::vector<double> pngPaint, pngDecode, jpegPaint, jpegDecode;
    for (int r = 0; r < runs; ++r) {
        pngDecode.push_back(bench::Measure(decodePng).first * 1000);
        if (auto ms = FirstPaint(pngs, display)) pngPaint.push_back(*ms);
        jpegDecode.push_back(bench::Measure(drawJpeg).first * 1000);
        if (auto ms = FirstPaint(jpegs, display)) jpegPaint.push_back(*ms);
    }
    Stop(wm);
    Stop(xvfb);
    UnregisterPictureFormats();

    auto line = [](const char* what, const std::vector<double>& paint, const char* against,
                   const std::vector<double>& base) {
        if (paint.size() < 5) {
            std::printf("%s: too few start-ups gave a figure (%zu)\n", what, paint.size());
            return false;
        }
        const double p = bench::Median(paint), b = bench::Median(base);
        std::printf("%s: first paint %.1f ms, %s %.1f ms (medians of %zu and %zu), ratio %.2f (goal <= 1.05)\n", what,
                    p, against, b, paint.size(), base.size(), p / b);
        return p / b <= 1.05;
    };
    const bool pngOk = line("window start-up, 24 MP PNG", pngPaint, "one decode", pngDecode);
    const bool jpegOk = line("window start-up, 24 MP JPEG", jpegPaint, "one decode at the view's size", jpegDecode);
    return pngOk && jpegOk ? 0 : 1;
}
