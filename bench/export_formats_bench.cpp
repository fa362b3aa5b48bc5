// Peak resident memory of exporting a 6000 x 4000 picture read from PNG,
// TIFF and BMP files, against the 24-bit picture, W x H x 3 bytes, and
// against what reading the file alone takes (the floor for any export).
#include <cstdio>
#include <string>

#include "Measure.h"
#include "export/ExportPage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

// Exits with 1 when an input file can't be made or a format goes over its memory limit, and with 0
// otherwise.
int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string jpg = dir + "/export_bench.jpg", ppm = dir + "/export_formats.ppm";
    // All three formats are made from this one PPM, so they hold the same pixels; files already
    // there are reused.
    if (!bench::MakePhoto(jpg) || !bench::Derive(ppm, "djpeg -pnm " + jpg)) return 1;
    struct Format {
        const char* name;
        std::string file;
        std::string make;
    } formats[] = {
        {"PNG", dir + "/export_formats.png", "pnmtopng " + ppm},
        {"TIFF", dir + "/export_formats.tif", "pnmtotiff " + ppm},
        {"BMP", dir + "/export_formats.bmp", "ppmtobmp -bpp 24 " + ppm},
    };
    // Done before the forks below, so each child inherits the registration.
    RegisterPictureFormats();
    const double picture = static_cast<double>(bench::kW) * bench::kH * 3;
    int status = 0;
    for (const Format& f : formats) {
        // Derive appends its own redirection of standard output, so only the converter's messages
        // are dropped here.
        if (!bench::Derive(f.file, f.make + " 2>/dev/null")) return 1;
        std::vector<double> load, exp, loadT, expT;
        for (int i = 0; i < 3; ++i) {
            // A non-zero return makes Measure end the whole benchmark.
            auto [tl, rl] = bench::Measure([&] {
                TPicture pic;
                pic.LoadFromFile(f.file);
                return pic.Graphic() ? 0 : 1;
            });
            // The export child reads the file again, so its peak covers reading and exporting
            // together.
            auto [te, re] = bench::Measure([&] {
                TPicture pic;
                pic.LoadFromFile(f.file);
                TExportPage page;
                page.Export(*pic.Graphic(), dir + "/export_formats.pdf");
                return 0;
            });
            load.push_back(static_cast<double>(rl));
            exp.push_back(static_cast<double>(re));
            loadT.push_back(tl);
            expT.push_back(te);
        }
        // The picture is 6000 x 4000 x 3 = 72 MB, so a median peak of 90 MB gives 1.25.
        double ratio = bench::Median(exp) / picture;
        std::printf("export %s %dx%d: %.3f s, peak RSS %.1f MB (reading alone %.1f MB, %.3f s)\n", f.name, bench::kW,
                    bench::kH, bench::Median(expT), bench::Median(exp) / 1e6, bench::Median(load) / 1e6,
                    bench::Median(loadT));
        std::printf("memory ratio %s: %.2f of W*H*3 (target 1.40), %.2f of reading alone\n", f.name, ratio,
                    bench::Median(exp) / bench::Median(load));
        // The loop goes on, so the remaining formats are still measured and printed.
        if (ratio > 1.4) status = 1;
    }
    return status;
}
