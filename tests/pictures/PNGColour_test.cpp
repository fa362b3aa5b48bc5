// Which of a PNG's colour chunks decides how its samples are shown: cICP over
// iCCP over sRGB over cHRM and gAMA, each read through the whole path a
// picture takes (the reader, then the picture holder's profile step).
#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGObject.h"
#include "pictures/PNGTestFiles.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"
#include "platform/photo/Picture.h"
#include "platform/photo/PictureMetadata.h"
#include "platform/photo/UprightGraphic.h"
#include "support/TestSupport.h"

using testing_support::Compare;
using testing_support::RenderOnWhite;
using testing_support::RgbImage;

namespace {

using Bytes = std::vector<uint8_t>;
using pngtest::Chunk;

// One row of 8-bit RGB levels, shadows to highlights.
constexpr uint32_t kWidth = 32;
Bytes RgbRow() {
    Bytes raw = {0};
    for (uint32_t x = 0; x < kWidth; ++x) {
        raw.push_back(static_cast<uint8_t>(x * 8));
        raw.push_back(static_cast<uint8_t>(255 - x * 8));
        raw.push_back(static_cast<uint8_t>((x * 37) % 256));
    }
    return raw;
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

Bytes Gama(uint32_t g) { return Chunk("gAMA", Be32(g)); }
Bytes Srgb() { return Chunk("sRGB", {0}); }
Bytes Cicp(int primaries, int transfer, int matrix = 0, int full = 1) {
    return Chunk("cICP", {uint8_t(primaries), uint8_t(transfer), uint8_t(matrix), uint8_t(full)});
}
Bytes Chrm(const std::array<double, 8>& whiteRgb) {  // white x, y, red x, y, green x, y, blue x, y
    Bytes d;
    for (double v : whiteRgb) {
        const Bytes b = Be32(static_cast<uint32_t>(v * 100000 + 0.5));
        d.insert(d.end(), b.begin(), b.end());
    }
    return Chunk("cHRM", d);
}
Bytes Iccp(const Bytes& profile) {
    Bytes d = {'t', 'e', 's', 't', 0, 0};
    const Bytes packed = pngtest::Deflate(profile);
    d.insert(d.end(), packed.begin(), packed.end());
    return Chunk("iCCP", d);
}

// A profile of the given primaries (red, green, blue, white x and y) and a
// power curve, made by lcms2 itself.
Bytes PowerProfile(const std::array<double, 8>& xy, double gamma) {
    cmsToneCurve* t = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {t, t, t};
    const cmsCIExyY white = {xy[6], xy[7], 1};
    const cmsCIExyYTRIPLE p = {{xy[0], xy[1], 1}, {xy[2], xy[3], 1}, {xy[4], xy[5], 1}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &p, curves);
    cmsFreeToneCurve(t);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

constexpr std::array<double, 8> kBt2020 = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
constexpr std::array<double, 8> kBt709 = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

// The picture as the window and the command line show it.
RgbImage Shown(const Bytes& file) {
    auto png = std::make_unique<TPNGObject>();
    TSpanStream s(file);
    png->LoadFromStream(s);
    TSpanStream headers(file);
    auto shown = AsShown(std::move(png));
    return RenderOnWhite(*shown);
}

RgbImage ShownRgb(const std::vector<Bytes>& chunks) { return Shown(pngtest::Simple(kWidth, 1, 8, 2, RgbRow(), chunks)); }

size_t Differing(const RgbImage& a, const RgbImage& b, int tol = 0) { return Compare(a, b, tol).over; }

TEST(PNGColourRules, EachChunkOverridesThoseBelowIt) {
    const RgbImage plain = ShownRgb({});
    const RgbImage gamma = ShownRgb({Gama(70000)});
    ASSERT_GT(Differing(plain, gamma, 20), 0u) << "gAMA alone applies";
    const Bytes wide = PowerProfile(kBt2020, 1.0);
    const RgbImage profile = ShownRgb({Iccp(wide)});
    ASSERT_GT(Differing(plain, profile, 20), 0u) << "iCCP alone applies";
    const RgbImage byCicp = ShownRgb({Cicp(9, 8)});
    ASSERT_GT(Differing(plain, byCicp, 20), 0u) << "cICP alone applies";

    struct Case {
        const char* desc;
        std::vector<Bytes> chunks;
        const RgbImage& expected;
    };
    const Case cases[] = {
        {"sRGB over gAMA", {Gama(70000), Srgb()}, plain},
        {"sRGB before gAMA", {Srgb(), Gama(70000)}, plain},
        {"sRGB over cHRM", {Srgb(), Chrm({0.3127, 0.329, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046}), Gama(45455)}, plain},
        {"iCCP over gAMA", {Gama(70000), Iccp(wide)}, profile},
        {"iCCP over sRGB", {Srgb(), Iccp(wide)}, profile},
        {"cICP sRGB over iCCP and gAMA", {Gama(70000), Iccp(wide), Cicp(1, 13)}, plain},
        {"cICP over iCCP", {Cicp(9, 8), Iccp(PowerProfile(kBt709, 2.8))}, byCicp},
        {"cICP the same as its profile", {Iccp(PowerProfile(kBt2020, 1.0))}, byCicp},
        {"cICP PQ left as decoded", {Cicp(9, 16), Iccp(wide), Gama(70000)}, plain},
        {"cICP HLG left as decoded", {Cicp(9, 18), Iccp(wide)}, plain},
        {"cICP of YCbCr samples is no PNG's: ignored", {Cicp(1, 13, 1), Iccp(wide)}, profile},
        {"a second cICP changes nothing", {Cicp(9, 8), Cicp(1, 13)}, byCicp},
    };
    for (const auto& c : cases) {
        const RgbImage got = ShownRgb(c.chunks);
        EXPECT_EQ(Differing(got, c.expected, 1), 0u) << c.desc << ": " << Compare(got, c.expected, 1).where;
    }
}

TEST(PNGColourRules, ChromaticitiesMakeAProfileWithTheGamma) {
    const std::array<double, 8> chrm2020 = {0.3127, 0.329, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046};
    // Primaries of their own with gAMA: as the profile of those primaries
    // and that curve would show them.
    const RgbImage byChrm = ShownRgb({Gama(45455), Chrm(chrm2020)});
    const RgbImage byProfile = ShownRgb({Iccp(PowerProfile(kBt2020, 100000.0 / 45455))});
    EXPECT_EQ(Differing(byChrm, byProfile, 1), 0u) << Compare(byChrm, byProfile, 1).where;
    EXPECT_GT(Differing(byChrm, ShownRgb({Gama(45455)}), 10), 0u) << "the primaries change the colours";
    // Without gAMA the curve is sRGB's.
    const RgbImage noGamma = ShownRgb({Chrm(chrm2020)});
    const RgbImage srgbCurve = ShownRgb({Cicp(9, 13)});
    EXPECT_EQ(Differing(noGamma, srgbCurve, 1), 0u) << Compare(noGamma, srgbCurve, 1).where;

    // sRGB's own primaries, as many encoders write them beside gAMA: the
    // gamma alone decides, as it did.
    const std::array<double, 8> chrmSrgb = {0.3127, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    for (uint32_t g : {45455u, 70000u}) {
        const RgbImage a = ShownRgb({Gama(g), Chrm(chrmSrgb)});
        EXPECT_EQ(Differing(a, ShownRgb({Gama(g)})), 0u) << g;
    }
    // A damaged cHRM (a coordinate of 0 or above 1) is ignored.
    EXPECT_EQ(Differing(ShownRgb({Gama(70000), Chrm({0, 0.329, 0.708, 0.292, 0.17, 0.797, 0.131, 0.046})}),
                        ShownRgb({Gama(70000)})),
              0u);
}

TEST(PNGColourRules, PaletteAndGreyFollowTheSameRules) {
    // A palette picture: the gamma chunk beside an sRGB chunk does not
    // reach its palette.
    const Bytes plte = {0, 0, 200, 20, 40, 170, 40, 80, 140, 60, 120, 110};
    const Bytes indices = {0, 0x1B};  // 2-bit indices 0, 1, 2, 3
    auto palette = [&](std::vector<Bytes> extra) {
        extra.push_back(Chunk("PLTE", plte));
        return Shown(pngtest::Simple(4, 1, 2, 3, indices, extra));
    };
    const RgbImage plain = palette({});
    EXPECT_GT(Differing(plain, palette({Gama(70000)}), 5), 0u);
    EXPECT_EQ(Differing(plain, palette({Gama(70000), Srgb()})), 0u);

    const Bytes greyRow = {0, 0, 16, 64, 128, 200, 255};
    auto grey = [&](const std::vector<Bytes>& extra) { return Shown(pngtest::Simple(6, 1, 8, 0, greyRow, extra)); };
    const RgbImage greyPlain = grey({});
    EXPECT_GT(Differing(greyPlain, grey({Gama(70000)}), 5), 0u);
    EXPECT_EQ(Differing(greyPlain, grey({Srgb(), Gama(70000)})), 0u);
}

TEST(PNGColourRules, ColourSourceByPrecedence) {
    const Bytes cicp = {9, 8, 0, 1};
    const Bytes chrm(32, 0);
    struct Case {
        const char* desc;
        TPngColourChunks chunks;
        TPngColourSource source;
    };
    const Case cases[] = {
        {"nothing", {}, TPngColourSource::None},
        {"gAMA", {.gama = {0, 0, 177, 143}}, TPngColourSource::Gamma},
        {"gAMA of 0", {.gama = {0, 0, 0, 0}}, TPngColourSource::None},
        {"sRGB", {.srgb = true, .gama = {0, 0, 177, 143}}, TPngColourSource::Srgb},
        {"iCCP", {.iccp = {'a', 0, 0}, .srgb = true}, TPngColourSource::Icc},
        {"cICP", {.cicp = cicp, .iccp = {'a', 0, 0}, .srgb = true}, TPngColourSource::Cicp},
        {"cICP cut short", {.cicp = {9, 8, 0}, .srgb = true}, TPngColourSource::Srgb},
        {"cICP full-range flag 2", {.cicp = {9, 8, 0, 2}}, TPngColourSource::None},
        {"cHRM of zeros", {.chrm = chrm, .gama = {0, 0, 177, 143}}, TPngColourSource::Gamma},
    };
    for (const auto& c : cases) EXPECT_EQ(PngColourSource(c.chunks), c.source) << c.desc;
}

TEST(PNGColourRules, SixteenBitPictureSaysItsProfileApplied) {
    const Bytes profile = PowerProfile(kBt2020, 1.0);
    Bytes rows = {0};
    for (int x = 0; x < 8; ++x) rows.insert(rows.end(), {0, uint8_t(x * 4), 0, 0, 1, 0});
    const Bytes file = pngtest::Simple(8, 1, 16, 2, rows, {Iccp(profile)});
    auto png = std::make_unique<TPNGObject>();
    TSpanStream s(file);
    png->LoadFromStream(s);
    EXPECT_TRUE(png->Metadata().ProfileApplied);
    EXPECT_NE(png->Header()->Memory().pixels.ScanLine(0)[0], 1) << "the samples themselves are converted";
    TSpanStream headers(file);
    auto shown = AsShown(std::move(png));
    auto* upright = dynamic_cast<const TUprightGraphic*>(shown.get());
    ASSERT_NE(upright, nullptr);
    EXPECT_TRUE(upright->ColorConverted()) << "info reports the profile";

    // With a key colour the picture is left to be converted as drawn, at 8
    // bits, so that the key still finds its pixels.
    const Bytes keyed = pngtest::Simple(8, 1, 16, 2, rows, {Iccp(profile), Chunk("tRNS", {0, 0, 0, 4, 0, 0})});
    auto k = std::make_unique<TPNGObject>();
    TSpanStream ks(keyed);
    k->LoadFromStream(ks);
    EXPECT_FALSE(k->Metadata().ProfileApplied);
    EXPECT_EQ(k->Header()->Memory().pixels.ScanLine(0)[0], 1) << "the high byte, as read";
}

}  // namespace
