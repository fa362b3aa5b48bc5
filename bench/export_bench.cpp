// Exports a 6000 x 4000 JPEG photograph and compares with the floor of one
// decode and one encode (djpeg | cjpeg -dct float -quality 80): wall time and
// peak resident memory against the 24-bit picture, W x H x 3 bytes.
#include <cstdio>
#include <string>

#include "Measure.h"
#include "export/ExportPage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

using bench::kH;
using bench::kW;
using bench::Measure;

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : "/tmp";
    std::string jpg = dir + "/export_bench.jpg";
    std::string pdf = dir + "/export_bench.pdf";
    if (!bench::MakePhoto(jpg)) return 1;
    RegisterPictureFormats();
    int runs = 3;
    double floorBest = 1e9, oursBest = 1e9;
    long floorRss = 0, oursRss = 0;
    for (int i = 0; i < runs; ++i) {
        auto [tf, rf] = Measure([&] {
            std::string cmd = "djpeg " + jpg + " | cjpeg -dct float -quality 80 > /dev/null";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        auto [to, ro] = Measure([&] {
            TPicture pic;
            pic.LoadFromFile(jpg);
            TExportPage page;
            page.Export(*pic.Graphic(), pdf);
            return 0;
        });
        floorBest = std::min(floorBest, tf);
        oursBest = std::min(oursBest, to);
        floorRss = std::max(floorRss, rf);
        oursRss = std::max(oursRss, ro);
    }
    double picture = static_cast<double>(kW) * kH * 3;
    std::printf("export %dx%d: %.3f s, floor (djpeg | cjpeg -dct float -quality 80): %.3f s\n", kW, kH, oursBest,
                floorBest);
    std::printf("time ratio: %.2f (target 1.15)\n", oursBest / floorBest);
    std::printf("peak RSS: %.1f MB, picture W*H*3: %.1f MB\n", static_cast<double>(oursRss) / 1e6, picture / 1e6);
    std::printf("memory ratio: %.2f (target 1.25)\n", static_cast<double>(oursRss) / picture);
    return 0;
}
