// AVIF export of a 6000 x 4000 photo against its floor: libavif (with the
// AV1 decoder it is built with, on as many threads as the reader gives it)
// decoding into RGB rows and libjpeg-turbo compressing them at quality 80, in
// this process, as the export's own two steps; the decode alone against the
// floor's; and the raster against avifdec on the same file. The runs
// alternate, each pair in turns of order, and the figures are medians, with
// the peak memory of each in W x H x 3. Our outputs and avifdec's go to a
// RAM file system (/dev/shm), as the floor's go nowhere: the disk's flush
// before the rename is not the decoder's time, and one program's 72 MB
// written back to the disk would slow whichever runs next.
#include <avif/avif.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Measure.h"
#include "export/ExportPage.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

namespace {

// The floor: the same decode and conversion the reader asks of libavif, then
// the JPEG the export writes, without anything of ours in between. Its rows
// are not cleared before the conversion overwrites them, as ours are not.
int Floor(const std::string& file, bool compress) {
    avifDecoder* dec = avifDecoderCreate();
    dec->maxThreads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    if (avifDecoderSetIOFile(dec, file.c_str()) != AVIF_RESULT_OK || avifDecoderParse(dec) != AVIF_RESULT_OK ||
        avifDecoderNextImage(dec) != AVIF_RESULT_OK)
        return 1;
    TBitmap rows;
    rows.SetPixelFormat(pf24bit);
    rows.SetSizeForOverwrite(static_cast<int>(dec->image->width), static_cast<int>(dec->image->height));
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, dec->image);
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.pixels = rows.Bits();
    rgb.rowBytes = static_cast<uint32_t>(rows.Stride());
    if (avifImageYUVToRGB(dec->image, &rgb) != AVIF_RESULT_OK) return 1;
    avifDecoderDestroy(dec);
    if (!compress) return 0;
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(80);
    jpeg.CompressFrom(rows);
    return jpeg.Empty() ? 1 : 0;
}

// Ours and the reference alternated `runs` times, the first of the two in
// turns. Their medians (seconds, W x H x 3 multiples), and the median of the
// ratios of each pair run side by side: on a shared machine the load drifts
// over the seconds a benchmark takes, and a pair sees the same load.
struct TPaired {
    double ours = 0, reference = 0, oursPeak = 0, referencePeak = 0, ratio = 0;
};

template <typename Ours, typename Reference>
TPaired Alternate(int runs, Ours ours, Reference reference) {
    std::vector<double> ot, rt, om, rm, ratios;
    for (int i = 0; i < runs; ++i) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (turn == 0) == (i % 2 == 0);
            auto [t, m] = oursNow ? ours() : reference();
            (oursNow ? ot : rt).push_back(t);
            (oursNow ? om : rm).push_back(static_cast<double>(m));
        }
        ratios.push_back(ot.back() / rt.back());
    }
    const double picture = static_cast<double>(bench::kW) * bench::kH * 3;
    return {bench::Median(ot), bench::Median(rt), bench::Median(om) / picture, bench::Median(rm) / picture,
            bench::Median(ratios)};
}
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string jpg = dir + "/export_bench.jpg", png = dir + "/avif_bench.png", avif = dir + "/avif_bench.avif";
    if (!bench::MakePhoto(jpg) || !bench::Derive(png, "convert " + jpg + " png:-")) return 1;
    if (!bench::Exists(avif))
        bench::Shell("avifenc -s 8 --min 20 --max 30 -j 4 " + png + " " + avif + ".tmp.avif >/dev/null && mv " + avif + ".tmp.avif " + avif);
    RegisterPictureFormats();
    const std::string out = access("/dev/shm", W_OK) == 0 ? "/dev/shm/imafolio-avif-bench-" + std::to_string(getpid()) : dir + "/avif_bench";
    const std::string pdf = out + ".pdf", ppm = out + ".ppm", y4m = out + ".y4m";
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    const int runs = 9;
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("load average %.1f, %u cores; medians of %d alternated runs, ratio the median of the pairs' ratios\n", load[0],
                std::thread::hardware_concurrency(), runs);
    const TPaired exported = Alternate(
        runs,
        [&] {
            return bench::Measure([&] {
                TPicture pic;
                pic.LoadFromFile(avif);
                TExportPage page;
                page.Export(*pic.Graphic(), pdf);
                return 0;
            });
        },
        [&] { return bench::Measure([&] { return Floor(avif, true); }); });
    std::printf("AVIF export 6000x4000: ours %.3f s, floor %.3f s, ratio %.2f (goal 1.10); peak %.2f x W*H*3 (floor %.2f)\n",
                exported.ours, exported.reference, exported.ratio, exported.oursPeak, exported.referencePeak);
    const TPaired decoded = Alternate(
        runs,
        [&] {
            return bench::Measure([&] {
                TPicture pic;
                pic.LoadFromFile(avif);
                return pic.Graphic() && !pic.Graphic()->Empty() ? 0 : 1;
            });
        },
        [&] { return bench::Measure([&] { return Floor(avif, false); }); });
    std::printf("AVIF decode 6000x4000: ours %.3f s, floor %.3f s, ratio %.2f; peak %.2f x W*H*3 (floor %.2f)\n",
                decoded.ours, decoded.reference, decoded.ratio, decoded.oursPeak, decoded.referencePeak);
    const TPaired raster = Alternate(
        runs, [&] { return bench::MeasureShell(cli + " raster " + avif + " " + ppm); },
        [&] { return bench::MeasureShell("avifdec -j 4 " + avif + " " + y4m + " >/dev/null"); });
    std::printf("AVIF raster 6000x4000: ours %.3f s, avifdec to raw frames %.3f s, ratio %.2f\n", raster.ours,
                raster.reference, raster.ratio);
    for (const std::string& f : {pdf, ppm, y4m}) std::remove(f.c_str());
    return exported.ratio > 1.1 ? 1 : 0;
}
