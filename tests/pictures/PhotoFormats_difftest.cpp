// The WebP, HEIF, AVIF and JPEG XL readers against files made by each
// format's own encoder, compared with the format's own decoder (its output
// put over white by ImageMagick, as our readers draw transparent parts).
#include <avif/avif.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/JXLGraphic.h"
#include "pictures/WebPGraphic.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"
#include "platform/photo/UprightGraphic.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

void Sh(const std::string& cmd) { ASSERT_EQ(Run("(" + cmd + ") >/dev/null 2>&1"), 0) << cmd; }

// The command with each placeholder word replaced by its value.
std::string Fill(std::string s, std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [key, value] : values)
        for (size_t at = 0; (at = s.find(key, at)) != std::string::npos; at += value.size()) s.replace(at, key.size(), value);
    return s;
}

std::unique_ptr<TBitmap> ReaderFor(const std::string& ext) {
    if (ext == "webp") return std::make_unique<TWebPGraphic>();
    if (ext == "avif") return std::make_unique<TAVIFGraphic>();
    if (ext == "jxl") return std::make_unique<TJXLGraphic>();
    return std::make_unique<THEIFGraphic>();
}

class PhotoFormats : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* t : {"convert", "cwebp", "dwebp", "img2webp", "heif-enc", "heif-convert", "avifdec", "cjxl", "djxl"})
            if (!HaveTool(t)) GTEST_SKIP() << t << " is not installed";
        dir = MakeTempDir("photo-formats");
        // Odd sizes, busy and flat parts; PNGs without gamma chunks so that
        // every encoder takes them as sRGB.
        const std::string plain = " -define png:exclude-chunk=gAMA,cHRM,bKGD,tIME,tEXt,zTXt ";
        Sh("convert -size 67x41 plasma:red-blue -seed 3 -fill yellow -draw 'rectangle 5,5 30,20' -depth 8" + plain +
           "PNG24:" + dir + "/colour.png");
        Sh("convert " + dir + "/colour.png -colorspace gray -depth 8" + plain + "PNG8:" + dir + "/grey.png");
        Sh("convert " + dir + "/colour.png \\( -size 67x41 gradient:white-black \\) -alpha off -compose CopyOpacity "
           "-composite -depth 8" + plain + "PNG32:" + dir + "/alpha.png");
        Sh("convert -size 67x41 plasma:green-white -seed 5 -depth 16" + plain + "PNG48:" + dir + "/deep.png");
    }
    std::string P(const std::string& name) const { return dir + "/" + name; }

    // Decodes `file` with our reader, and `reference` (a PNG or PAM) over white.
    void ExpectMatches(const std::string& file, const std::string& reference, int tol) {
        const std::string ext = file.substr(file.rfind('.') + 1);
        auto ours = ReaderFor(ext);
        ours->LoadFromFile(file);
        Sh("convert " + reference + " -background white -alpha remove -alpha off -depth 8 " + file + ".ref.ppm");
        RgbImage ref = ReadPnm(file + ".ref.ppm");
        RgbImage got = RenderOnWhite(*ours);
        ASSERT_EQ(got.width, ref.width) << file;
        ASSERT_EQ(got.height, ref.height) << file;
        Diff d = Compare(got, ref, tol);
        EXPECT_EQ(d.over, 0u) << file << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
    std::string dir;
};

TEST_F(PhotoFormats, StillPicturesMatchTheirOwnDecoders) {
    struct Case {
        const char* name;    // output file
        const char* source;  // picture encoded
        const char* encode;  // SRC and OUT replaced
        const char* decode;  // IN and REF replaced
        int tol;             // the blend over white rounds by one level
    };
    const Case cases[] = {
        {"colour.webp", "colour.png", "cwebp -quiet -lossless SRC -o OUT", "dwebp -quiet IN -pam -o REF", 0},
        {"lossy.webp", "colour.png", "cwebp -quiet -q 60 SRC -o OUT", "dwebp -quiet IN -pam -o REF", 0},
        {"grey.webp", "grey.png", "cwebp -quiet -q 80 SRC -o OUT", "dwebp -quiet IN -pam -o REF", 0},
        {"alpha.webp", "alpha.png", "cwebp -quiet -q 80 -exact SRC -o OUT", "dwebp -quiet IN -pam -o REF", 1},
        {"colour.heic", "colour.png", "heif-enc -q 70 -o OUT SRC", "heif-convert IN REF", 0},
        {"grey.heic", "grey.png", "heif-enc -q 70 -o OUT SRC", "heif-convert IN REF", 0},
        {"alpha.heic", "alpha.png", "heif-enc -q 70 -o OUT SRC", "heif-convert IN REF", 1},
        {"deep.heic", "deep.png", "heif-enc -b 10 -q 70 -o OUT SRC", "heif-convert IN REF", 1},
        {"colour.avif", "colour.png", "heif-enc -A -q 70 -o OUT SRC", "avifdec IN REF", 0},
        {"grey.avif", "grey.png", "heif-enc -A -q 70 -o OUT SRC", "avifdec IN REF", 0},
        {"alpha.avif", "alpha.png", "heif-enc -A -q 70 -o OUT SRC", "avifdec IN REF", 1},
        {"deep.avif", "deep.png", "heif-enc -A -b 12 -q 70 -o OUT SRC", "avifdec IN REF", 1},
        {"colour.jxl", "colour.png", "cjxl -q 90 SRC OUT", "djxl IN REF", 0},
        {"lossless.jxl", "colour.png", "cjxl -d 0 SRC OUT", "djxl IN REF", 0},
        {"grey.jxl", "grey.png", "cjxl -q 90 SRC OUT", "djxl IN REF", 0},
        {"alpha.jxl", "alpha.png", "cjxl -q 90 SRC OUT", "djxl IN REF", 1},
    };
    for (const Case& c : cases) {
        auto fill = [&](const std::string& s) {
            return Fill(s, {{"SRC", P(c.source)}, {"OUT", P(c.name)}, {"IN", P(c.name)}, {"REF", P(c.name) + ".png"}});
        };
        Sh(fill(c.encode));
        // dwebp writes a PAM under the name asked for; ImageMagick reads it by its content.
        Sh(fill(c.decode));
        ExpectMatches(P(c.name), P(std::string(c.name) + ".png"), c.tol);
    }
}

TEST_F(PhotoFormats, AnimatedWebPPlaysItsFramesAndCopiesTheFirst) {
    // The encoder takes whole canvases and codes each as the part that
    // changed, blended or not over the one before: the frames shown must be
    // the canvases given, over white.
    const char* frames[] = {"f0.png", "f1.png", "alpha.png"};
    Sh("convert -size 67x41 xc:red " + P("f0.png"));
    Sh("convert -size 67x41 xc:none -fill lime -draw 'rectangle 0,0 19,9' PNG32:" + P("f1.png"));
    Sh("img2webp -loop 0 -lossless -d 80 " + P("f0.png") + " -d 250 " + P("f1.png") + " -d 40 " + P("alpha.png") +
       " -o " + P("anim.webp"));
    TWebPGraphic g;
    g.LoadFromFile(P("anim.webp"));
    ASSERT_EQ(g.FrameCount(), 3);
    EXPECT_EQ(g.FrameDelayMs(0), 80);
    EXPECT_EQ(g.FrameDelayMs(1), 250);
    EXPECT_EQ(g.FrameDelayMs(2), 40);
    EXPECT_EQ(g.CurrentFrame(), 0);
    RgbImage first = RenderOnWhite(g);
    for (int i = 0; i < 3; ++i) {
        g.SetCurrentFrame(i);
        Sh("convert " + P(frames[i]) + " -background white -alpha remove -alpha off -depth 8 " + P("frame.ppm"));
        Diff d = Compare(RenderOnWhite(g), ReadPnm(P("frame.ppm")), 1);
        EXPECT_EQ(d.over, 0u) << "frame " << i << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
    // A copy keeps the frames; the raster copy of an animation is its first frame.
    auto copy = g.Clone();
    EXPECT_EQ(copy->FrameCount(), 3);
    EXPECT_EQ(copy->CurrentFrame(), 2);
    copy->SetCurrentFrame(0);
    EXPECT_EQ(Compare(RenderOnWhite(*copy), first).over, 0u);
}

TEST_F(PhotoFormats, ProfilesAndOrientationTheyCarryAreApplied) {
    const std::string srgb = "/usr/share/color/icc/ghostscript/srgb.icc";
    const std::string adobe = "/usr/share/color/icc/ghostscript/a98.icc";
    if (testing_support::Run("test -r " + srgb + " -a -r " + adobe) != 0 || !HaveTool("exiftool")) GTEST_SKIP() << "no profiles or exiftool";
    // sRGB colours given Adobe RGB numbers, the profile embedded.
    Sh("convert " + P("colour.png") + " -profile " + srgb + " -profile " + adobe +
       " -define png:exclude-chunk=gAMA,cHRM " + P("adobe.png"));
    struct Case {
        const char* name;
        const char* encode;     // SRC, OUT
        const char* reference;  // IN, REF: REF an sRGB PPM of the decoder's output
        int orientation;
    };
    const std::string toSrgb = " -profile " + srgb + " -depth 8 REF";
    const Case cases[] = {
        // dwebp writes no profile: the file's is given back to its output.
        {"adobe.webp", "cwebp -quiet -q 90 -metadata icc SRC -o OUT",
         "dwebp -quiet IN -pam -o IN.pam && convert IN.pam -profile ADOBE", 1},
        {"adobe.heic", "heif-enc -q 80 -o OUT SRC", "heif-convert IN IN.png && convert IN.png", 1},
        {"adobe.avif", "heif-enc -A -q 80 -o OUT SRC", "avifdec IN IN.png && convert IN.png", 1},
        {"adobe.jxl", "cjxl -d 0 SRC OUT", "djxl IN IN.png && convert IN.png", 1},
        {"turned.webp", "cwebp -quiet -q 90 -metadata icc SRC -o OUT && exiftool -q -overwrite_original -Orientation#=6 OUT",
         "dwebp -quiet IN -pam -o IN.pam && convert IN.pam -rotate 90 -profile ADOBE", 6},
    };
    for (const Case& c : cases) {
        auto fill = [&](const std::string& s) {
            return Fill(s, {{"SRC", P("adobe.png")}, {"OUT", P(c.name)}, {"IN", P(c.name)},
                            {"REF", P(c.name) + ".ref.ppm"}, {"ADOBE", adobe}});
        };
        Sh(fill(c.encode));
        Sh(fill(c.reference + toSrgb));
        const std::string file = P(c.name);
        std::unique_ptr<TGraphic> g = ReaderFor(file.substr(file.rfind('.') + 1));
        g->LoadFromFile(file);
        // JPEG XL samples are converted by the reader, at their 16 bits.
        EXPECT_TRUE(!g->Metadata().IccProfile.empty() || g->Metadata().ProfileApplied) << c.name;
        EXPECT_EQ(g->Metadata().Orientation, c.orientation) << c.name;
        TPictureMetadata metadata = g->Metadata();
        auto shown = MakeUpright(std::move(g), metadata);
        auto* upright = dynamic_cast<const TUprightGraphic*>(shown.get());
        ASSERT_NE(upright, nullptr) << c.name;
        EXPECT_TRUE(upright->ColorConverted()) << c.name;
        Diff d = Compare(RenderOnWhite(*shown), ReadPnm(P(c.name) + ".ref.ppm"), 2);
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
}

// The container's rotation and mirror, and its crop, as ImageMagick turns
// avifdec's output (which leaves them out): lossless, so every pixel counts.
TEST_F(PhotoFormats, AvifRotationMirrorAndCropAreApplied) {
    if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is not installed";
    struct Case {
        const char* options;
        const char* turn;  // ImageMagick's operations that show the decoded picture so
    };
    const Case cases[] = {
        {"--irot 1", "-rotate -90"},
        {"--irot 2", "-rotate 180"},
        {"--irot 3", "-rotate 90"},
        {"--imir 0", "-flip"},
        {"--imir 1", "-flop"},
        {"--irot 1 --imir 0", "-rotate -90 -flip"},
        {"--irot 3 --imir 1", "-rotate 90 -flop"},
        {"--crop 4,2,30,20", "-crop 30x20+4+2 +repage"},
    };
    // Even sizes, for the crop of 4:2:0 chroma; lossless in 4:4:4.
    Sh("convert -size 66x40 plasma:red-blue -seed 9 -depth 8 -define png:exclude-chunk=gAMA,cHRM " + P("turn.png"));
    for (const Case& c : cases) {
        const std::string out = P("turn.avif");
        Sh("avifenc -l -y 444 -s 9 " + std::string(c.options) + " " + P("turn.png") + " " + out + " >/dev/null");
        Sh("avifdec " + out + " " + P("turn.dec.png") + " >/dev/null && convert " + P("turn.dec.png") + " " + c.turn +
           " -depth 8 " + P("turn.ref.ppm"));
        TAVIFGraphic g;
        g.LoadFromFile(out);
        TPictureMetadata metadata = g.Metadata();
        auto shown = MakeUpright(std::unique_ptr<TGraphic>(g.Clone()), metadata);
        const RgbImage ref = ReadPnm(P("turn.ref.ppm"));
        const RgbImage got = RenderOnWhite(*shown);
        ASSERT_EQ(got.width, ref.width) << c.options;
        ASSERT_EQ(got.height, ref.height) << c.options;
        Diff d = Compare(got, ref, 0);
        EXPECT_EQ(d.over, 0u) << c.options << ": " << d.where;
    }
}


// A picture of many rows is converted in bands, a large one on several
// threads: half-height chroma is upsampled from the rows either side of a
// band's edge, so a band converted alone would show seams there. avifdec
// converts the whole picture at once with the same library.
TEST_F(PhotoFormats, AvifInBandsMatchesTheWholeConvertedAtOnce) {
    if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is not installed";
    struct Case {
        const char* name;
        const char* size;     // odd heights end in a part of a band
        const char* encode;   // avifenc's options
        bool alpha;
        int tol;              // the blend over white rounds by one level
    };
    const Case cases[] = {
        {"tall420.avif", "61x611", "-y 420", false, 0},
        {"tall420a.avif", "61x611", "-y 420", true, 1},
        {"large420.avif", "1031x1029", "-y 420 -d 10", false, 0},
        {"large444a.avif", "1031x1029", "-y 444", true, 1},
    };
    for (const Case& c : cases) {
        // Colours that change every few rows, where a seam would show, and
        // an opacity that changes across.
        const std::string source = P(std::string(c.name) + ".png"), size = c.size;
        const std::string opacity = " \\( -size " + size +
                                    " -define gradient:direction=East gradient:white-black \\) -alpha off"
                                    " -compose CopyOpacity -composite";
        Sh("convert -size " + size + " gradient:red-blue -size " + size +
           " pattern:horizontal3 -compose Multiply -composite" + (c.alpha ? opacity : "") +
           " -depth 8 -define png:exclude-chunk=gAMA,cHRM,bKGD " + (c.alpha ? "PNG32:" : "PNG24:") + source);
        Sh("avifenc -s 10 --min 10 --max 30 " + std::string(c.encode) + " " + source + " " + P(c.name));
        // In 8 bits from libavif itself, as ours.
        Sh("avifdec -d 8 " + P(c.name) + " " + P(c.name) + ".png");
        ExpectMatches(P(c.name), P(std::string(c.name) + ".png"), c.tol);
    }
}

// Deep samples with a profile to apply are converted in bands too, at 16
// bits, then through the profile: the same as libavif converting the whole
// picture at once and the profile's transform applied to it.
TEST_F(PhotoFormats, DeepAvifInBandsMatchesTheWholeConvertedAtOnce) {
    if (!HaveTool("avifenc")) GTEST_SKIP() << "avifenc is not installed";
    const std::string source = P("deep-bands.png"), file = P("deep-bands.avif");
    Sh("convert -size 1031x1029 gradient:red-blue -size 1031x1029 pattern:horizontal3 -compose Multiply -composite "
       "-depth 16 -define png:exclude-chunk=gAMA,cHRM,bKGD PNG48:" + source);
    // Display P3 primaries, sRGB's curve.
    Sh("avifenc -s 10 --min 10 --max 30 -y 420 -d 10 --cicp 12/13/1 " + source + " " + file);
    TMemoryStream data;
    data.LoadFromFile(file);
    const auto* bytes = static_cast<const uint8_t*>(data.Memory());

    avifDecoder* dec = avifDecoderCreate();
    ASSERT_EQ(avifDecoderSetIOMemory(dec, bytes, static_cast<size_t>(data.Size())), AVIF_RESULT_OK);
    ASSERT_EQ(avifDecoderParse(dec), AVIF_RESULT_OK);
    ASSERT_EQ(avifDecoderNextImage(dec), AVIF_RESULT_OK);
    const uint32_t w = dec->image->width, h = dec->image->height;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, dec->image);
    rgb.depth = 16;
    rgb.format = AVIF_RGB_FORMAT_BGR;
    std::vector<uint16_t> whole(size_t{w} * h * 3);
    rgb.pixels = reinterpret_cast<uint8_t*>(whole.data());
    rgb.rowBytes = w * 6;
    ASSERT_EQ(avifImageYUVToRGB(dec->image, &rgb), AVIF_RESULT_OK);
    avifDecoderDestroy(dec);
    auto transform = TColorTransform::ForProfile(CodedRgbProfile(12, 13));
    ASSERT_NE(transform, nullptr);
    std::vector<uint8_t> expected(whole.size());
    transform->ApplyBGR16(whole.data(), expected.data(), size_t{w} * h);

    TAVIFGraphic g;
    data.SetPosition(0);
    g.LoadFromStream(data);
    ASSERT_EQ(g.Width(), static_cast<int>(w));
    ASSERT_EQ(g.Height(), static_cast<int>(h));
    EXPECT_TRUE(g.Metadata().ProfileApplied);
    size_t differing = 0;
    int firstRow = -1;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = g.ScanLine(static_cast<int>(y)).data();
        for (size_t i = 0; i < size_t{w} * 3; ++i)
            if (row[i] != expected[size_t{y} * w * 3 + i] && differing++ == 0) firstRow = static_cast<int>(y);
    }
    EXPECT_EQ(differing, 0u) << "first in row " << firstRow;
}

// sRGB's curve, both ways, in floating point.
double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double FromLinear(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

TEST_F(PhotoFormats, ColoursNamedByPrimariesAloneAreTakenToSrgb) {
    if (!HaveTool("avifenc") || !HaveTool("avifdec")) GTEST_SKIP() << "avifenc is not installed";
    // The same numbers said to be Display P3 (primaries 12, sRGB's curve),
    // sRGB (1) and Display P3 of the PQ curve of high dynamic range: lossless,
    // so the decoder's output holds the numbers as given.
    struct Case {
        const char* name;
        const char* cicp;
        bool converted;
    };
    const Case cases[] = {{"p3.avif", "12/13/0", true}, {"srgb.avif", "1/13/0", false}, {"pq.avif", "12/16/0", false}};
    // Linear Display P3 (D65) to linear sRGB.
    const double m[3][3] = {{1.2249401, -0.2249404, 0.0}, {-0.0420569, 1.0420571, 0.0}, {-0.0196376, -0.0786361, 1.0982735}};
    for (const Case& c : cases) {
        Sh("avifenc -l --cicp " + std::string(c.cicp) + " " + P("colour.png") + " " + P(c.name));
        Sh("avifdec " + P(c.name) + " " + P(c.name) + ".png && convert " + P(c.name) + ".png -depth 8 " + P(c.name) +
           ".ppm");
        RgbImage want = ReadPnm(P(c.name) + ".ppm");
        if (c.converted)
            for (size_t i = 0; i < want.rgb.size(); i += 3) {
                double in[3], out[3];
                for (int k = 0; k < 3; ++k) in[k] = ToLinear(want.rgb[i + k] / 255.0);
                for (int k = 0; k < 3; ++k)
                    out[k] = FromLinear(std::clamp(m[k][0] * in[0] + m[k][1] * in[1] + m[k][2] * in[2], 0.0, 1.0));
                for (int k = 0; k < 3; ++k) want.rgb[i + k] = static_cast<uint8_t>(std::lround(out[k] * 255));
            }
        auto g = ReaderFor("avif");
        g->LoadFromFile(P(c.name));
        EXPECT_EQ(g->Metadata().IccProfile.empty(), !c.converted) << c.name;
        TPictureMetadata metadata = g->Metadata();
        std::unique_ptr<TGraphic> shown = MakeUpright(std::move(g), metadata);
        auto* upright = dynamic_cast<const TUprightGraphic*>(shown.get());
        EXPECT_EQ(upright != nullptr && upright->ColorConverted(), c.converted) << c.name;
        Diff d = Compare(RenderOnWhite(*shown), want, c.converted ? 2 : 0);
        EXPECT_EQ(d.over, 0u) << c.name << ": " << d.where << " (max diff " << d.maxDiff << ")";
    }
}

}  // namespace
