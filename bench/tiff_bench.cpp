// TIFF reading of 24-megapixel pictures against the reference tools, timed
// in the same run: a run of ours and one of the reference in turn, five times,
// and the medians compared.
//  - an LZW RGB photo, and the same as Deflate with differencing and as
//    JPEG, against libtiff's own decoding (tiffcp to an uncompressed copy
//    thrown away);
//  - uncompressed CIE L*a*b* and CMYK pictures of 8 and 16 bits, where the
//    work is the colour conversion, against ImageMagick reading the same file
//    into RGB (its conversion to a PPM thrown away).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "pictures/TIFFGraphic.h"
#include "Measure.h"
#include "platform/core/Stream.h"

namespace {
using bench::Exists;
using bench::Median;
using bench::Time;




struct TCase {
    const char* name;
    const char* file;         // in the bench folder
    const char* makeArgs;     // ImageMagick options that make it from a photo-like picture
    const char* reference;    // the reference command; %s is the file
    const char* referenceName;
};

const TCase kCases[] = {
    {"LZW RGB 8-bit", "lzw-rgb-6000x4000.tif", "-compress lzw", "tiffcp -c none %s /dev/null 2>/dev/null",
     "libtiff (tiffcp -c none)"},
    {"Lab 8-bit", "lab8-6000x4000.tif", "-colorspace Lab -depth 8 -compress none",
     "convert %s -depth 8 ppm:/dev/null", "ImageMagick (convert to RGB)"},
    {"Lab 16-bit", "lab16-6000x4000.tif", "-colorspace Lab -depth 16 -compress none",
     "convert %s -depth 8 ppm:/dev/null", "ImageMagick (convert to RGB)"},
    {"CMYK 8-bit", "cmyk8-6000x4000.tif", "-colorspace CMYK -depth 8 -compress none",
     "convert %s -depth 8 ppm:/dev/null", "ImageMagick (convert to RGB)"},
    {"CMYK 16-bit", "cmyk16-6000x4000.tif", "-colorspace CMYK -depth 16 -compress none",
     "convert %s -depth 8 ppm:/dev/null", "ImageMagick (convert to RGB)"},
    {"Deflate RGB 8-bit, differencing", "zip-rgb-6000x4000.tif", "-compress zip -define tiff:predictor=2",
     "tiffcp -c none %s /dev/null 2>/dev/null", "libtiff (tiffcp -c none)"},
    {"JPEG RGB 8-bit, quality 90", "jpeg-rgb-6000x4000.tif", "-compress jpeg -quality 90",
     "tiffcp -c none %s /dev/null 2>/dev/null", "libtiff (tiffcp -c none)"},
};

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

bool Make(const std::string& file, const char* args) {
    struct stat st{};
    if (::stat(file.c_str(), &st) == 0) return true;
    // A photo-like picture: a real picture enlarged, with noise so that LZW
    // meets strings of every length and the colours cover the gamut.
    const std::string cmd =
        "convert rose: -resize 6000x4000! -attenuate 0.3 +noise Uniform " + std::string(args) + " " + Quoted(file);
    return std::system(cmd.c_str()) == 0;
}

int RunCase(const TCase& c, const std::string& file) {
    TMemoryStream data;
    data.LoadFromFile(file);
    std::string ref = c.reference;
    ref.replace(ref.find("%s"), 2, Quoted(file));
    int width = 0, height = 0;
    std::vector<double> ours, theirs;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(Time([&] {
            TTIFFGraphic g;
            data.SetPosition(0);
            g.LoadFromStream(data);
            width = g.Width();
            height = g.Height();
        }));
        theirs.push_back(Time([&] {
            if (std::system(ref.c_str()) == -1) std::exit(1);
        }));
    }
    const double a = Median(ours), b = Median(theirs);
    std::printf("%s: picture %dx%d, %lld bytes\n", c.name, width, height, static_cast<long long>(data.Size()));
    std::printf("  TTIFFGraphic: %.3f s\n  %s: %.3f s\n  ratio: %.2f\n", a, c.referenceName, b, a / b);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // argv[1]: the folder that keeps the generated files (run-bench passes
    // one), or a TIFF file to time against libtiff instead.
    struct stat st{};
    if (argc > 1 && ::stat(argv[1], &st) == 0 && !S_ISDIR(st.st_mode)) return RunCase(kCases[0], argv[1]);
    char tmp[] = "/tmp/imafolio-bench-XXXXXX";
    const bool temporary = argc <= 1;
    if (temporary && !::mkdtemp(tmp)) return 1;
    const std::string dir = temporary ? tmp : argv[1];
    int status = 0;
    for (const TCase& c : kCases) {
        const std::string file = dir + "/" + c.file;
        if (!Make(file, c.makeArgs)) {
            std::cerr << "could not make " << file << " with ImageMagick\n";
            status = 1;
            continue;
        }
        status |= RunCase(c, file);
        if (temporary) std::remove(file.c_str());
    }
    if (temporary) ::rmdir(tmp);
    return status;
}
