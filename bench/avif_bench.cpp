// AVIF export of a 6000 x 4000 photo against its floor: libavif (with the
// AV1 decoder it is built with) decoding into RGB rows and libjpeg-turbo
// compressing them at quality 80, in this process, as the export's own two
// steps; and the raster against avifdec on the same file. Medians of
// alternated runs, with the peak memory of each in W x H x 3.
#include <avif/avif.h>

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
// the JPEG the export writes, without anything of ours in between.
int Floor(const std::string& file) {
    avifDecoder* dec = avifDecoderCreate();
    dec->maxThreads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    if (avifDecoderSetIOFile(dec, file.c_str()) != AVIF_RESULT_OK || avifDecoderParse(dec) != AVIF_RESULT_OK ||
        avifDecoderNextImage(dec) != AVIF_RESULT_OK)
        return 1;
    TBitmap rows(static_cast<int>(dec->image->width), static_cast<int>(dec->image->height), pf24bit);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, dec->image);
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    rgb.pixels = rows.Bits();
    rgb.rowBytes = static_cast<uint32_t>(rows.Stride());
    if (avifImageYUVToRGB(dec->image, &rgb) != AVIF_RESULT_OK) return 1;
    avifDecoderDestroy(dec);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(80);
    jpeg.CompressFrom(rows);
    return jpeg.Empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string jpg = dir + "/export_bench.jpg", png = dir + "/avif_bench.png", avif = dir + "/avif_bench.avif";
    if (!bench::MakePhoto(jpg) || !bench::Derive(png, "convert " + jpg + " png:-")) return 1;
    if (!bench::Exists(avif))
        bench::Shell("avifenc -s 8 --min 20 --max 30 -j 4 " + png + " " + avif + ".tmp.avif >/dev/null && mv " + avif + ".tmp.avif " + avif);
    RegisterPictureFormats();
    const double picture = static_cast<double>(bench::kW) * bench::kH * 3;
    const std::string pdf = dir + "/avif_bench.pdf", ppm = dir + "/avif_bench.ppm";
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::vector<double> oursT, floorT, oursM, floorM, rasterT, avifdecT;
    for (int i = 0; i < 5; ++i) {
        auto [to, mo] = bench::Measure([&] {
            TPicture pic;
            pic.LoadFromFile(avif);
            TExportPage page;
            page.Export(*pic.Graphic(), pdf);
            return 0;
        });
        auto [tf, mf] = bench::Measure([&] { return Floor(avif); });
        oursT.push_back(to), oursM.push_back(static_cast<double>(mo));
        floorT.push_back(tf), floorM.push_back(static_cast<double>(mf));
        rasterT.push_back(bench::MeasureShell(cli + " raster " + avif + " " + ppm).first);
        avifdecT.push_back(bench::MeasureShell("avifdec -j 4 " + avif + " " + dir + "/avif_bench.dec.y4m >/dev/null").first);
    }
    const double ratio = bench::Median(oursT) / bench::Median(floorT);
    std::printf("AVIF export 6000x4000: ours %.3f s, floor %.3f s, ratio %.2f (goal 1.10); peak %.2f x W*H*3 (floor %.2f)\n",
                bench::Median(oursT), bench::Median(floorT), ratio, bench::Median(oursM) / picture,
                bench::Median(floorM) / picture);
    std::printf("AVIF raster 6000x4000: ours %.3f s, avifdec to raw frames %.3f s, ratio %.2f\n", bench::Median(rasterT),
                bench::Median(avifdecT), bench::Median(rasterT) / bench::Median(avifdecT));
    return ratio > 1.1 ? 1 : 0;
}
