// Thumbnails of a folder of 12-megapixel JPEGs with an empty cache:
// imafolio-cli thumbnail on every core against ImageMagick's
// `convert -thumbnail 128x128`, one process a file, as many at a time as
// there are cores. Medians of alternated runs; the goal is to be faster.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string folder = dir + "/thumbnail_bench";
    const std::string photo = folder + "/photo.jpg";
    constexpr int kFiles = 48;
    bench::Shell("mkdir -p " + folder + "/in");
    if (!bench::Exists(photo))
        bench::Shell("convert -size 1000x750 plasma:fractal -seed 3 -resize 4000x3000! -attenuate 0.3 +noise Gaussian "
                     "-quality 90 " + photo);
    std::string files;
    for (int i = 0; i < kFiles; ++i) {
        const std::string f = folder + "/in/p" + std::to_string(i) + ".jpg";
        if (!bench::Exists(f)) bench::Shell("cp " + photo + " " + f);
        files += " " + f;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    const std::string ours = "rm -rf " + folder + "/cache && XDG_CACHE_HOME=" + folder + "/cache " + cli +
                             " thumbnail -j " + std::to_string(cores) + files + " >/dev/null";
    const std::string theirs = "rm -rf " + folder + "/out && mkdir -p " + folder + "/out && ls " + folder +
                               "/in | xargs -P " + std::to_string(cores) + " -I{} convert " + folder +
                               "/in/{} -thumbnail 128x128 " + folder + "/out/{}.png";
    std::vector<double> a, b;
    for (int i = 0; i < 5; ++i) {
        a.push_back(bench::MeasureShell(ours).first);
        b.push_back(bench::MeasureShell(theirs).first);
    }
    const double ratio = bench::Median(a) / bench::Median(b);
    std::printf("thumbnails of %d JPEGs of 12 MP on %u cores: ours %.3f s, convert -thumbnail %.3f s, ratio %.2f (goal < 1)\n",
                kFiles, cores, bench::Median(a), bench::Median(b), ratio);
    return ratio < 1 ? 0 : 1;
}
