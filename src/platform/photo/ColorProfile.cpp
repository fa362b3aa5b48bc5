/*
 * Converts pixels from the colours of an ICC profile to 8-bit sRGB, and builds such profiles from
 * primaries and tone curves. ForProfile looks the profile's bytes up in a cache and on a miss
 * builds a transform: tables and a matrix for simple RGB profiles, lcms2 transforms for the rest.
 * It may give null, which callers must take as "leave the pixels alone". Finished transforms are
 * shared as const between threads; only the 16-bit tables are filled later, once, on first use.
 * The profiles made at the end are plain bytes, in the form ForProfile takes.
 */
#include "platform/photo/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/photo/PictureMetadata.h"
#include "platform/core/Stream.h"

// Each byte is widened to 32 bits before its shift, since a byte of 0x80 or more moved up by 24
// would not fit a signed int. The bytes 52 47 42 20 give 0x52474220, the signature of RGB.
uint32_t IccHeaderWord(std::span<const uint8_t> profile, size_t at) {
    if (profile.size() < at + 4) return 0;
    return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 |
           uint32_t{profile[at + 3]};
}

namespace {
// Lets a unique_ptr own an lcms2 profile handle, which is a void pointer. The deleter is not
// called for null, so a profile that failed to open needs no special case.
struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

std::mutex cacheMutex;
// Keyed by the profile's bytes; a few dozen distinct profiles at most in practice.
std::map<std::string, std::shared_ptr<const TColorTransform>> cache;
// At 64 entries the whole map is emptied before the next one goes in; the RGB and CMYK maps are
// counted separately. Transforms still in use survive this, as their holders share ownership.
constexpr size_t kCacheLimit = 64;

// The colorants of a matrix-shaper profile as the matrix from its linear
// red, green, blue to XYZ (D50); false when a tag is missing.
bool Colorants(cmsHPROFILE p, double m[3][3]) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
        if (!xyz) return false;
        // Each colorant fills one column: c = 0 puts red's X, Y and Z into m[0][0], m[1][0] and
        // m[2][0], so the matrix times a column of linear red, green, blue gives XYZ.
        m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
    }
    return true;
}

// Divides the transposed cofactors by the determinant: a diagonal of 2, 4, 5 has determinant 40
// and gives out[0][0] = 20 / 40 = 0.5. A determinant near zero, as from colorants lying in one
// plane, is refused. The two arrays must be distinct, because a is still read while out is
// written.
bool Invert(const double a[3][3], double out[3][3]) {
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (std::fabs(det) < 1e-12) return false;
    out[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    out[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    out[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    out[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    out[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    out[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    out[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    out[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    out[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// The transform `make` builds from a profile (opened) to sRGB, made once
// per distinct profile and kept by its bytes; null ones too, so that a
// damaged profile is not read again for every picture.
template <typename T, typename Make>
std::shared_ptr<const T> Cached(std::map<std::string, std::shared_ptr<const T>>& kept, std::mutex& mutex,
                                std::span<const uint8_t> profile, Make make) {
    if (profile.size() < 132) return nullptr;  // shorter than the header and the tag count
    std::string key(reinterpret_cast<const char*>(profile.data()), profile.size());
    // Held through the build as well as the lookup, so threads asking for the same new profile
    // build it once and the later ones find it. For that reason make must not call Cached with the
    // same mutex, which would deadlock.
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = kept.find(key); it != kept.end()) return it->second;

    std::shared_ptr<const T> made;
    SilenceColourLibraryOnce();
    ProfilePtr in(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
    ProfilePtr out(cmsCreate_sRGBProfile());
    // The class is compared as the raw header number. A device link joins two devices instead of
    // describing one, so it is kept as null, just like a profile that does not open.
    if (in && out && IccHeaderWord(profile, kIccDeviceClass) != uint32_t{cmsSigLinkClass}) made = make(in.get(), out.get());
    if (kept.size() >= kCacheLimit) kept.clear();
    kept.emplace(std::move(key), made);
    return made;
}
}  // namespace

// Members may still be null here: a candidate given up half-way is destroyed with only some of its
// transforms and curves made.
TColorTransform::~TColorTransform() {
    if (bgr_) cmsDeleteTransform(bgr_);
    if (bgra_) cmsDeleteTransform(bgra_);
    if (from16_) cmsDeleteTransform(from16_);
    for (void* curve : curves_)
        if (curve) cmsFreeToneCurve(static_cast<cmsToneCurve*>(curve));
}

// Fills the 8-bit tables and both forms of the matrix, and keeps the curves for the 16-bit tables.
// On false matrixShaper_ stays unset, so ForProfile turns to lcms2 and whatever was filled here is
// ignored.
bool TColorTransform::MakeMatrixShaper(void* profile, void* srgb) {
    // The perceptual intent of a profile with tables of its own uses them: lcms2 then.
    if (!cmsIsMatrixShaper(profile) || cmsIsCLUT(profile, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT)) return false;
    double in[3][3], out[3][3], outInv[3][3];
    if (!Colorants(profile, in) || !Colorants(srgb, out) || !Invert(out, outInv)) return false;
    const cmsTagSignature curves[3] = {cmsSigBlueTRCTag, cmsSigGreenTRCTag, cmsSigRedTRCTag};  // bitmap order
    const double one = 1 << kLinearBits;
    for (int c = 0; c < 3; ++c) {
        auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c]));
        if (!curve) return false;
        // A curve value of 0.5 is stored as 8192 and 1.0 as 16384; the clamp keeps curves that
        // overshoot within that range.
        for (int v = 0; v < 256; ++v)
            toLinear_[static_cast<size_t>(c)][static_cast<size_t>(v)] =
                static_cast<int32_t>(std::lround(std::clamp<double>(cmsEvalToneCurveFloat(curve, static_cast<float>(v) / 255.0f), 0, 1) * one));
    }
    // Linear sRGB (r, g, b) = outInv * in * (r, g, b); rows and columns in
    // the bitmap's blue, green, red order.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            // The source matrices count red, green, blue but the bitmap blue, green, red, so 2 - r
            // and 2 - c turn both indices round. With r = 0 and c = 2 this sums outInv[2][k] *
            // in[k][0], the share of the profile's red in sRGB's blue.
            for (int k = 0; k < 3; ++k) sum += outInv[2 - r][k] * in[k][2 - c];
            matrix_[static_cast<size_t>(r * 3 + c)] = static_cast<int32_t>(std::lround(sum * one));
            matrixExact_[static_cast<size_t>(r * 3 + c)] = sum;
        }
    // The curve leads from level to linear light, and the last step needs the opposite direction.
    // The red one serves all channels, as sRGB uses the same curve for the three.
    auto* srgbCurve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
    cmsToneCurve* inverse = srgbCurve ? cmsReverseToneCurve(srgbCurve) : nullptr;
    if (!inverse) return false;
    // One entry more than 2^14, because full light is index 16384 itself.
    toSrgb_.resize((size_t{1} << kLinearBits) + 1);
    for (size_t i = 0; i < toSrgb_.size(); ++i)
        toSrgb_[i] = static_cast<uint8_t>(std::lround(
            std::clamp<double>(cmsEvalToneCurveFloat(inverse, static_cast<float>(static_cast<double>(i) / one)), 0, 1) * 255));
    // Stored before the copies below are made, so that the destructor frees it even if one of them
    // fails.
    curves_[3] = inverse;
    for (int c = 0; c < 3; ++c) {
        // The tag's curve belongs to the profile, which Cached closes after the build, while
        // MatrixShaper16 reads the curves later.
        curves_[static_cast<size_t>(c)] = cmsDupToneCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c])));
        if (!curves_[static_cast<size_t>(c)]) return false;
    }
    // Set last, since ApplyBGR and ApplyBGR16 take this flag to mean that the tables, matrix and
    // curves are all there.
    matrixShaper_ = true;
    return true;
}

void TColorTransform::MatrixShaper16(const uint16_t* p, uint8_t* out, size_t count) const {
    // The method is const and shared by threads, so one caller fills the mutable tables while
    // others arriving meanwhile wait for it. The linear tables take 768 KB per transform, which
    // 8-bit pictures never pay for.
    std::call_once(deepTables_, [this] {
        for (size_t c = 0; c < 3; ++c) {
            const auto* curve = static_cast<const cmsToneCurve*>(curves_[c]);
            toLinear16_[c].resize(65536);
            for (size_t v = 0; v < 65536; ++v)
                toLinear16_[c][v] = std::clamp(cmsEvalToneCurveFloat(curve, static_cast<float>(v) / 65535.0f), 0.0f, 1.0f);
        }
        const auto* inverse = static_cast<const cmsToneCurve*>(curves_[3]);
        toSrgb16_.resize(65537);
        for (size_t i = 0; i < toSrgb16_.size(); ++i)
            toSrgb16_[i] = static_cast<uint8_t>(std::lround(
                std::clamp<double>(cmsEvalToneCurveFloat(inverse, static_cast<float>(static_cast<double>(i) / 65536)), 0, 1) * 255));
    });
    std::array<float, 9> m{};
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<float>(matrixExact_[i]);
    const float* l0 = toLinear16_[0].data();
    const float* l1 = toLinear16_[1].data();
    const float* l2 = toLinear16_[2].data();
    const uint8_t* curve = toSrgb16_.data();
    for (size_t i = 0; i < count; ++i, p += 3, out += 3) {
        const float a = l0[p[0]], b = l1[p[1]], c = l2[p[2]];
        for (size_t k = 0; k < 3; ++k) {
            // Colours outside sRGB's gamut come out below 0 or above 1. The clamp keeps the index
            // under it within 0 to 65536: v = 0.5 gives 32768.5, cut to 32768, and v = 1 reaches
            // the table's last entry.
            const float v = std::clamp(m[k * 3] * a + m[k * 3 + 1] * b + m[k * 3 + 2] * c, 0.0f, 1.0f);
            out[k] = curve[static_cast<size_t>(v * 65536.0f + 0.5f)];
        }
    }
}

void TColorTransform::MatrixShaper(uint8_t* p, size_t count, int bpp) const {
    constexpr int32_t maxLinear = 1 << kLinearBits;
    const auto& l0 = toLinear_[0];
    const auto& l1 = toLinear_[1];
    const auto& l2 = toLinear_[2];
    const int32_t* m = matrix_.data();
    const uint8_t* curve = toSrgb_.data();
    for (size_t i = 0; i < count; ++i, p += bpp) {
        // All three samples are looked up before the first result is stored, because the pixels
        // are converted in place.
        const int64_t a = l0[p[0]], b = l1[p[1]], c = l2[p[2]];
        for (int k = 0; k < 3; ++k) {
            // Table value and matrix entry each carry 14 fraction bits, so a product has 28 and
            // the shift drops 14; the 8192 added before it rounds to the nearest. A lone entry of
            // 16384 with a = 8192 gives 8192 back. Negative sums and sums above 1.0 are cut by the
            // clamp before they index the curve.
            int64_t v = (m[k * 3] * a + m[k * 3 + 1] * b + m[k * 3 + 2] * c + (1 << (kLinearBits - 1))) >> kLinearBits;
            v = std::clamp<int64_t>(v, 0, maxLinear);
            p[k] = curve[v];
        }
    }
}

std::shared_ptr<const TColorTransform> TColorTransform::ForProfile(std::span<const uint8_t> profile) {
    const uint32_t space = IccHeaderWord(profile, kIccColorSpace);
    return Cached(cache, cacheMutex, profile, [space](cmsHPROFILE in, cmsHPROFILE out) {
        std::shared_ptr<const TColorTransform> made;
        if (space == uint32_t{cmsSigRgbData} || space == uint32_t{cmsSigGrayData}) {
            const bool grey = space == uint32_t{cmsSigGrayData};
            // The constructor is private, which rules out make_shared.
            std::shared_ptr<TColorTransform> candidate(new TColorTransform());
            candidate->grey_ = grey;
            // Grey profiles skip the tables and go straight to lcms2, as do RGB ones whose tables
            // could not be made.
            bool ready = !grey && candidate->MakeMatrixShaper(in, out);
            if (!ready) {
                candidate->bgr_ = cmsCreateTransform(in, grey ? TYPE_GRAY_8 : TYPE_BGR_8, out, TYPE_BGR_8,
                                                     INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
                if (!grey)
                    candidate->bgra_ = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL,
                                                          cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
                // An RGB candidate needs both transforms, since ApplyBGR picks one by pixel size
                // without looking for null.
                ready = candidate->bgr_ && (grey || candidate->bgra_);
            }
            if (ready) {
                // A profile that moves no colour of a coarse grid by more than a
                // level is sRGB under another name: the pixels stay as they are.
                std::vector<uint8_t> grid;
                // Steps of 15 land on both 0 and 255, giving 18 levels a channel and 5832 pixels.
                // For a grey profile all three samples follow r, as its pixels hold a single
                // level.
                for (int b = 0; b < 256; b += 15)
                    for (int g = 0; g < 256; g += 15)
                        for (int r = 0; r < 256; r += 15) {
                            const int gr = grey ? r : g, bl = grey ? r : b;
                            grid.insert(grid.end(), {static_cast<uint8_t>(bl), static_cast<uint8_t>(gr),
                                                     static_cast<uint8_t>(r)});
                        }
                std::vector<uint8_t> converted = grid;
                // The trial goes through the same call as real pictures, so the candidate must be
                // ready for 8-bit use by now.
                candidate->ApplyBGR(converted.data(), converted.size() / 3, 3);
                bool moves = false;
                for (size_t i = 0; i < grid.size() && !moves; ++i) moves = std::abs(grid[i] - converted[i]) > 1;
                // Samples deeper than 8 bits go through lcms2 at their own
                // depth, where 8-bit tables would posterise the shadows of a
                // linear profile; unoptimised, since the grid lcms2 would
                // resample the profile into clips colours out of sRGB's
                // gamut up to 16 levels away from the exact result.
                // A matrix-shaper profile converts them through its own tables.
                if (moves && !candidate->matrixShaper_)
                    candidate->from16_ = cmsCreateTransform(in, grey ? TYPE_GRAY_16 : TYPE_BGR_16, out, TYPE_BGR_8,
                                                            INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
                // Otherwise made stays null, and Cached remembers that answer too. A transform
                // handed out thus has either its own tables or from16_, on which ApplyBGR16
                // relies.
                if (moves && (candidate->matrixShaper_ || candidate->from16_)) made = candidate;
            }
        }
        return made;
    });
}

void TColorTransform::ApplyBGR(uint8_t* pixels, size_t count, int bytesPerPixel) const {
    if (matrixShaper_) {
        MatrixShaper(pixels, count, bytesPerPixel);
        return;
    }
    if (!grey_) {
        // lcms2 converts in place here, as input and output pixels have the same size.
        cmsDoTransform(bytesPerPixel == 3 ? bgr_ : bgra_, pixels, pixels, static_cast<cmsUInt32Number>(count));
        return;
    }
    // A grey profile describes the pixels' one level (kept in all three):
    // in runs through a small buffer.
    constexpr size_t kRun = 1024;
    // A grey transform takes one byte and gives three, so it cannot work in place on the pixels;
    // levels are gathered in one buffer and results spread back from the other.
    uint8_t in[kRun], out[kRun * 3];
    while (count > 0) {
        const size_t n = std::min(count, kRun);
        const uint8_t* p = pixels;
        for (size_t i = 0; i < n; ++i, p += bytesPerPixel) in[i] = p[1];
        cmsDoTransform(bgr_, in, out, static_cast<cmsUInt32Number>(n));
        uint8_t* d = pixels;
        // Only the first three bytes are written, so a fourth one keeps its value.
        for (size_t i = 0; i < n; ++i, d += bytesPerPixel) d[0] = out[i * 3], d[1] = out[i * 3 + 1], d[2] = out[i * 3 + 2];
        pixels += n * static_cast<size_t>(bytesPerPixel);
        count -= n;
    }
}

void TColorTransform::ApplyBGR16(const uint16_t* pixels, uint8_t* out, size_t count) const {
    if (matrixShaper_) {
        MatrixShaper16(pixels, out, count);
        return;
    }
    // Short runs keep the count within lcms2's 32 bits and, for grey, the level buffer small
    // enough for the stack.
    constexpr size_t kRun = 4096;
    if (!grey_) {
        while (count > 0) {
            const size_t n = std::min(count, kRun);
            cmsDoTransform(from16_, pixels, out, static_cast<cmsUInt32Number>(n));
            pixels += n * 3, out += n * 3, count -= n;
        }
        return;
    }
    uint16_t level[kRun];
    while (count > 0) {
        const size_t n = std::min(count, kRun);
        // The green sample stands for the grey level, as in ApplyBGR.
        for (size_t i = 0; i < n; ++i) level[i] = pixels[i * 3 + 1];
        cmsDoTransform(from16_, level, out, static_cast<cmsUInt32Number>(n));
        pixels += n * 3, out += n * 3, count -= n;
    }
}

void TColorTransform::Apply(TBitmap& bitmap) const {
    const TPixelFormat pf = bitmap.PixelFormat();
    if (pf == pf24bit || pf == pf32bit || pf == pfDevice) {
        const int bpp = pf == pf24bit ? 3 : 4;
        const int h = bitmap.Height();
        const size_t w = static_cast<size_t>(bitmap.Width());
        // Converts rows y0 up to but not including y1; bands share no row, so no two threads write
        // the same pixels.
        auto band = [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) ApplyBGR(bitmap.ScanLine(y).data(), w, bpp);
        };
        const uint64_t pixels = uint64_t{w} * static_cast<uint64_t>(h);
        // Below 2^20 pixels one thread does it all. hardware_concurrency may return 0 when the
        // number is unknown, which the clamp turns into 1.
        const unsigned threads = pixels < (uint64_t{1} << 20) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        if (threads == 1) {
            band(0, h);
            return;
        }
        std::vector<std::thread> workers;
        // Rounded up so that no rows are left over: 1001 rows on 8 threads give bands of 126, the
        // last one holding rows 882 to 1000.
        const int step = (h + static_cast<int>(threads) - 1) / static_cast<int>(threads);
        for (int y = step; y < h; y += step) workers.emplace_back(band, y, std::min(h, y + step));
        // The calling thread takes the first band itself, so the workers start at the second.
        band(0, std::min(h, step));
        for (auto& t : workers) t.join();
        return;
    }
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
        std::vector<TPaletteEntry> pal = bitmap.PaletteEntries();
        // Indexed pixels keep their numbers; converting the colours they point to is enough. Each
        // entry passes through ApplyBGR as a picture of one pixel.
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
    // The bitmap is now in 24 bits, so this second call ends in the first branch.
    Apply(bitmap);
}

namespace {
std::mutex cmykCacheMutex;
// A map and a mutex of its own, as the stored type differs; building a CMYK transform does not
// hold up the RGB lookups.
std::map<std::string, std::shared_ptr<const TCmykTransform>> cmykCache;
}  // namespace

TCmykTransform::~TCmykTransform() {
    if (from8_) cmsDeleteTransform(from8_);
    if (from16_) cmsDeleteTransform(from16_);
}

std::shared_ptr<const TCmykTransform> TCmykTransform::ForProfile(std::span<const uint8_t> profile) {
    const uint32_t space = IccHeaderWord(profile, kIccColorSpace);
    return Cached(cmykCache, cmykCacheMutex, profile, [space](cmsHPROFILE in, cmsHPROFILE out) {
        std::shared_ptr<const TCmykTransform> made;
        // Any other colour space is answered with null, and Cached keeps that answer.
        if (space != uint32_t{cmsSigCmykData}) return made;
        std::shared_ptr<TCmykTransform> candidate(new TCmykTransform());
        // No one-pixel cache: the transforms are shared by threads.
        candidate->from8_ = cmsCreateTransform(in, TYPE_CMYK_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        candidate->from16_ = cmsCreateTransform(in, TYPE_CMYK_16, out, TYPE_BGR_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
        // Both depths or none: ToBGR chooses by sample size without checking for null. A candidate
        // with only one is freed by its destructor.
        if (candidate->from8_ && candidate->from16_) made = candidate;
        return made;
    });
}

void TCmykTransform::ToBGR(const uint8_t* cmyk, uint8_t* bgr, size_t count, int bitsPerSample) const {
    // lcms2 takes at most 2^32 - 1 pixels a call.
    constexpr size_t kRun = size_t{1} << 20;
    // Bytes per pixel: four samples of two bytes each, or of one. The input pointer moves by this,
    // the output by three.
    const size_t step = bitsPerSample == 16 ? 8 : 4;
    while (count > 0) {
        const size_t n = std::min(count, kRun);
        cmsDoTransform(bitsPerSample == 16 ? from16_ : from8_, cmyk, bgr, static_cast<cmsUInt32Number>(n));
        cmyk += n * step, bgr += n * 3, count -= n;
    }
}

namespace {
// Builds an RGB profile in memory with one tone curve for all three channels and returns its
// bytes, or an empty vector when a step fails. xy holds x and y of red, green, blue and white, in
// that order; params must have as many numbers as the curve type reads.
std::vector<uint8_t> MakeParametricProfile(const std::array<double, 8>& xy, cmsInt32Number type,
                                           const cmsFloat64Number* params) {
    for (double v : xy)
        if (!(v > 0 && v < 1)) return {};
    cmsToneCurve* tone = cmsBuildParametricToneCurve(nullptr, type, params);
    if (!tone) return {};
    const cmsCIExyY white = {xy[6], xy[7], 1.0};
    const cmsCIExyYTRIPLE primaries = {{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
    cmsToneCurve* curves[3] = {tone, tone, tone};
    SilenceColourLibraryOnce();
    ProfilePtr p(cmsCreateRGBProfile(&white, &primaries, curves));
    // The profile holds copies of the curve, so the original can go even before the profile is
    // saved.
    cmsFreeToneCurve(tone);
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    // Without a buffer the call only reports the size needed; the second call writes the bytes.
    if (!p || !cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) return {};
    bytes.resize(size);
    if (!cmsSaveProfileToMem(p.get(), bytes.data(), &size)) return {};
    bytes.resize(size);
    return bytes;
}
}  // namespace

std::vector<uint8_t> MakeRgbProfile(const std::array<double, 8>& xy, TToneCurve curve) {
    // Parametric curves of lcms2: type 1, y = x^g; type 4, y = (a x + b)^g
    // above d and c x below it.
    cmsFloat64Number params[5] = {1, 0, 0, 0, 0};
    cmsInt32Number type = 1;
    switch (curve) {
        // The numbers are g, a, b, c, d. A sample of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about
        // 0.214 of full light; one of 0.04045 or less is divided by 12.92.
        case TToneCurve::Srgb: type = 4, params[0] = 2.4, params[1] = 1 / 1.055, params[2] = 0.055 / 1.055,
                               params[3] = 1 / 12.92, params[4] = 0.04045; break;
        // The same form with other numbers: samples below 0.081 are divided by 4.5, so 0.045 gives
        // 0.01.
        case TToneCurve::Bt709: type = 4, params[0] = 1 / 0.45, params[1] = 1 / 1.099, params[2] = 0.099 / 1.099,
                                params[3] = 1 / 4.5, params[4] = 0.081; break;
        case TToneCurve::Gamma22: params[0] = 2.2; break;
        case TToneCurve::Gamma28: params[0] = 2.8; break;
        case TToneCurve::Linear: params[0] = 1; break;
    }
    return MakeParametricProfile(xy, type, params);
}

std::vector<uint8_t> MakeRgbProfile(const std::array<double, 8>& xy, double gamma) {
    // Written as a negated range so that a NaN, which fails every comparison, is refused as well.
    if (!(gamma > 0.05 && gamma < 20)) return {};
    const cmsFloat64Number params[1] = {gamma};
    return MakeParametricProfile(xy, 1, params);
}

// Picks the curve first, then the primaries, and gives up with an empty result as soon as either
// has no entry. Primaries 9 with transfer 13 give the wide BT.2020 triangle with sRGB's curve;
// primaries 1 with transfer 13 give nothing, while 1 with 8 give a linear profile.
std::vector<uint8_t> CodedRgbProfile(int primaries, int transfer) {
    TToneCurve curve;
    switch (transfer) {
        case 13:
        case 2: curve = TToneCurve::Srgb; break;
        case 1:
        case 6:
        case 14:
        case 15: curve = TToneCurve::Bt709; break;
        case 4: curve = TToneCurve::Gamma22; break;
        case 5: curve = TToneCurve::Gamma28; break;
        case 8: curve = TToneCurve::Linear; break;
        default: return {};  // PQ, HLG, logarithmic, reserved
    }
    // The two common white points; primaries 11 spell out their own, which is all that sets them
    // apart from 12.
    constexpr double d65x = 0.3127, d65y = 0.3290, cx = 0.310, cy = 0.316;
    std::array<double, 8> xy;
    switch (primaries) {
        case 1:
        case 2:
            // sRGB's own: only linear samples need a conversion.
            if (curve != TToneCurve::Linear) return {};
            xy = {0.640, 0.330, 0.300, 0.600, 0.150, 0.060, d65x, d65y};
            break;
        case 4: xy = {0.670, 0.330, 0.210, 0.710, 0.140, 0.080, cx, cy}; break;
        case 5: xy = {0.640, 0.330, 0.290, 0.600, 0.150, 0.060, d65x, d65y}; break;
        case 6:
        case 7: xy = {0.630, 0.340, 0.310, 0.595, 0.155, 0.070, d65x, d65y}; break;
        case 8: xy = {0.681, 0.319, 0.243, 0.692, 0.145, 0.049, cx, cy}; break;
        case 9: xy = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65x, d65y}; break;
        case 11: xy = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351}; break;
        case 12: xy = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65x, d65y}; break;
        case 22: xy = {0.630, 0.340, 0.295, 0.605, 0.155, 0.077, d65x, d65y}; break;
        default: return {};  // 10, the XYZ primaries, and reserved numbers
    }
    return MakeRgbProfile(xy, curve);
}

void SilenceColourLibraryOnce() {
    static std::once_flag once;
    // A null handler puts back lcms2's default one, which prints nothing. call_once makes later
    // callers wait until it is set.
    std::call_once(once, [] { cmsSetLogErrorHandler(nullptr); });
}
