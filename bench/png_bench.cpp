// Decoding a 24-megapixel 8-bit RGB PNG: our reader against libpng (same
// zlib) decoding into a plain buffer. Prints both times and their ratio.
// Then a 12-megapixel 16-bit one with a linear Rec. 2020 profile, which our
// reader converts at 16 bits: against libpng and lcms2's exact 16-bit
// transform into 8-bit sRGB, on one thread and on as many as ours uses.
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <thread>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "pictures/PNGObject.h"
#include "platform/core/Stream.h"

namespace {
// Both test pictures are encoded in memory, so no disk time enters the figures: libpng writes into
// a vector through WriteToVector, and the decoders read that vector back, libpng through
// ReadFromVector and a TReadState cursor, ours through a TSpanStream. The 16-bit comparison runs
// first, then the 8-bit one. The contenders take turns for three rounds and the smallest time of
// each is printed. libpng's times include allocating the output buffers.
constexpr int kWidth = 6000, kHeight = 4000;

void WriteToVector(png_structp p, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
    out->insert(out->end(), data, data + n);
}
// libpng would put its own flush in place of a null one, and that treats the io pointer as a
// FILE*, which here is a vector.
void NoFlush(png_structp) {}

// A photo-like picture: smooth gradients with some noise, so the encoder's
// filter choice varies from row to row as on real photos.
std::vector<uint8_t> EncodeTestPicture() {
    std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The fixed seed and the wrap of unsigned arithmetic give the same picture on every
            // run. The noise is the top three bits, 0 to 7, because the low bits of such a
            // generator repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            int noise = static_cast<int>(seed >> 29);
            uint8_t* p = &rgb[(static_cast<size_t>(y) * kWidth + x) * 3];
            // Each gradient peaks at 249 (5999 / 24, 3999 / 16, 9998 / 40), so with a noise of 7
            // the sum is 256 and the mask wraps it to 0.
            p[0] = static_cast<uint8_t>((x / 24 + noise) & 0xFF);
            p[1] = static_cast<uint8_t>((y / 16 + noise) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + y) / 40 + noise) & 0xFF);
        }
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error inside libpng jumps back here, and the empty vector makes main stop with status 1.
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

// The read position libpng carries as its io pointer. It borrows the vector, so both must outlive
// the reading.
struct TReadState {
    const std::vector<uint8_t>* data;
    size_t pos;
};
void ReadFromVector(png_structp p, png_bytep out, png_size_t n) {
    auto* s = static_cast<TReadState*>(png_get_io_ptr(p));
    // png_error does not return: it jumps to the caller's setjmp, so nothing is copied past the
    // end of the data.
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
        // A negative time marks a failed decode; main leaves it out of the minimum.
        return -1;
    }
    png_set_read_fn(png, &state, ReadFromVector);
    png_read_info(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    // For this picture 18000 bytes a row times 4000 rows, 72,000,000 bytes. Filling with zeros
    // touches the pages inside the timed span.
    buffer.assign(stride * png_get_image_height(png, info), 0);
    std::vector<png_bytep> rows(png_get_image_height(png, info));
    // png_read_image takes one pointer per row; the rows lie in one block without gaps, row y at y
    // * stride.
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
    // The clock is read while png is still alive, so neither its destruction nor the width check
    // is counted.
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (png.Width() != kWidth) std::fprintf(stderr, "wrong width\n");
    return t;
}

constexpr int kDeepWidth = 4000, kDeepHeight = 3000;

std::vector<uint8_t> LinearRec2020Profile() {
    cmsToneCurve* t = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {t, t, t};
    const cmsCIExyY white = {0.3127, 0.3290, 1};
    const cmsCIExyYTRIPLE p = {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &p, curves);
    // One curve fills all three slots, so it is freed once; the profile keeps its own copy.
    cmsFreeToneCurve(t);
    cmsUInt32Number n = 0;
    // With a null buffer the call only puts the size needed into n; the second call fills the
    // vector.
    cmsSaveProfileToMem(h, nullptr, &n);
    std::vector<uint8_t> b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

std::vector<uint8_t> EncodeDeepPicture(const std::vector<uint8_t>& profile) {
    std::vector<uint8_t> row(static_cast<size_t>(kDeepWidth) * 6);
    std::vector<uint8_t> file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) return {};
    png_set_write_fn(png, &file, WriteToVector, NoFlush);
    png_set_IHDR(png, info, kDeepWidth, kDeepHeight, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile has to be set before png_write_info, which writes the chunks that precede the
    // pixels.
    png_set_iCCP(png, info, "linear", 0, profile.data(), static_cast<png_uint_32>(profile.size()));
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (int y = 0; y < kDeepHeight; ++y) {
        for (int x = 0; x < kDeepWidth; ++x)
            for (int c = 0; c < 3; ++c) {
                // Slopes differ by channel. The largest product, at x = 3999, y = 2999, c = 2, is
                // 28992 * 7 = 202944, which fits an int and is masked to 6336.
                const unsigned v = static_cast<unsigned>((x * (c + 3) + y * (5 - c)) * 7) & 0xFFFF;
                // PNG stores samples high byte first: 6336 is 0x18C0, written as 0x18, then 0xC0.
                row[static_cast<size_t>(x) * 6 + c * 2] = static_cast<uint8_t>(v >> 8);
                row[static_cast<size_t>(x) * 6 + c * 2 + 1] = static_cast<uint8_t>(v);
            }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file;
}

// libpng's 16-bit rows (big-endian, swapped to the machine's order), then
// lcms2's transform into 8-bit sRGB in bands on `threads` threads.
double DecodeDeepWithLibpngAndLcms(const std::vector<uint8_t>& file, const std::vector<uint8_t>& profile,
                                   unsigned threads) {
    auto t0 = std::chrono::steady_clock::now();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    TReadState state{&file, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return -1;
    }
    png_set_read_fn(png, &state, ReadFromVector);
    png_read_info(png, info);
    // lcms2 reads TYPE_RGB_16 as machine words; unswapped on a little-endian machine, 0x18C0 would
    // be taken as 0xC018.
    png_set_swap(png);
    // The size comes from the constants, not the header, so only a file from EncodeDeepPicture
    // fits.
    const size_t stride = static_cast<size_t>(kDeepWidth) * 6;
    std::vector<uint8_t> buffer(stride * kDeepHeight);
    std::vector<png_bytep> rows(kDeepHeight);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    cmsHPROFILE in = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    // Without optimization lcms2 evaluates the full pipeline instead of precomputed shortcuts. The
    // one-pixel cache is off, as all bands share this transform.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_16, out, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    std::vector<uint8_t> rgb(static_cast<size_t>(kDeepWidth) * kDeepHeight * 3);
    auto band = [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            cmsDoTransform(t, rows[static_cast<size_t>(y)], rgb.data() + static_cast<size_t>(y) * kDeepWidth * 3,
                           kDeepWidth);
    };
    // Rounded up so the bands cover every row: 7 threads give 3006 / 7 = 429 rows each and 426 in
    // the last. threads must be at least 1.
    const int step = (kDeepHeight + static_cast<int>(threads) - 1) / static_cast<int>(threads);
    std::vector<std::thread> workers;
    // Workers start at the second band, since the calling thread converts the first; with one
    // thread step is 3000 and none start. Bands write separate rows of rgb.
    for (int y = step; y < kDeepHeight; y += step) workers.emplace_back(band, y, std::min(kDeepHeight, y + step));
    band(0, std::min(kDeepHeight, step));
    // All workers must end before the transform they use is deleted.
    for (auto& w : workers) w.join();
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void DeepPictureWithProfile() {
    const std::vector<uint8_t> profile = LinearRec2020Profile();
    const std::vector<uint8_t> file = EncodeDeepPicture(profile);
    if (file.empty()) return;
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::printf("PNG %dx%d 16-bit RGB, linear Rec. 2020 profile, %zu bytes\n", kDeepWidth, kDeepHeight, file.size());
    double best[3] = {1e9, 1e9, 1e9};
    for (int round = 0; round < 3; ++round) {
        best[0] = std::min(best[0], DecodeDeepWithLibpngAndLcms(file, profile, 1));
        best[1] = std::min(best[1], DecodeDeepWithLibpngAndLcms(file, profile, threads));
        auto t0 = std::chrono::steady_clock::now();
        TSpanStream s(file);
        TPNGObject png;
        png.LoadFromStream(s);
        best[2] = std::min(best[2], std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        // If the profile were skipped, our time would cover less work than the lcms2 runs and the
        // comparison would mean nothing.
        if (!png.Metadata().ProfileApplied) std::fprintf(stderr, "the profile was not applied\n");
    }
    std::printf("libpng + lcms2, 1 thread:  %.3f s\nlibpng + lcms2, %u threads: %.3f s\nours (converts on %u):     %.3f s\n",
                best[0], threads, best[1], threads, best[2]);
}
}  // namespace

int main() {
    DeepPictureWithProfile();
    std::vector<uint8_t> file = EncodeTestPicture();
    if (file.empty()) return 1;
    std::printf("PNG %dx%d RGB, %zu bytes\n", kWidth, kHeight, file.size());
    // Larger than any real run in seconds, so the first valid time replaces it.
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
