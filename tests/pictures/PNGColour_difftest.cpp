// PNG (and JPEG XL, HEIF and AVIF) pictures whose colours a profile, cICP or cHRM
// describes, against lcms2's own TIFF tool converting the same samples with
// the same profile at 16 bits: 16-bit samples are converted at their depth,
// so the shadows of a linear profile keep every level.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/JXLGraphic.h"
#include "pictures/PNGObject.h"
#include "pictures/PNGTestFiles.h"
#include "platform/core/Stream.h"
#include "platform/photo/Picture.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;
using pngtest::Chunk;

// Both sets share the white point D65, so they differ in their primaries alone.
constexpr std::array<double, 8> kBt2020 = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290};
constexpr std::array<double, 8> kBt709 = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};

// Takes over the profile and closes it, so the caller must not use the handle afterwards. The
// first call has no buffer and only reports the size, and the second fills a buffer of that size.
Bytes Save(cmsHPROFILE h) {
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    Bytes b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

// Made by lcms2 itself: primaries (red, green, blue, white x and y) and a power curve.
Bytes RgbProfile(const std::array<double, 8>& xy, double gamma) {
    cmsToneCurve* t = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {t, t, t};
    const cmsCIExyY white = {xy[6], xy[7], 1};
    const cmsCIExyYTRIPLE p = {{xy[0], xy[1], 1}, {xy[2], xy[3], 1}, {xy[4], xy[5], 1}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &p, curves);
    // The profile holds its own copy of the curve, so the one curve shared by the three channels
    // can be freed once, before the profile is saved.
    cmsFreeToneCurve(t);
    return Save(h);
}

Bytes LinearGreyProfile() {
    cmsToneCurve* t = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), t);
    cmsFreeToneCurve(t);
    return Save(h);
}

// The chunk starts with the profile name "lin", its closing zero and a zero for the deflate
// method; the compressed profile follows directly.
Bytes Iccp(const Bytes& profile) {
    Bytes d = {'l', 'i', 'n', 0, 0};
    const Bytes packed = pngtest::Deflate(profile);
    d.insert(d.end(), packed.begin(), packed.end());
    return Chunk("iCCP", d);
}

// Samples mostly in the shadows, where 8-bit tables of a linear profile
// posterise, and a few rows over the whole range.
std::vector<int> Samples(int w, int h, int channels) {
    // Gives the same values on every run, with the channels of a pixel side by side. Three rows in
    // four stay between 0 and 2499, under 4 percent of the range, and each fourth row spreads over
    // 0 to 65535. For x = 1, y = 0, c = 1 the value is 37 + 611 = 648.
    std::vector<int> s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const int shadow = (x * 37 + y * 5 + c * 611) % 2500;
                const int any = (x * 1031 + y * 7919 + c * 20011) % 65536;
                s.push_back(y % 4 == 3 ? any : shadow);
            }
    return s;
}

// The reader sees only chunks and the reference only profile, so the two must describe the same
// colours or the comparison means nothing.
struct Case {
    const char* desc;
    int colorType;  // 0 grey, 2 RGB, 6 RGB with alpha
    int depth;
    std::vector<Bytes> chunks;
    Bytes profile;  // the one tificc converts with
};

// Loads the file with the given reader, lets AsShown turn it into the picture for display, and
// draws that on white. The reader lives on the heap because AsShown takes it over.
template <typename Reader = TPNGObject>
RgbImage Ours(const Bytes& file) {
    auto g = std::make_unique<Reader>();
    TSpanStream s(file);
    g->LoadFromStream(s);
    TSpanStream headers(file);
    auto shown = AsShown(std::move(g));
    return RenderOnWhite(*shown);
}

// 16-bit rows of the samples (an opaque alpha after each pixel when asked).
Bytes Rows(const std::vector<int>& samples, int w, int h, int channels, int depth, bool alpha) {
    Bytes rows;
    for (int y = 0; y < h; ++y) {
        // Each PNG row begins with its filter type, and 0 leaves the samples unfiltered.
        rows.push_back(0);
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < channels; ++k) {
                const int v = samples[(static_cast<size_t>(y) * w + static_cast<size_t>(x)) * channels + k];
                // PNG stores the high byte first. At 8 bits only the low byte is written, so the
                // caller must have brought the samples down to 0 to 255 before.
                if (depth == 16) rows.push_back(static_cast<uint8_t>(v >> 8));
                rows.push_back(static_cast<uint8_t>(v));
            }
            // Two bytes are one alpha sample at 16 bits, so alpha goes with depth 16 only.
            if (alpha) rows.insert(rows.end(), {0xFF, 0xFF});
        }
    }
    return rows;
}

class PNGColourTools : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("tificc")) GTEST_SKIP() << "needs ImageMagick and tificc";
        dir = MakeTempDir("png-colour");
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no folder was made and dir is still
        // empty.
        if (!dir.empty()) testing_support::Run("rm -rf " + ShellQuote(dir));
    }

    // The samples as a TIFF carrying the profile (written by ImageMagick),
    // converted by tificc to 16-bit sRGB without precalculation (its
    // precalculated grids stray by up to 16 levels on colours out of sRGB's
    // gamut and a few in linear shadows), each sample rounded to 8 bits.
    RgbImage Reference(const std::vector<int>& samples, int w, int h, bool grey, int depth, const Bytes& profile) {
        Bytes raw;
        for (int v : samples) {
            if (depth == 16) raw.push_back(static_cast<uint8_t>(v >> 8));
            raw.push_back(static_cast<uint8_t>(v));
        }
        WriteFileBytes(dir + "/raw.bin", raw);
        WriteFileBytes(dir + "/in.icc", profile);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        // The raw file has no header, so size, depth and byte order must match the bytes written
        // above. A non-fatal check is used because a fatal one cannot leave a function that
        // returns a value.
        EXPECT_EQ(testing_support::Run("cd " + dir + " && convert -size " + size + " -depth " + std::to_string(depth) + " -endian MSB " +
                      (grey ? "gray" : "rgb") + ":raw.bin -profile in.icc in.tif && tificc -t0 -c0 -w16 in.tif out.tif "
                      ">/dev/null 2>&1"),
                  0);
        std::string out;
        EXPECT_EQ(testing_support::Run("convert " + dir + "/out.tif -depth 16 -endian MSB rgb:- 2>/dev/null", &out), 0);
        RgbImage img;
        img.width = w, img.height = h;
        const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
        // For 64 x 24 pixels n is 4,608 samples, so 9,216 bytes are due. With any other length the
        // loop below could read past the end, so the image is returned without pixels.
        if (out.size() != 2 * n) {
            ADD_FAILURE() << "tificc gave " << out.size() << " bytes";
            return img;
        }
        for (size_t i = 0; i < n; ++i) {
            // The casts to uint8_t come first because char may be signed, and a byte such as 0xFF
            // would otherwise widen to a negative number.
            const uint32_t q = (uint32_t{static_cast<uint8_t>(out[2 * i])} << 8) | static_cast<uint8_t>(out[2 * i + 1]);
            // Adding half the divisor rounds to the nearest level: 128 gives 0, 129 gives 1 and
            // 65535 gives 255. The largest product is under 17 million, well within 32 bits.
            img.rgb.push_back(static_cast<uint8_t>((q * 255 + 32767) / 65535));
        }
        return img;
    }

    std::string dir;
};

TEST_F(PNGColourTools, WithinTwoLevelsOfLcmsAtSixteenBits) {
    // The four bytes name BT.2020 primaries, a linear transfer, no matrix (plain RGB) and full
    // range.
    const Bytes cicp2020Linear = Chunk("cICP", {9, 8, 0, 1});
    // cHRM puts the white point first, unlike kBt2020, which has it last. Values are stored times
    // 100000, and the added 0.5 keeps a product just below a whole number from being cut: 0.3127
    // must become 31270.
    const Bytes chrm2020 = [] {
        Bytes d;
        for (double v : {0.3127, 0.3290, 0.708, 0.292, 0.170, 0.797, 0.131, 0.046})
            pngtest::PutBE32(d, static_cast<uint32_t>(v * 100000 + 0.5));
        return Chunk("cHRM", d);
    }();
    const Bytes gamma = Chunk("gAMA", {0, 0, 0xB1, 0x8F});  // 45455: sample = linear ^ (1 / 2.2)
    // Where gAMA is used, the reference profile gets the inverse exponent, 1 / 0.45455 or about
    // 2.2, because a profile curve leads from samples to light.
    const std::vector<Case> cases = {
        {"16-bit RGB, linear Rec. 2020 profile", 2, 16, {Iccp(RgbProfile(kBt2020, 1.0))}, RgbProfile(kBt2020, 1.0)},
        {"16-bit RGB, linear Rec. 709 profile", 2, 16, {Iccp(RgbProfile(kBt709, 1.0))}, RgbProfile(kBt709, 1.0)},
        {"16-bit RGB with alpha, linear Rec. 2020", 6, 16, {Iccp(RgbProfile(kBt2020, 1.0))}, RgbProfile(kBt2020, 1.0)},
        {"16-bit grey, linear grey profile", 0, 16, {Iccp(LinearGreyProfile())}, LinearGreyProfile()},
        {"16-bit RGB, cICP BT.2020 linear", 2, 16, {cicp2020Linear}, RgbProfile(kBt2020, 1.0)},
        {"16-bit RGB, cHRM BT.2020 and gAMA", 2, 16, {gamma, chrm2020}, RgbProfile(kBt2020, 1 / 0.45455)},
        {"8-bit RGB, cICP BT.2020 linear", 2, 8, {cicp2020Linear}, RgbProfile(kBt2020, 1.0)},
        {"8-bit RGB, cHRM BT.2020 and gAMA", 2, 8, {gamma, chrm2020}, RgbProfile(kBt2020, 1 / 0.45455)},
    };
    constexpr int w = 64, h = 24;
    for (const auto& c : cases) {
        const bool grey = c.colorType == 0;
        const int channels = grey ? 1 : 3;
        // Reduced to 8 bits, if needed, before both uses, so that the reader and the reference
        // start from identical values. A shadow of 2499 becomes 9.
        std::vector<int> samples = Samples(w, h, channels);
        if (c.depth == 8)
            for (int& v : samples) v >>= 8;
        const Bytes rows = Rows(samples, w, h, channels, c.depth, c.colorType == 6);
        // Alpha goes into our file alone. It is fully opaque, so drawing on white leaves the
        // colours as they are and the reference can do without it.
        const RgbImage ours = Ours(pngtest::Simple(w, h, c.depth, c.colorType, rows, c.chunks));
        const RgbImage ref = Reference(samples, w, h, grey, c.depth, c.profile);
        const Diff d = Compare(ours, ref, 2);
        EXPECT_EQ(d.over, 0u) << c.desc << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
}

TEST_F(PNGColourTools, SixteenBitJpegXlWithinTwoLevelsOfLcms) {
    if (!HaveTool("cjxl")) GTEST_SKIP() << "needs cjxl";
    // Lossless, so the file keeps the samples and their profile.
    constexpr int w = 64, h = 24;
    for (const auto& [desc, profile] : {std::pair{"linear Rec. 2020", RgbProfile(kBt2020, 1.0)},
                                        std::pair{"linear Rec. 709", RgbProfile(kBt709, 1.0)}}) {
        const std::vector<int> samples = Samples(w, h, 3);
        WriteFileBytes(dir + "/in.png", pngtest::Simple(w, h, 16, 2, Rows(samples, w, h, 3, 16, false), {Iccp(profile)}));
        ASSERT_EQ(testing_support::Run("cjxl -d 0 " + dir + "/in.png " + dir + "/out.jxl >/dev/null 2>&1"), 0);
        // Lossless coding lets the original samples serve as the reference input, with no need to
        // decode the file by another program.
        const RgbImage ours = Ours<TJXLGraphic>(ReadFileBytes(dir + "/out.jxl"));
        const Diff d = Compare(ours, Reference(samples, w, h, false, 16, profile), 2);
        EXPECT_EQ(d.over, 0u) << desc << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
}

TEST_F(PNGColourTools, DeepHeifAndAvifWithinTwoLevelsOfLcms) {
    if (!HaveTool("heif-enc") || !HaveTool("heif-convert")) GTEST_SKIP() << "needs libheif's tools";
    constexpr int w = 64, h = 24;
    const Bytes profile = RgbProfile(kBt2020, 1.0);
    WriteFileBytes(dir + "/in.png",
                   pngtest::Simple(w, h, 16, 2, Rows(Samples(w, h, 3), w, h, 3, 16, false), {Iccp(profile)}));
    struct Coded {
        const char* name;
        const char* options;
        const char* decode;  // the reader's own library's decoder, to 16-bit samples
    };
    const bool avifdec = HaveTool("avifdec");
    for (const Coded& c : {Coded{"ten.heic", "-b 10", "heif-convert ten.heic dec.png"},
                           Coded{"twelve.avif", "-A -b 12", "avifdec -d 16 twelve.avif dec.png"}}) {
        // Without avifdec only the AVIF case is left out, and the HEIC case still runs.
        if (std::string(c.decode).starts_with("avifdec") && !avifdec) continue;
        const std::string file = dir + "/" + c.name;
        ASSERT_EQ(testing_support::Run("cd " + dir + " && heif-enc " + c.options + " -q 90 -o " + c.name +
                                       " in.png >/dev/null 2>&1 && " + c.decode + " >/dev/null 2>&1"),
                  0)
            << c.name;
        // The decoder's own samples, at 16 bits, are what lcms2 converts.
        std::string raw;
        ASSERT_EQ(testing_support::Run("convert " + dir + "/dec.png -depth 16 -endian MSB rgb:- 2>/dev/null", &raw), 0);
        // Three samples of two bytes make 6 bytes per pixel. The loop below reads in pairs and
        // relies on this length.
        ASSERT_EQ(raw.size(), size_t{w} * h * 6);
        std::vector<int> samples;
        for (size_t i = 0; i < raw.size(); i += 2)
            samples.push_back((static_cast<uint8_t>(raw[i]) << 8) | static_cast<uint8_t>(raw[i + 1]));
        const Bytes bytes = ReadFileBytes(file);
        const RgbImage ours = std::string(c.name).ends_with(".avif") ? Ours<TAVIFGraphic>(bytes) : Ours<THEIFGraphic>(bytes);
        // The raw samples carry no profile, so the one embedded in the source PNG is supplied
        // again here.
        const Diff d = Compare(ours, Reference(samples, w, h, false, 16, profile), 2);
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
}

}  // namespace
