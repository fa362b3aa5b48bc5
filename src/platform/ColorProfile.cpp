#include "platform/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

namespace {
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

std::mutex cacheMutex;
// Keyed by the profile's bytes; a few dozen distinct profiles at most in practice.
std::map<std::string, std::shared_ptr<const TColorTransform>> cache;
constexpr size_t kCacheLimit = 64;
}  // namespace

TColorTransform::~TColorTransform() {
    if (transform_) cmsDeleteTransform(transform_);
}

std::shared_ptr<const TColorTransform> TColorTransform::ForProfile(std::span<const uint8_t> profile) {
    if (profile.size() < 132) return nullptr;  // shorter than the header and the tag count
    std::string key(reinterpret_cast<const char*>(profile.data()), profile.size());
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::shared_ptr<const TColorTransform> made;
    cmsSetLogErrorHandler(nullptr);  // a damaged profile is ignored, not reported
    ProfilePtr in(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    ProfilePtr out(cmsCreate_sRGBProfile());
    if (in && out && cmsGetDeviceClass(in.get()) != cmsSigLinkClass) {
        const cmsColorSpaceSignature space = cmsGetColorSpace(in.get());
        if (space == cmsSigRgbData || space == cmsSigGrayData) {
            const bool grey = space == cmsSigGrayData;
            cmsHTRANSFORM t = cmsCreateTransform(in.get(), grey ? TYPE_GRAY_8 : TYPE_BGR_8, out.get(), TYPE_BGR_8,
                                                 INTENT_PERCEPTUAL, 0);
            if (t) {
                auto* ct = new TColorTransform();
                ct->transform_ = t;
                ct->grey_ = grey;
                std::shared_ptr<const TColorTransform> candidate(ct);
                // A profile that moves no colour of a coarse grid by more than a
                // level is sRGB under another name: the pixels stay as they are.
                std::vector<uint8_t> grid;
                for (int b = 0; b < 256; b += 15)
                    for (int g = 0; g < 256; g += 15)
                        for (int r = 0; r < 256; r += 15) {
                            const int gr = grey ? r : g, bl = grey ? r : b;
                            grid.insert(grid.end(), {static_cast<uint8_t>(bl), static_cast<uint8_t>(gr),
                                                     static_cast<uint8_t>(r)});
                        }
                std::vector<uint8_t> converted = grid;
                candidate->ApplyBGR(converted.data(), converted.size() / 3, 3);
                bool moves = false;
                for (size_t i = 0; i < grid.size() && !moves; ++i) moves = std::abs(grid[i] - converted[i]) > 1;
                if (moves) made = candidate;
            }
        }
    }
    if (cache.size() >= kCacheLimit) cache.clear();
    cache.emplace(std::move(key), made);
    return made;
}

void TColorTransform::ApplyBGR(uint8_t* pixels, size_t count, int bytesPerPixel) const {
    // In runs through a small buffer: the transform reads 3 packed bytes (or
    // one grey byte) a pixel and writes 3.
    constexpr size_t kRun = 1024;
    uint8_t in[kRun * 3], out[kRun * 3];
    while (count > 0) {
        const size_t n = std::min(count, kRun);
        const uint8_t* p = pixels;
        if (grey_) {
            // A grey profile describes the pixels' one level (kept in all three).
            for (size_t i = 0; i < n; ++i, p += bytesPerPixel) in[i] = p[1];
        } else if (bytesPerPixel == 3) {
            std::copy(p, p + n * 3, in);
        } else {
            for (size_t i = 0; i < n; ++i, p += bytesPerPixel) in[i * 3] = p[0], in[i * 3 + 1] = p[1], in[i * 3 + 2] = p[2];
        }
        cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(n));
        uint8_t* d = pixels;
        for (size_t i = 0; i < n; ++i, d += bytesPerPixel) d[0] = out[i * 3], d[1] = out[i * 3 + 1], d[2] = out[i * 3 + 2];
        pixels += n * static_cast<size_t>(bytesPerPixel);
        count -= n;
    }
}

void TColorTransform::Apply(TBitmap& bitmap) const {
    const TPixelFormat pf = bitmap.PixelFormat();
    if (pf == pf24bit || pf == pf32bit || pf == pfDevice) {
        const int bpp = pf == pf24bit ? 3 : 4;
        for (int y = 0; y < bitmap.Height(); ++y)
            ApplyBGR(bitmap.ScanLine(y).data(), static_cast<size_t>(bitmap.Width()), bpp);
        return;
    }
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
        std::vector<TPaletteEntry> pal = bitmap.PaletteEntries();
        for (auto& e : pal) {
            uint8_t px[3] = {e.Blue, e.Green, e.Red};
            ApplyBGR(px, 1, 3);
            e.Blue = px[0], e.Green = px[1], e.Red = px[2];
        }
        bitmap.SetPalette(std::move(pal));
        return;
    }
    // 15 and 16-bit pictures go through 24 bits.
    bitmap.SetPixelFormat(pf24bit);
    Apply(bitmap);
}
