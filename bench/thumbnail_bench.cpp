// Thumbnails with an empty cache:
//  - imafolio-cli thumbnail on every core against ImageMagick's
//    `convert -thumbnail 128x128`, one process a file, as many at a time as
//    there are cores (xargs -P; each convert on one thread, as they share
//    the cores), over the strip benchmark's folder of 12 MP JPEGs: its first
//    400 files, so that 5 alternated runs of each fit in the time (the
//    whole 3,000 with IMAFOLIO_BENCH_ALL=1). Goal: faster.
//  - the peak memory of one thumbnail of a 24 MP PNG and TIFF, reduced
//    while they decode, against their full 24-bit bitmap (72 MB) and the
//    same pictures in a layout decoded whole (interlaced PNG, tiled TIFF).
//    Goal: far below the bitmap (under a quarter of it).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "Measure.h"

int main(int argc, char** argv) {
    char* real = ::realpath(argc > 1 ? argv[1] : "/tmp", nullptr);
    if (!real) return 1;
    const std::string dir = real;
    std::free(real);
    const std::string folder = bench::TwelveMegapixelFolder(dir, 3000, 3);
    const int files = std::getenv("IMAFOLIO_BENCH_ALL") ? 3000 : 400;
    const std::string work = dir + "/thumbnail_bench";
    bench::Shell("mkdir -p '" + work + "'");
    const std::string list = work + "/files.txt";
    bench::Shell("ls '" + folder + "' | head -n " + std::to_string(files) + " | sed 's|^|" + folder + "/|' > '" + list + "'");

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    const std::string ours = "rm -rf '" + work + "/cache' && XDG_CACHE_HOME='" + work + "/cache' xargs -a '" + list +
                             "' " + cli + " thumbnail -j " + std::to_string(cores) + " >/dev/null";
    const std::string theirs = "rm -rf '" + work + "/out' && mkdir -p '" + work + "/out' && MAGICK_THREAD_LIMIT=1 xargs -a '" +
                               list + "' -P " + std::to_string(cores) + " -I{} sh -c 'convert \"$1\" -thumbnail 128x128 \"" +
                               work + "/out/$(basename \"$1\").png\"' _ {}";
    std::vector<double> a, b;
    for (int i = 0; i < 5; ++i) {
        a.push_back(bench::MeasureShell(ours).first);
        b.push_back(bench::MeasureShell(theirs).first);
    }
    const double ratio = bench::Median(a) / bench::Median(b);
    std::printf("thumbnails of %d JPEGs of 12 MP on %u cores: ours %.2f s, convert -thumbnail %.2f s, ratio %.2f (goal < 1)\n",
                files, cores, bench::Median(a), bench::Median(b), ratio);

    // One thumbnail of a big PNG and TIFF: the peak resident memory.
    const std::string jpg = dir + "/photo-6000x4000.jpg";
    if (!bench::MakePhoto(jpg)) return 1;
    const std::string png = dir + "/photo-6000x4000.png", interlaced = dir + "/photo-6000x4000-interlaced.png";
    const std::string tif = dir + "/photo-6000x4000-lzw.tif", tiled = dir + "/photo-6000x4000-tiled.tif";
    if (!bench::Derive(png, "convert '" + jpg + "' png:-") ||
        !bench::Derive(interlaced, "convert '" + jpg + "' -interlace PNG png:-") ||
        !bench::Derive(tif, "convert '" + jpg + "' -compress lzw tif:-") ||
        !bench::Derive(tiled, "convert '" + jpg + "' -compress lzw -define tiff:tile-geometry=256x256 tif:-"))
        return 1;
    const double bitmap = 6000.0 * 4000 * 3;
    bool lean = true;
    for (const auto& [name, reduced, whole] :
         {std::tuple{"PNG", png, interlaced}, std::tuple{"TIFF", tif, tiled}}) {
        auto peak = [&](const std::string& picture) {
            std::vector<double> mb;
            double t = 0;
            for (int i = 0; i < 5; ++i) {
                const auto [secs, rss] = bench::MeasureShell("exec " + cli + " thumbnail '" + picture + "' --out '" + work +
                                                             "/one.png' >/dev/null");
                mb.push_back(static_cast<double>(rss));
                t += secs / 5;
            }
            return std::pair{bench::Median(mb), t};
        };
        const auto [r, rt] = peak(reduced);
        const auto [w, wt] = peak(whole);
        std::printf("thumbnail of a 24 MP %s: peak %.0f MB reduced while decoding (%.2f x the 72 MB bitmap, %.2f s), "
                    "%.0f MB decoded whole (%s, %.2f s)\n",
                    name, r / 1e6, r / bitmap, rt, w / 1e6, std::string(name) == "PNG" ? "interlaced" : "tiled", wt);
        lean = lean && r < bitmap / 4;
    }
    return ratio < 1 && lean ? 0 : 1;
}
