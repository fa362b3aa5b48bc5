// Export of a 6000 x 4000 picture read from HEIC, 16-bit RGBA PNG and WebP,
// as the command line does it, against two references measured in the same
// run: the floor, this process decoding the file with the format's own
// library and compressing the rows at quality 80 with nothing of ours in
// between, and the format's own command-line decoder (heif-convert,
// pngtopnm, dwebp). Wall time ratios and peak resident memory in
// W x H x 3, medians of alternated runs.
#include <libheif/heif.h>
#include <png.h>
#include <webp/decode.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Measure.h"
#include "export/ExportPage.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"

namespace {

constexpr int kRuns = 5;

// Rows of RGB bytes compressed as the export compresses its rows.
int CompressRgbRows(const uint8_t* rgb, size_t stride, int w, int h) {
    std::vector<uint8_t> bgr(static_cast<size_t>(w) * 3);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(80);
    jpeg.CompressRows(w, h, [&](const std::function<void(const uint8_t*)>& emit) {
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = rgb + static_cast<size_t>(y) * stride;
            for (size_t i = 0; i < bgr.size(); i += 3) bgr[i] = s[i + 2], bgr[i + 1] = s[i + 1], bgr[i + 2] = s[i];
            emit(bgr.data());
        }
    });
    return jpeg.Empty() ? 1 : 0;
}

// libheif's RGB rows (the same request as the reader's), compressed from its own buffer.
int HeifFloor(const std::string& file) {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    if (heif_context_read_from_file(ctx, file.c_str(), nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code != heif_error_Ok)
        return 1;
    int stride = 0;
    const uint8_t* rgb = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int status = CompressRgbRows(rgb, static_cast<size_t>(stride), heif_image_get_width(image, heif_channel_interleaved),
                                       heif_image_get_height(image, heif_channel_interleaved));
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return status;
}

// libpng's rows reduced to 8 bits and blended over white, into a 24-bit
// bitmap, then compressed.
int PngFloor(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return 1;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return 1;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    png_set_strip_16(png);
    png_set_bgr(png);
    png_color_16 white{0, 0xFF, 0xFF, 0xFF, 0xFF};
    png_set_background_fixed(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, PNG_FP_1);
    png_read_update_info(png, info);
    const int w = static_cast<int>(png_get_image_width(png, info)), h = static_cast<int>(png_get_image_height(png, info));
    TBitmap rows(w, h, pf24bit);
    for (int y = 0; y < h; ++y) png_read_row(png, rows.ScanLine(y).data(), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    TJPEGImage jpeg;
    jpeg.SetCompressionQuality(80);
    jpeg.CompressFrom(rows);
    return jpeg.Empty() ? 1 : 0;
}

// libwebp's RGB rows in a buffer of its own, compressed from it.
int WebPFloor(const std::string& file) {
    TMemoryStream data;
    data.LoadFromFile(file);
    int w = 0, h = 0;
    uint8_t* rgb = WebPDecodeRGB(static_cast<const uint8_t*>(data.Memory()), static_cast<size_t>(data.Size()), &w, &h);
    if (!rgb) return 1;
    const int status = CompressRgbRows(rgb, static_cast<size_t>(w) * 3, w, h);
    WebPFree(rgb);
    return status;
}

struct TFormat {
    const char* name;
    std::string file;
    std::string make;  // the file (OUT) from the photograph as a PNG (SRC)
    int (*floor)(const std::string&);
    std::string tool;     // the format's own decoder, IN and OUT replaced
    const char* toolName;
    double goal;  // peak in W x H x 3
};

std::string Replace(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string jpg = dir + "/export_bench.jpg", png = dir + "/photo_export.png";
    if (!bench::MakePhoto(jpg) || !bench::Derive(png, "convert " + jpg + " png:-")) return 1;
    TFormat formats[] = {
        // x265's fastest preset: the picture is made in seconds, not minutes.
        {"HEIC", dir + "/photo_export.heic",
         "heif-enc -q 80 -p preset=ultrafast -o OUT SRC >/dev/null", HeifFloor,
         "heif-convert IN OUT.y4m >/dev/null", "heif-convert", 1.5},
        // A mask from opaque to clear across the picture, 16 bits a sample.
        {"PNG 16-bit RGBA", dir + "/photo_export_rgba16.png",
         "convert SRC ( -size 6000x4000 gradient:white-black ) -alpha off -compose CopyOpacity -composite -depth 16 "
         "PNG64:OUT",
         PngFloor, "pngtopnm -mix -background=white IN > OUT.ppm", "pngtopnm", 1.4},
        {"WebP", dir + "/photo_export.webp", "cwebp -quiet -q 80 SRC -o OUT",
         WebPFloor, "dwebp -quiet IN -ppm -o OUT.ppm", "dwebp", 1.3},
    };
    RegisterPictureFormats();
    const double picture = static_cast<double>(bench::kW) * bench::kH * 3;
    const std::string pdf = dir + "/photo_export.pdf", out = dir + "/photo_export.decoded";
    int status = 0;
    for (const TFormat& f : formats) {
        if (!bench::Exists(f.file)) {
            // Made under a name of the same extension, which the encoders go by.
            const std::string part = f.file.substr(0, f.file.rfind('.')) + ".part" + f.file.substr(f.file.rfind('.'));
            std::string make = Replace(Replace(f.make, "SRC", png), "OUT", part);
            bench::Shell(Replace(Replace(make, "( ", "\\( "), " )", " \\)") + " && mv " + part + " " + f.file);
        }
        std::vector<double> oursT, oursM, floorT, floorM, toolT;
        for (int i = 0; i < kRuns; ++i) {
            auto [to, mo] = bench::Measure([&] {
                // As the command line loads a picture it exports: for drawing on white.
                TDecodeBudget budget = TDecodeBudget::Default();
                budget.drawnOnWhite = true;
                TPicture pic;
                pic.SetBudget(budget);
                pic.LoadFromFile(f.file);
                TExportPage page;
                page.Export(*pic.Graphic(), pdf);
                return 0;
            });
            auto [tf, mf] = bench::Measure([&] { return f.floor(f.file); });
            oursT.push_back(to), oursM.push_back(static_cast<double>(mo));
            floorT.push_back(tf), floorM.push_back(static_cast<double>(mf));
            toolT.push_back(bench::MeasureShell(Replace(Replace(f.tool, "IN", f.file), "OUT", out)).first);
        }
        std::remove(pdf.c_str());
        std::remove((out + ".y4m").c_str());
        std::remove((out + ".ppm").c_str());
        const double peak = bench::Median(oursM) / picture;
        std::printf("%s export 6000x4000: ours %.3f s, floor %.3f s (ratio %.2f), %s %.3f s (ratio %.2f)\n", f.name,
                    bench::Median(oursT), bench::Median(floorT), bench::Median(oursT) / bench::Median(floorT), f.toolName,
                    bench::Median(toolT), bench::Median(oursT) / bench::Median(toolT));
        std::printf("%s export peak: %.2f x W*H*3 (goal %.2f), floor %.2f x\n", f.name, peak, f.goal,
                    bench::Median(floorM) / picture);
        if (peak > f.goal) status = 1;
    }
    return status;
}
