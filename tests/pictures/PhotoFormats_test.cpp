// What the WebP, HEIF, AVIF and JPEG XL readers make of their seed files
// and of damaged, truncated and oversized copies of them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/JXLGraphic.h"
#include "pictures/WebPGraphic.h"
#include "support/ReaderTest.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

struct Seed {
    const char* path;     // under tests/data
    const char* prefix;   // every message starts with it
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
        Make<TWebPGraphic>("webp/colour.webp", "WebP: "), Make<TWebPGraphic>("webp/alpha.webp", "WebP: "),
        Make<TWebPGraphic>("webp/lossy.webp", "WebP: "),  Make<TWebPGraphic>("webp/anim.webp", "WebP: "),
        Make<THEIFGraphic>("heif/colour.heic", "HEIF: "), Make<THEIFGraphic>("heif/colour10.heic", "HEIF: "),
        Make<TAVIFGraphic>("avif/alpha.avif", "AVIF: "),  Make<TAVIFGraphic>("avif/colour12.avif", "AVIF: "),
        Make<TJXLGraphic>("jxl/colour.jxl", "JPEG XL: "), Make<TJXLGraphic>("jxl/alpha.jxl", "JPEG XL: "),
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
            EXPECT_EQ(e.rfind(s.prefix, 0), 0u) << s.path << " cut at " << n << ": " << e;
        }
    }
}

TEST(PhotoReaders, DamagedDataGivesTheFormatsMessage) {
    for (const Seed& s : Seeds()) {
        auto bytes = ReadFileBytes(DataPath(s.path));
        // Not the format at all; then the coded data overwritten after the headers.
        std::vector<uint8_t> other(bytes.size(), 0x42);
        EXPECT_EQ(s.error(other, nullptr).rfind(s.prefix, 0), 0u) << s.path;
        std::vector<uint8_t> damaged = bytes;
        for (size_t i = damaged.size() * 2 / 3; i < damaged.size(); ++i) damaged[i] = static_cast<uint8_t>(i * 37);
        std::string e = s.error(damaged, nullptr);
        // Some decoders conceal a damaged tail; whatever they say is ours.
        if (e != "(no error)") EXPECT_EQ(e.rfind(s.prefix, 0), 0u) << s.path << ": " << e;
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

}  // namespace
