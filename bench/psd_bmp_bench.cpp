// Photoshop (raw and PackBits) and Windows bitmap export of a 6000 x 4000
// photo against their floors and against ImageMagick's `convert` to JPEG.
// The floors read the file's rows with plain code (pread, a PackBits loop)
// and hand them to libjpeg-turbo at quality 80 with the export's settings,
// one row at a time: no part of this program between the file and the
// compressor. Ours is the command line's export: the picture loaded as the
// command loads it, then the one-page PDF. Medians of alternated runs, with
// the peak memory of each in W x H x 3.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <csetjmp>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "Measure.h"
#include "export/ExportPage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

namespace {

struct Sink {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    unsigned char* out = nullptr;
    unsigned long size = 0;
};

// Compresses w x h rows of blue, green, red, top first, as the export
// compresses them (float DCT, quality 80): next(y, row) gives row y, filled
// into row or where it already is; null on an error, which gives false.
template <typename Next>
bool Compress(int w, int h, Next next) {
    Sink s;
    s.cinfo.err = jpeg_std_error(&s.err);
    jpeg_create_compress(&s.cinfo);
    jpeg_mem_dest(&s.cinfo, &s.out, &s.size);
    s.cinfo.image_width = static_cast<JDIMENSION>(w);
    s.cinfo.image_height = static_cast<JDIMENSION>(h);
    s.cinfo.input_components = 3;
    s.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&s.cinfo);
    jpeg_set_quality(&s.cinfo, 80, TRUE);
    s.cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&s.cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    bool ok = true;
    for (int y = 0; y < h && ok; ++y) {
        const uint8_t* given = next(y, row.data());
        ok = given != nullptr;
        JSAMPROW r = const_cast<uint8_t*>(ok ? given : row.data());
        jpeg_write_scanlines(&s.cinfo, &r, 1);
    }
    jpeg_finish_compress(&s.cinfo);
    jpeg_destroy_compress(&s.cinfo);
    const bool made = ok && s.size > 0;
    free(s.out);
    return made;
}

uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]; }

bool ReadAt(int fd, void* to, size_t n, off_t at) { return pread(fd, to, n, at) == static_cast<ssize_t>(n); }

// A 24-bit bottom-up bitmap: bands of 64 rows read from the file's end.
int BmpFloor(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY);
    uint8_t h[54];
    if (fd < 0 || !ReadAt(fd, h, 54, 0)) return 1;
    const int w = static_cast<int>(Le32(h + 18)), height = static_cast<int>(Le32(h + 22));
    const off_t bits = Le32(h + 10), stride = (w * 3 + 3) & ~3;
    constexpr int kBand = 64;
    std::vector<uint8_t> band(static_cast<size_t>(stride) * kBand);
    const bool ok = Compress(w, height, [&](int y, uint8_t* row) {
        const int inBand = y % kBand, rows = std::min(kBand, height - (y - inBand));
        const off_t first = height - (y - inBand) - rows;  // the band's first row in the file
        if (inBand == 0 && !ReadAt(fd, band.data(), static_cast<size_t>(stride * rows), bits + stride * first))
            return static_cast<const uint8_t*>(nullptr);
        return static_cast<const uint8_t*>(band.data() + stride * (rows - 1 - inBand));
    });
    close(fd);
    return ok ? 0 : 1;
}

void UnpackBits(const uint8_t* in, size_t n, uint8_t* out, size_t want) {
    size_t i = 0, o = 0;
    while (i < n && o < want) {
        const int c = static_cast<int8_t>(in[i++]);
        if (c >= 0) {
            const size_t k = std::min<size_t>(static_cast<size_t>(c) + 1, std::min(want - o, n - i));
            std::memcpy(out + o, in + i, k);
            i += static_cast<size_t>(c) + 1, o += k;
        } else if (c != -128 && i < n) {
            const size_t k = std::min<size_t>(static_cast<size_t>(1 - c), want - o);
            std::memset(out + o, in[i++], k);
            o += k;
        }
    }
}

// An 8-bit RGB Photoshop file's merged image: the three planes' rows of each
// picture row read (and unpacked) and interleaved.
int PsdFloor(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY);
    uint8_t h[26], n[4];
    if (fd < 0 || !ReadAt(fd, h, 26, 0)) return 1;
    const int channels = h[12] << 8 | h[13];
    const int height = static_cast<int>(Be32(h + 14)), w = static_cast<int>(Be32(h + 18));
    off_t at = 26;
    for (int section = 0; section < 3; ++section) {
        if (!ReadAt(fd, n, 4, at)) return 1;
        at += 4 + Be32(n);
    }
    uint8_t c[2];
    if (!ReadAt(fd, c, 2, at)) return 1;
    at += 2;
    const bool packed = c[1] == 1;
    std::vector<off_t> rowAt(static_cast<size_t>(3) * height);
    std::vector<uint16_t> rowSize(rowAt.size(), static_cast<uint16_t>(w));
    if (packed) {
        std::vector<uint8_t> counts(static_cast<size_t>(channels) * height * 2);
        if (!ReadAt(fd, counts.data(), counts.size(), at)) return 1;
        at += static_cast<off_t>(counts.size());
        for (size_t i = 0; i < rowAt.size(); ++i) {
            rowSize[i] = static_cast<uint16_t>(counts[2 * i] << 8 | counts[2 * i + 1]);
            rowAt[i] = at;
            at += rowSize[i];
        }
    } else {
        for (size_t i = 0; i < rowAt.size(); ++i) rowAt[i] = at + static_cast<off_t>(i) * w;
    }
    // Each plane's rows of a band of 64 rows read at once, unpacked a row at a time.
    constexpr int kBand = 64;
    std::vector<uint8_t> band[3], plane[3];
    for (auto& p : plane) p.resize(static_cast<size_t>(w));
    const bool ok = Compress(w, height, [&](int y, uint8_t* row) {
        const int inBand = y % kBand, rows = std::min(kBand, height - (y - inBand));
        const uint8_t* sample[3];
        for (int k = 0; k < 3; ++k) {
            const size_t first = static_cast<size_t>(k) * height + static_cast<size_t>(y - inBand);
            if (inBand == 0) {
                const off_t from = rowAt[first];
                const off_t to = first + rows < rowAt.size() ? rowAt[first + rows] : rowAt[first + rows - 1] + rowSize[first + rows - 1];
                band[k].resize(static_cast<size_t>(to - from));
                if (!ReadAt(fd, band[k].data(), band[k].size(), from)) return static_cast<const uint8_t*>(nullptr);
            }
            const uint8_t* src = band[k].data() + (rowAt[first + inBand] - rowAt[first]);
            sample[k] = src;
            if (packed) UnpackBits(src, rowSize[first + inBand], plane[k].data(), static_cast<size_t>(w)), sample[k] = plane[k].data();
        }
        for (int x = 0; x < w; ++x) row[3 * x] = sample[2][x], row[3 * x + 1] = sample[1][x], row[3 * x + 2] = sample[0][x];
        return static_cast<const uint8_t*>(row);
    });
    close(fd);
    return ok ? 0 : 1;
}

// The window's load of one picture: decoded whole, as it is drawn.
int Decoded(const std::string& file) {
    TPicture pic;
    pic.LoadFromFile(file);
    return pic.Graphic() && !pic.Graphic()->Empty() ? 0 : 1;
}

// The command line's export of one picture.
int Ours(const std::string& file, const std::string& pdf) {
    TPicture pic;
    pic.SetRowsOnce(true);
    pic.LoadFromFile(file);
    TExportPage page;
    page.Export(*pic.Graphic(), pdf);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string jpg = dir + "/export_bench.jpg", ppm = dir + "/psd_bmp_bench.ppm";
    if (!bench::MakePhoto(jpg) || !bench::Derive(ppm, "djpeg -pnm " + jpg)) return 1;
    struct Format {
        const char* name;
        std::string file;
        std::string make;
        int (*floor)(const std::string&);
        const char* frame;  // what convert is given after the name: the merged image of a PSD
    } formats[] = {
        {"BMP", dir + "/psd_bmp_bench.bmp", "ppmtobmp -bpp 24 " + ppm + " 2>/dev/null", BmpFloor, ""},
        {"PSD raw", dir + "/psd_bmp_bench_raw.psd", "convert " + ppm + " -compress None psd:-", PsdFloor, "[0]"},
        {"PSD PackBits", dir + "/psd_bmp_bench_rle.psd", "convert " + ppm + " -compress RLE psd:-", PsdFloor, "[0]"},
    };
    RegisterPictureFormats();
    const double picture = static_cast<double>(bench::kW) * bench::kH * 3;
    // The outputs go to memory where there is some (the floors' go nowhere),
    // so that the disk's time is no part of the ratio.
    const std::string outDir = bench::Exists("/dev/shm") ? "/dev/shm" : dir;
    const std::string pdf = outDir + "/psd_bmp_bench.pdf", out = outDir + "/psd_bmp_bench.out.jpg";
    const double goals[] = {1.1, 1.2, 1.2};
    int status = 0, k = 0;
    for (const Format& f : formats) {
        if (!bench::Derive(f.file, f.make)) return 1;
        std::vector<double> oursT, floorT, convertT, oursM, floorM, convertM, loadT, loadM;
        for (int i = 0; i < 9; ++i) {
            auto [to, mo] = bench::Measure([&] { return Ours(f.file, pdf); });
            auto [tf, mf] = bench::Measure([&] { return f.floor(f.file); });
            auto [tc, mc] = bench::MeasureShell("convert '" + f.file + f.frame + "' -quality 80 " + out);
            auto [tl, ml] = bench::Measure([&] { return Decoded(f.file); });
            loadT.push_back(tl), loadM.push_back(static_cast<double>(ml));
            oursT.push_back(to), oursM.push_back(static_cast<double>(mo));
            floorT.push_back(tf), floorM.push_back(static_cast<double>(mf));
            convertT.push_back(tc), convertM.push_back(static_cast<double>(mc));
        }
        const double ratio = bench::Median(oursT) / bench::Median(floorT), peak = bench::Median(oursM) / picture;
        std::printf("%s export %dx%d: ours %.3f s, floor %.3f s, ratio %.2f (goal %.2f); convert %.3f s (%.2f x ours)\n",
                    f.name, bench::kW, bench::kH, bench::Median(oursT), bench::Median(floorT), ratio, goals[k],
                    bench::Median(convertT), bench::Median(convertT) / bench::Median(oursT));
        std::printf("%s peak: ours %.2f x W*H*3, floor %.2f, convert %.2f\n", f.name, peak,
                    bench::Median(floorM) / picture, bench::Median(convertM) / picture);
        std::printf("%s decoded whole (the window's load): %.3f s, peak %.2f x W*H*3\n", f.name, bench::Median(loadT),
                    bench::Median(loadM) / picture);
        std::remove(pdf.c_str());
        std::remove(out.c_str());
        if (ratio > goals[k] || (k > 0 && peak > 0.3)) status = 1;
        ++k;
    }
    return status;
}
