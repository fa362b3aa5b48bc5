// What the WebP, HEIF, AVIF and JPEG XL readers make of their seed files
// and of damaged, truncated and oversized copies of them.
#include <gtest/gtest.h>
#include <webp/demux.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/JXLGraphic.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "pictures/PhotoPixels.h"
#include "pictures/WebPGraphic.h"
#include "support/ReaderTest.h"
#include "support/TestSupport.h"
#include "support/PeakMemory.h"
#include "support/WebPBuilder.h"

using namespace testing_support;

namespace {

// One of the readers' French texts, naming the format: "Image WebP
// endommagée", "Ce fichier n'est pas une image AVIF", "Image HEIF
// endommagée : " and what the reader found...
bool IsFormatsMessage(const std::string& e, const std::string& format) {
    for (const char* text : {msg::photo::NotThisFormat, msg::photo::Empty, msg::photo::Damaged, msg::photo::Truncated,
                             msg::photo::Unsupported, msg::photo::NoPicture, msg::photo::OutOfMemory, msg::photo::DecoderFailed,
                             msg::photo::TooLargeNoSize})
        if (e == PhotoMessage(format.c_str(), text)) return true;
    const std::string damaged = PhotoMessage(format.c_str(), msg::photo::Damaged) + " : ";
    return e.rfind(damaged, 0) == 0 && e.size() > damaged.size();
}

struct Seed {
    const char* path;     // under tests/data
    const char* prefix;   // the format every message names
    std::function<std::string(const std::vector<uint8_t>&, const TDecodeBudget*)> error;
    std::function<std::pair<int, int>(const std::vector<uint8_t>&)> size;
};

template <typename T>
Seed Make(const char* path, const char* prefix) {
    return {path, prefix,
            [](const std::vector<uint8_t>& b, const TDecodeBudget* budget) { return LoadErrorOf<T>(b, budget); },
            [](const std::vector<uint8_t>& b) {
                T g = LoadPicture<T>(b);
                return std::pair<int, int>{g.Width(), g.Height()};
            }};
}

const std::vector<Seed>& Seeds() {
    static const std::vector<Seed> seeds = {
        Make<TWebPGraphic>("webp/colour.webp", "WebP"), Make<TWebPGraphic>("webp/alpha.webp", "WebP"),
        Make<TWebPGraphic>("webp/lossy.webp", "WebP"),  Make<TWebPGraphic>("webp/anim.webp", "WebP"),
        Make<THEIFGraphic>("heif/colour.heic", "HEIF"), Make<THEIFGraphic>("heif/colour10.heic", "HEIF"),
        Make<TAVIFGraphic>("avif/alpha.avif", "AVIF"),  Make<TAVIFGraphic>("avif/colour12.avif", "AVIF"),
        Make<TJXLGraphic>("jxl/colour.jxl", "JPEG XL"), Make<TJXLGraphic>("jxl/alpha.jxl", "JPEG XL"),
    };
    return seeds;
}

TEST(PhotoReaders, SeedsReadAtTheirSize) {
    for (const Seed& s : Seeds()) {
        auto bytes = ReadFileBytes(DataPath(s.path));
        EXPECT_EQ(s.error(bytes, nullptr), "(no error)") << s.path;
        EXPECT_EQ(s.size(bytes), (std::pair<int, int>{40, 30})) << s.path;
    }
}

TEST(PhotoReaders, TruncatedFilesGiveTheirFormatsMessage) {
    for (const Seed& s : Seeds()) {
        auto bytes = ReadFileBytes(DataPath(s.path));
        // The header alone, half the data, and all but the last bytes.
        for (size_t n : {size_t{0}, size_t{10}, size_t{30}, bytes.size() / 2, bytes.size() - 8}) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            std::string e = s.error(cut, nullptr);
            EXPECT_TRUE(IsFormatsMessage(e, s.prefix)) << s.path << " cut at " << n << ": " << e;
        }
    }
}

TEST(PhotoReaders, DamagedDataGivesTheFormatsMessage) {
    for (const Seed& s : Seeds()) {
        auto bytes = ReadFileBytes(DataPath(s.path));
        // Not the format at all; then the coded data overwritten after the headers.
        std::vector<uint8_t> other(bytes.size(), 0x42);
        EXPECT_TRUE(IsFormatsMessage(s.error(other, nullptr), s.prefix)) << s.path << ": " << s.error(other, nullptr);
        std::vector<uint8_t> damaged = bytes;
        for (size_t i = damaged.size() * 2 / 3; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
        std::string e = s.error(damaged, nullptr);
        // Some decoders conceal a damaged tail; whatever they say is ours.
        if (e != "(no error)") EXPECT_TRUE(IsFormatsMessage(e, s.prefix)) << s.path << ": " << e;
    }
}

TEST(PhotoReaders, PicturesBeyondTheBudgetAreRefusedBeforeDecoding) {
    TDecodeBudget small;
    small.maxPixels = 40 * 30 - 1;
    for (const Seed& s : Seeds()) {
        auto bytes = ReadFileBytes(DataPath(s.path));
        std::string e = s.error(bytes, &small);
        EXPECT_NE(e.find("Image trop grande"), std::string::npos) << s.path << ": " << e;
    }
}

TEST(PhotoReaders, AnimatedWebPHasItsFrames) {
    TWebPGraphic g = LoadPicture<TWebPGraphic>(ReadFileBytes(DataPath("webp/anim.webp")));
    ASSERT_EQ(g.FrameCount(), 3);
    EXPECT_EQ(g.FrameDelayMs(0), 100);
    EXPECT_EQ(g.FrameDelayMs(2), 300);
    const TColor firsts[] = {0x0000FF, 0x00FF00, 0xFF0000};  // red, lime, blue as 0x00BBGGRR
    for (int i = 0; i < 3; ++i) {
        g.SetCurrentFrame(i);
        EXPECT_EQ(g.PixelColor(20, 15), firsts[i]) << "frame " << i;
    }
    // Out of range stays where it is.
    g.SetCurrentFrame(7);
    EXPECT_EQ(g.CurrentFrame(), 2);
}

// Each picture under a range of budgets is either refused as too large
// before anything is allocated, or read within the budget: its whole decode
// (libwebp's canvases and frame, and the bitmap) is checked at once.
TEST(WebPMemory, WholeDecodeFitsTheBudgetOrIsRefused) {
    using namespace webp;
    if (!ResetPeakResident()) GTEST_SKIP() << "no peak memory figure here";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const int s = 2048;
    const Case cases[] = {
        {"still", Still(s, s, 0xFF3060C0)},
        {"still with alpha", Still(s, s, 0x803060C0, true)},
        {"two full frames", Animation(s, s, {{0, 0, s, s, 0xFFFF0000}, {0, 0, s, s, 0xFF0000FF}})},
        {"two full frames with alpha",
         Animation(s, s, {{0, 0, s, s, 0x80FF0000, true}, {0, 0, s, s, 0x800000FF, true}})},
        {"one pixel on the canvas", Animation(s, s, {{0, 0, 1, 1, 0xFFFF0000}})},
    };
    constexpr uint64_t MB = uint64_t{1} << 20;
    for (const Case& c : cases) {
        bool read = false;
        for (uint64_t mb : {8, 16, 24, 32, 40, 48, 64, 96}) {
            TDecodeBudget budget;
            budget.maxBytes = mb * MB;
            ASSERT_TRUE(ResetPeakResident());
            const uint64_t before = ResidentBytes();
            const std::string e = LoadErrorOf<TWebPGraphic>(c.bytes, &budget);
            const uint64_t peak = PeakResidentBytes() - std::min(before, PeakResidentBytes());
            if (e == "(no error)") {
                read = true;
                EXPECT_LE(peak, budget.maxBytes + 8 * MB) << c.what << " within " << mb << " MB";
            } else {
                EXPECT_NE(e.find("Image trop grande"), std::string::npos) << c.what << " within " << mb << " MB: " << e;
                EXPECT_LE(peak, 8 * MB) << c.what << " refused within " << mb << " MB";
            }
        }
        EXPECT_TRUE(read) << c.what << " is not read within 96 MB";
    }
}

// Frames are decoded as they are shown: many small frames on a large canvas
// cost the canvas, not the canvas for each frame.
TEST(WebPMemory, AnAnimationHoldsOneCanvas) {
    using namespace webp;
    if (!ResetPeakResident()) GTEST_SKIP() << "no peak memory figure here";
    std::vector<Frame> frames;
    for (int i = 0; i < 10000; ++i) frames.push_back({(i * 2) % 1024, (i / 512) * 2 % 1024, 1, 1, 0xFF000000u | static_cast<uint32_t>(i)});
    const auto bytes = Animation(1024, 1024, frames);
    const uint64_t before = ResidentBytes();
    TWebPGraphic g = LoadPicture<TWebPGraphic>(bytes);
    EXPECT_EQ(g.FrameCount(), 10000);
    g.SetCurrentFrame(9999);
    g.SetCurrentFrame(3);
    EXPECT_EQ(g.PixelColor(6, 0), TColor{0x030000});
    EXPECT_EQ(g.PixelColor(8, 0), clWhite);
    // The canvas (3 MB), the file (under 1 MB) and the frames' table.
    EXPECT_LE(PeakResidentBytes() - std::min(before, PeakResidentBytes()), uint64_t{12} << 20);
}

// Every frame of an animation blending, replacing and clearing its part of
// the canvas, against libwebp's own animation decoder put over white.
TEST(WebPAnimation, FramesMatchTheLibrarysOwnComposition) {
    using namespace webp;
    const auto bytes = Animation(64, 48, {{0, 0, 64, 48, 0xFFFF0000},
                                          {10, 10, 20, 16, 0x800000FF, true, 50, true, true},
                                          {20, 14, 30, 20, 0x4000FF00, true, 50, false, false},
                                          {4, 4, 8, 8, 0x60FFFFFF, true, 50, true, false},
                                          {0, 0, 64, 48, 0x00000000, true, 50, false, true},
                                          {30, 30, 10, 10, 0x80808080, true, 50, true, false}});
    TWebPGraphic g = LoadPicture<TWebPGraphic>(bytes);
    ASSERT_EQ(g.FrameCount(), 6);
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    ASSERT_NE(dec, nullptr);
    // Forward, then back to the start and forward again.
    for (int pass = 0; pass < 2; ++pass) {
        WebPAnimDecoderReset(dec);
        for (int i = 0; i < 6; ++i) {
            uint8_t* rgba = nullptr;
            int ts = 0;
            ASSERT_TRUE(WebPAnimDecoderGetNext(dec, &rgba, &ts));
            g.SetCurrentFrame(i);
            int worst = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) {
                    const uint8_t* p = rgba + (y * 64 + x) * 4;
                    const TColor c = g.PixelColor(x, y);
                    const int channel[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
                    for (int k = 0; k < 3; ++k) {
                        const int ref = (p[k] * p[3] + 255 * (255 - p[3]) + 127) / 255;
                        worst = std::max(worst, std::abs(channel[k] - ref));
                    }
                }
            EXPECT_LE(worst, 2) << "frame " << i << " pass " << pass;
        }
    }
    WebPAnimDecoderDelete(dec);
}

// libjxl's memory and the bitmap together stay within the picture's budget:
// the picture is read within it, or refused as too large (never as damaged).
TEST(JXLMemory, TheLibrarysMemoryAndTheBitmapFitTheBudget) {
    if (!ResetPeakResident()) GTEST_SKIP() << "no peak memory figure here";
    const auto bytes = ReadFileBytes(DataPath("crashers/jxl/lossless-4096x4096-one-colour-beyond-the-budget-with-its-bitmap.jxl"));
    constexpr uint64_t MB = uint64_t{1} << 20;
    int read = 0, refused = 0;
    for (uint64_t mb : {64, 256, 320, 384, 448, 1024}) {
        TDecodeBudget budget;
        budget.maxBytes = mb * MB;
        ASSERT_TRUE(ResetPeakResident());
        const uint64_t before = ResidentBytes();
        const std::string e = LoadErrorOf<TJXLGraphic>(bytes, &budget);
        const uint64_t peak = PeakResidentBytes() - std::min(before, PeakResidentBytes());
        EXPECT_LE(peak, budget.maxBytes + 8 * MB) << mb << " MB: " << e;
        if (e == "(no error)") {
            ++read;
        } else {
            ++refused;
            EXPECT_NE(e.find("Image trop grande"), std::string::npos) << mb << " MB: " << e;
        }
    }
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 1);
}

// The threads of this process, or -1 where the system does not say.
int ProcessThreads() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

// A load takes the share of threads its budget gives it, from runners kept
// between loads: the first load of a share starts that many threads, the
// next one borrows them, and a decode leaves no thread of its own behind.
TEST(JXLThreads, ALoadTakesItsBudgetsShareOfThreadsFromRunnersKeptForTheNext) {
    if (ProcessThreads() < 0) GTEST_SKIP() << "no thread count here";
    const auto bytes = ReadFileBytes(DataPath("jxl/colour.jxl"));
    TDecodeBudget budget;
    budget.decoderThreads = 7;  // a share no other load of these tests takes
    const int before = ProcessThreads();
    EXPECT_EQ(LoadErrorOf<TJXLGraphic>(bytes, &budget), "(no error)");
    EXPECT_EQ(ProcessThreads() - before, 7);
    EXPECT_EQ(LoadErrorOf<TJXLGraphic>(bytes, &budget), "(no error)");
    EXPECT_EQ(ProcessThreads() - before, 7);
    // A damaged file gives its runner back too.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    EXPECT_NE(LoadErrorOf<TJXLGraphic>(cut, &budget), "(no error)");
    EXPECT_EQ(LoadErrorOf<TJXLGraphic>(bytes, &budget), "(no error)");
    EXPECT_EQ(ProcessThreads() - before, 7);
}

// Layers of no duration are composed before the first frame shows, each
// decoded whole: more of them than the file's data carries are refused
// before any is decoded.
TEST(JXLLayers, AFirstFrameOfMoreLayersThanItsDataCarriesIsRefused) {
    const auto bytes = ReadFileBytes(DataPath("crashers/jxl/layers-53-of-1024x1024-each-composed-before-the-first-frame.jxl"));
    EXPECT_EQ(LoadErrorOf<TJXLGraphic>(bytes),
              "Image JPEG XL endommagée : première image faite de 53 calques, plus que ses données n'en portent");
}

// The readers' findings are said in French, on one line: a library's
// English text is not shown, a French finding follows the damage.
TEST(PhotoReaders, MessagesAreFrenchOnOneLine) {
    EXPECT_EQ(PhotoError("HEIF", "cannot decode the picture\n"), "Image HEIF endommagée");
    EXPECT_EQ(PhotoError("WebP", "truncated data"), "Image WebP tronquée");
    EXPECT_EQ(PhotoError("AVIF", "not a HEIF or AVIF file"), "Ce fichier n'est pas une image AVIF");
    EXPECT_EQ(PhotoError("HEIF", "boîte d'en-tête endommagée \r\n"), "Image HEIF endommagée : boîte d'en-tête endommagée");
    EXPECT_EQ(PhotoMessage("HEIF", msg::photo::TooLarge, {GroupedNumber(65535), GroupedNumber(65535)}),
              "Image HEIF trop grande : 65 535 × 65 535 pixels");
    EXPECT_EQ(GroupedNumber(6000), "6 000");
    EXPECT_EQ(GroupedNumber(999), "999");
    EXPECT_EQ(GroupedNumber(1234567), "1 234 567");
}

}  // namespace
