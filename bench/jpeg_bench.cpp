// JPEG speed against the libjpeg command-line tools on a 6000 x 4000 photo:
// load and draw into the raster copy vs djpeg, encode at quality 80 with the
// floating-point DCT vs cjpeg, and a draw into a 576 x 412 view (reduced
// decode) vs a full decode. Prints the ratios.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "export/RasterCopy.h"
#include "platform/graphics/Canvas.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/Stream.h"

#include "Measure.h"

namespace {
using bench::Exists;
using bench::Shell;


double Seconds(const std::function<void()>& f, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "bench-data";
    const int runs = 5;
    ::mkdir(dir.c_str(), 0777);
    const std::string jpg = dir + "/photo-6000x4000.jpg";
    const std::string ppm = dir + "/photo-6000x4000.ppm";
    if (!Exists(jpg)) {
        // Photo-like: smooth shapes enlarged, with grain.
        Shell("convert -size 750x500 -seed 11 plasma:fractal -resize 6000x4000! -attenuate 0.4 +noise Gaussian "
              "-quality 90 -sampling-factor 2x2 '" + jpg + "'");
    }
    if (!Exists(ppm)) Shell("djpeg -outfile '" + ppm + "' '" + jpg + "'");

    // Load and draw into the raster copy, vs djpeg writing its picture.
    double djpeg = Seconds([&] { Shell("djpeg -outfile /dev/null '" + jpg + "'"); }, runs);
    TBitmap copy;
    double load = Seconds(
        [&] {
            TJPEGImage j;
            j.LoadFromFile(jpg);
            copy = MakeRasterCopy(j);
        },
        runs);
    std::printf("decode  : imafolio %.3f s, djpeg %.3f s, ratio %.3f (goal <= 1.05)\n", load, djpeg, load / djpeg);

    // Encode the raster copy at quality 80, floating-point DCT, vs cjpeg.
    double cjpeg = Seconds([&] { Shell("cjpeg -dct float -quality 80 -outfile /dev/null '" + ppm + "'"); }, runs);
    TJPEGImage enc;
    enc.SetCompressionQuality(80);
    double encode = Seconds(
        [&] {
            enc.AssignBitmap(std::move(copy));
            TMemoryStream m;
            m.Reserve(16 << 20);
            enc.SaveToStream(m);
            copy = TBitmap(enc.Bitmap());  // back for the next run, outside the timing below
        },
        1);
    encode = Seconds(
        [&] {
            enc.SetCompressionQuality(81);
            enc.SetCompressionQuality(80);  // drops the data made, keeps the bitmap
            TMemoryStream m;
            m.Reserve(16 << 20);
            enc.SaveToStream(m);
        },
        runs);
    std::printf("encode  : imafolio %.3f s, cjpeg %.3f s, ratio %.3f (goal <= 1.05)\n", encode, cjpeg, encode / cjpeg);

    // A 576 x 412 view: reduced decode, vs a full decode (alone, and drawn
    // into the same view as a viewer without reduced decoding would).
    TMemoryStream data;
    data.LoadFromFile(jpg);
    auto drawView = [&](bool reduced) {
        TJPEGImage j;
        data.SetPosition(0);
        j.LoadFromStream(data);
        TBitmap v(576, 412, pf24bit);
        v.Canvas().StretchMode = smSmooth;
        if (reduced) v.Canvas().StretchDraw({0, 0, 576, 412}, j);
        else v.Canvas().StretchDraw({0, 0, 576, 412}, j.Bitmap());
    };
    double full = Seconds(
        [&] {
            TJPEGImage j;
            data.SetPosition(0);
            j.LoadFromStream(data);
            (void)j.Bitmap();
        },
        runs);
    double fullView = Seconds([&] { drawView(false); }, runs);
    double view = Seconds([&] { drawView(true); }, runs);
    std::printf("view    : 576x412 draw %.3f s; full decode %.3f s (%.1f x); full decode drawn %.3f s (%.1f x) "
                "(goal >= 5)\n",
                view, full, full / view, fullView, fullView / view);
    // Most of a reduced decode is the entropy decoding, which no scale avoids.
    double djpeg8 = Seconds([&] { Shell("djpeg -scale 1/8 -outfile /dev/null '" + jpg + "'"); }, runs);
    std::printf("          djpeg -scale 1/8 %.3f s vs djpeg %.3f s\n", djpeg8, djpeg);
    return 0;
}
