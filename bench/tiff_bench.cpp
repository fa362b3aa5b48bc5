// Decoding time of a 24-megapixel LZW RGB TIFF, against libtiff's own
// decoding of the same file (tiffcp to an uncompressed copy thrown away).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <unistd.h>

#include "pictures/TIFFGraphic.h"
#include "platform/Stream.h"

namespace {
double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

template <typename F>
double BestOf(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, Seconds(t0, t1));
    }
    return best;
}
}  // namespace

int main(int argc, char** argv) {
    std::string file;
    char dir[] = "/tmp/imafolio-bench-XXXXXX";
    if (argc > 1) {
        file = argv[1];
    } else {
        if (!::mkdtemp(dir)) return 1;
        file = std::string(dir) + "/big.tif";
        // A photo-like picture: a real picture enlarged, with noise so that
        // LZW meets strings of every length.
        std::string cmd = "convert rose: -resize 6000x4000! -attenuate 0.3 +noise Uniform -compress lzw '" + file + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "could not make the test file with ImageMagick\n";
            return 1;
        }
    }
    TMemoryStream data;
    data.LoadFromFile(file);
    int width = 0, height = 0;
    const double ours = BestOf(5, [&] {
        TTIFFGraphic g;
        data.SetPosition(0);
        g.LoadFromStream(data);
        width = g.Width();
        height = g.Height();
    });
    const std::string tiffcp = "tiffcp -c none '" + file + "' /dev/null 2>/dev/null";
    const double ref = BestOf(5, [&] {
        if (std::system(tiffcp.c_str()) == -1) std::exit(1);
    });
    std::printf("picture %dx%d, %lld bytes\n", width, height, static_cast<long long>(data.Size()));
    std::printf("TTIFFGraphic: %.3f s\nlibtiff (tiffcp -c none): %.3f s\nratio: %.2f\n", ours, ref, ours / ref);
    if (argc <= 1) {
        std::remove(file.c_str());
        ::rmdir(dir);
    }
    return 0;
}
