// Decoding a 24-megapixel 8-bit RGB PNG: our reader against libpng (same
// zlib) decoding into a plain buffer. Prints both times and their ratio.
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures/PNGObject.h"
#include "platform/core/Stream.h"

namespace {
constexpr int kWidth = 6000, kHeight = 4000;

void WriteToVector(png_structp p, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}
void NoFlush(png_structp) {}

// A photo-like picture: smooth gradients with some noise, so the encoder's
// filter choice varies from row to row as on real photos.
std::vector<uint8_t> EncodeTestPicture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 29);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            p[0] = static_cast<uint8_t>((x / 24 + noise) & 0xFF);
            p[1] = static_cast<uint8_t>((y / 16 + noise) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) / 40 + noise) & 0xFF);
        }
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        std::fprintf(stderr, "libpng could not encode\n");
        return {};
    }
    png_set_write_fn(png, &file, WriteToVector, NoFlush);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) png_write_row(png, &rgb[static_cast<size_t>(y) * kWidth * 3]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

struct TReadState {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void ReadFromVector(png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<TReadState*>(png_get_io_ptr(p));
    if (s->pos + n > s->data->size()) png_error(p, "short");
    std::memcpy(out, s->data->data() + s->pos, n);
    s->pos += n;
}

// Into a buffer allocated for the picture, as our reader allocates its image
// memory: reusing one buffer would spare libpng the page faults.
double DecodeWithLibpng(const std::vector<uint8_t>& file) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> buffer;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TReadState state{&file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, &state, ReadFromVector);
    png_read_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    buffer.assign(stride * png_get_image_height(png, info), 0);
    std::vector<png_bytep> rows(png_get_image_height(png, info));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double DecodeWithOurs(const std::vector<uint8_t>& file) {
    auto t0 = std::chrono::steady_clock::now();
    TSpanStream s(file);
    TPNGObject png;
    png.LoadFromStream(s);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (png.Width() != kWidth) std::fprintf(stderr, "wrong width\n");
    return t;
}
}  // namespace

int main() {
    std::vector<uint8_t> file = EncodeTestPicture();
    if (file.empty()) return 1;
    std::printf("PNG %dx%d RGB, %zu bytes\n", kWidth, kHeight, file.size());
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        double l = DecodeWithLibpng(file);
        double o = DecodeWithOurs(file);
        if (l > 0 && l < best[0]) best[0] = l;
        if (o < best[1]) best[1] = o;
    }
    std::printf("libpng: %.3f s\nours:   %.3f s\nratio (ours / libpng): %.2f\n", best[0], best[1], best[1] / best[0]);
    return 0;
}
