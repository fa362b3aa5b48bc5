// imafolio-cli raster of a 6000 x 4000 JPEG photograph against djpeg -pnm
// writing the same PPM: medians of alternated runs, wall time and peak memory.
#include <cstdio>
#include <string>

#include "Measure.h"

// Runs the two converters in turn seven times on one photograph, writing both pictures into the
// directory given as first argument, or /tmp, then compares the last pair byte for byte. With the
// photograph made, the exit status depends on the median time ratio alone: 0 up to 1.10, otherwise
// 1. Memory and the byte comparison are only printed.
int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string jpg = dir + "/export_bench.jpg";
    if (!bench::MakePhoto(jpg)) return 1;
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::vector<double> ref, ours, refRss, oursRss;
    for (int i = 0; i < 7; ++i) {
        auto [tr, rr] = bench::MeasureShell("djpeg -pnm -outfile " + dir + "/raster_djpeg.ppm " + jpg);
        auto [to, ro] = bench::MeasureShell(cli + " raster " + jpg + " " + dir + "/raster_ours.ppm");
        ref.push_back(tr);
        ours.push_back(to);
        refRss.push_back(static_cast<double>(rr));
        oursRss.push_back(static_cast<double>(ro));
    }
    // cmp -s prints nothing and exits with 0 only when the files are identical.
    bool same = std::system(("cmp -s " + dir + "/raster_djpeg.ppm " + dir + "/raster_ours.ppm").c_str()) == 0;
    double ratio = bench::Median(ours) / bench::Median(ref);
    std::printf("raster %dx%d JPEG: %.3f s, %.1f MB; djpeg -pnm: %.3f s, %.1f MB; same bytes: %s\n", bench::kW,
                bench::kH, bench::Median(ours), bench::Median(oursRss) / 1e6, bench::Median(ref),
                bench::Median(refRss) / 1e6, same ? "yes" : "no");
    std::printf("time ratio: %.2f (target 1.10)\n", ratio);
    return ratio <= 1.10 ? 0 : 1;
}
