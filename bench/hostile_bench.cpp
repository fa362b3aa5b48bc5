// Small files that claim large pictures, through the command line: time and
// peak memory of `info`, `raster` and `export`, against the picture's own
// 24-bit bitmap (W x H x 3 bytes). A lossless WebP of 16,384 pixels square
// in 32 bytes, animations of full-canvas and of 1 x 1 frames on that canvas,
// a PNG of that size turned by its EXIF orientation, and six of the WebP
// pictures exported by six workers. Medians of 3 runs.
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "../tests/support/WebPBuilder.h"
#include "Measure.h"

namespace {
using bench::Median;
using bench::MeasureShell;
using namespace testing_support::webp;

constexpr int kSide = 16384;
// Three bytes for each of 16384 x 16384 pixels come to 805,306,368, about 805 MB. This is the unit
// of the last figure Report prints, so a peak of 403 MB shows as 0.50.
const double kBitmap = 3.0 * kSide * kSide;

// A file that cannot be opened or is written short ends the program, since a truncated picture
// would be measured as something else.
void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::exit(1);
    std::fclose(f);
}

// PNG stores its integers high byte first, so 16384 (0x4000) goes out as 00 00 40 00.
void PutBE(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 3; i >= 0; --i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// The length counts the data alone, while the CRC covers the tag and the data but not the length.
// That is why the two are joined in body first. Empty data is valid and gives a length of 0, as
// IEND needs.
void PngChunk(std::vector<uint8_t>& png, const char* tag, const std::vector<uint8_t>& data) {
    PutBE(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(tag, tag + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBE(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A one-colour RGB PNG of kSide square with an eXIf orientation of 6.
std::vector<uint8_t> TurnedPng() {
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, ihdr;
    PutBE(ihdr, kSide), PutBE(ihdr, kSide);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    PngChunk(png, "IHDR", ihdr);
    // Placed ahead of IDAT, so a reader knows of the turn before it meets any pixel data.
    PngChunk(png, "eXIf", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0});
    // One buffer of 1 + 3 x 16384 = 49,153 bytes serves for every row. Byte 0 stays zero, which is
    // PNG's filter type "none", so the colours start at index 1.
    std::vector<uint8_t> row(1 + 3 * static_cast<size_t>(kSide));
    for (size_t i = 1; i < row.size(); i += 3) row[i] = 0x30, row[i + 1] = 0x60, row[i + 2] = 0xC0;
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> idat, out(1 << 20);
    // The pass at y == kSide brings no input and only finishes the stream. Without it the end of
    // the compressed data would stay inside zlib.
    for (int y = 0; y <= kSide; ++y) {
        z.next_in = row.data();
        z.avail_in = y < kSide ? static_cast<uInt>(row.size()) : 0;
        // A completely filled output buffer may mean that deflate has more to give, so it is
        // called again until some room is left. By then the row is used up and next_in can go back
        // to its start.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, y < kSide ? Z_NO_FLUSH : Z_FINISH);
            idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    PngChunk(png, "IDAT", idat);
    PngChunk(png, "IEND", {});
    return png;
}

// Time and peak each get their own median, so the two printed figures may come from different
// runs.
void Report(const char* what, const std::string& cmd) {
    std::vector<double> t, m;
    for (int i = 0; i < 3; ++i) {
        auto [s, peak] = MeasureShell(cmd);
        t.push_back(s);
        m.push_back(static_cast<double>(peak));
    }
    std::printf("%-44s %6.2f s  peak %6.0f MB = %.2f x W*H*3\n", what, Median(t), Median(m) / 1e6, Median(m) / kBitmap);
}
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = std::string(argc > 1 ? argv[1] : "/tmp") + "/hostile";
    bench::Shell("mkdir -p " + dir + "/six");
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    Write(dir + "/still.webp", Still(kSide, kSide, 0xFF3060C0));
    Write(dir + "/two-frames.webp", Animation(kSide, kSide, {{0, 0, kSide, kSide, 0xFFFF0000}, {0, 0, kSide, kSide, 0xFF0000FF}}));
    Write(dir + "/one-pixel.webp", Animation(kSide, kSide, {{0, 0, 1, 1, 0xFFFF0000}}));
    std::vector<Frame> many;
    // WebP stores frame offsets halved, so x must be even. It wraps at the canvas edge: frame 8191
    // is at 16382 and frame 8192 is back at 0. The colours still differ, since i is in the low
    // bits.
    for (int i = 0; i < 10000; ++i) many.push_back({(i * 2) % kSide, 0, 1, 1, 0xFF000000u | static_cast<uint32_t>(i)});
    Write(dir + "/10000-frames.webp", Animation(kSide, kSide, many));
    Write(dir + "/turned.png", TurnedPng());
    std::string six;
    for (int i = 0; i < 6; ++i) {
        Write(dir + "/six/p" + std::to_string(i) + ".webp", Still(kSide, kSide, 0xFF3060C0));
        // Each name brings its own leading space, so the list can follow the output folder
        // directly in the command.
        six += " " + dir + "/six/p" + std::to_string(i) + ".webp";
    }
    const std::string quiet = " >/dev/null 2>&1";
    Report("info, lossless WebP of 32 bytes", cli + " info " + dir + "/still.webp" + quiet);
    Report("info, animation of two full frames", cli + " info " + dir + "/two-frames.webp" + quiet);
    Report("info, animation of one 1 x 1 frame", cli + " info " + dir + "/one-pixel.webp" + quiet);
    Report("info, animation of 10,000 1 x 1 frames", cli + " info " + dir + "/10000-frames.webp" + quiet);
    Report("raster, PNG with orientation 6", cli + " raster " + dir + "/turned.png " + dir + "/turned.ppm" + quiet);
    Report("export, PNG with orientation 6", cli + " export " + dir + "/turned.png -o " + dir + "/turned.pdf" + quiet);
    // The ratio is still against one picture's bitmap, so six full bitmaps held at the same time
    // would read as about 6.
    Report("export -j 6, six lossless WebP", cli + " export -j 6 --out-dir " + dir + "/six" + six + quiet);
    // The inputs go along with the exports, so each run of the program builds its files anew.
    bench::Shell("rm -rf " + dir);
    return 0;
}
