#include "export/JpegFacts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/Stream.h"

namespace {

std::vector<uint8_t> Compressed(bool grey, bool progressive) {
    TBitmap b(21, 13, pf24bit);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) b.SetPixelColor(x, y, RGBColor(uint8_t(x * 11), uint8_t(y * 19), 90));
    TJPEGImage j;
    j.SetGrayscale(grey);
    j.SetProgressiveEncoding(progressive);
    j.Assign(b);
    return j.Data();
}

size_t MarkerAt(const std::vector<uint8_t>& d, uint8_t marker) {
    for (size_t i = 2; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == marker) return i;
    return 0;
}

// An Adobe APP14 segment after the start marker.
std::vector<uint8_t> WithAdobe(std::vector<uint8_t> d) {
    const std::vector<uint8_t> app14 = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};
    d.insert(d.begin() + 2, app14.begin(), app14.end());
    return d;
}

TEST(JpegFacts, BaselineDataIsEmbeddableAnythingElseSaysWhyNot) {
    const auto colour = Compressed(false, false);
    const size_t sof = MarkerAt(colour, 0xC0);
    ASSERT_NE(sof, 0u);
    auto extended = colour;
    extended[sof + 1] = 0xC1;
    auto twelveBits = colour;
    twelveBits[sof + 4] = 12;
    auto twoComponents = colour;
    twoComponents[sof + 9] = 2;
    auto cut = colour;
    cut.resize(cut.size() - 40);
    auto padded = colour;
    padded.insert(padded.end(), 3, 0);
    auto badLength = colour;
    badLength[sof + 2] = 0xFF;

    struct Case {
        const char* desc;
        std::vector<uint8_t> data;
        bool embeddable;
        int components;
        bool adobe;
        std::string refusal;
    };
    const Case cases[] = {
        {"colour", colour, true, 3, false, ""},
        {"grey", Compressed(true, false), true, 1, false, ""},
        {"with an Adobe marker", WithAdobe(colour), true, 3, true, ""},
        {"zero bytes after the end", padded, true, 3, false, ""},
        {"progressive", Compressed(false, true), false, 0, false, "progressive JPEG"},
        {"extended sequential", extended, false, 0, false, "JPEG that is not baseline"},
        {"12 bits", twelveBits, false, 0, false, "JPEG that is not 8 bits"},
        {"2 components", twoComponents, false, 0, false, "JPEG of 2 components"},
        {"cut", cut, false, 0, false, "JPEG data without its end"},
        {"segment past the end", badLength, false, 0, false, "damaged JPEG markers"},
        {"not JPEG", {'B', 'M', 0, 0, 0, 0}, false, 0, false, "not JPEG data"},
        {"empty", {}, false, 0, false, "not JPEG data"},
        {"markers only", {0xFF, 0xD8, 0xFF, 0xD9}, false, 0, false, "JPEG without a frame header"},
    };
    for (const auto& c : cases) {
        TJpegFacts f = InspectJpeg(c.data);
        EXPECT_EQ(f.Embeddable, c.embeddable) << c.desc;
        EXPECT_EQ(f.Refusal, c.refusal) << c.desc;
        if (!c.embeddable) continue;
        EXPECT_EQ(f.Components, c.components) << c.desc;
        EXPECT_EQ(f.Adobe, c.adobe) << c.desc;
        EXPECT_EQ(f.Width, 21) << c.desc;
        EXPECT_EQ(f.Height, 13) << c.desc;
    }
    // Every cut of the data is looked at without reading past it.
    for (size_t n = 0; n < colour.size(); ++n) {
        std::vector<uint8_t> part(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(InspectJpeg(part).Embeddable) << n;
    }
}

}  // namespace
