// The PNG test suite decoded and compared with the suite's reference pixels
// (RGBA from another decoder, without gamma): our picture drawn over white
// must equal the reference put through the same gamma table and blended over
// white with the same rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {
// The suite beside the project, or where IMAFOLIO_SHARED_TESTDATA points (a
// work tree whose parent folder does not hold it).
std::string Suite(const std::string& rel) {
    // The project's shared data wins over the environment variable. With neither present the root
    // becomes /nonexistent, so SuiteAvailable can answer false and the tests skip.
    if (SharedDataAvailable("pngsuite")) return SharedDataPath("pngsuite/" + rel);
    const char* env = std::getenv("IMAFOLIO_SHARED_TESTDATA");
    return std::string(env ? env : "/nonexistent") + "/pngsuite/" + rel;
}
bool SuiteAvailable() { return std::filesystem::exists(Suite("png")); }

struct TFileFacts {
    uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0;
    uint32_t gamma = 0;  // 0: none
};

// An independent look at the chunks the reference needs.
TFileFacts ReadFacts(const std::vector<uint8_t>& f) {
    TFileFacts r;
    // PNG integers are big-endian. Each byte is widened before its shift, since a byte of 0x80 or
    // more shifted by 24 would not fit a signed int.
    auto be = [&](size_t p) { return (uint32_t{f[p]} << 24) | (uint32_t{f[p + 1]} << 16) | (uint32_t{f[p + 2]} << 8) | f[p + 3]; };
    // The first chunk follows the 8-byte signature.
    size_t p = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each. The bound keeps the
    // length and type reads inside the file.
    while (p + 12 <= f.size()) {
        uint32_t len = be(p);
        std::string type(reinterpret_cast<const char*>(&f[p + 4]), 4);
        if (type == "IHDR") {
            r.width = be(p + 8);
            r.height = be(p + 12);
            r.depth = f[p + 16];
            r.colorType = f[p + 17];
        } else if (type == "gAMA" && len == 4) {
            r.gamma = be(p + 8);
        } else if (type == "IDAT") {
            // gAMA has to come before the image data, so nothing after this point matters here.
            break;
        }
        p += 12 + len;
    }
    return r;
}

// Collects each run of digits in order and drops the nesting: "[[12,0]]" gives 12, 0. A number is
// stored when the character after it is read, so it relies on the closing bracket to end the last
// one.
std::vector<int> ReadJsonNumbers(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    std::vector<int> v;
    // -1 means no number is open, which keeps a real 0 apart from a gap between numbers.
    int cur = -1;
    for (char c : s) {
        if (c >= '0' && c <= '9') cur = (cur < 0 ? 0 : cur * 10) + (c - '0');
        else if (cur >= 0) v.push_back(cur), cur = -1;
    }
    return v;
}

// The file's gamma is stored times 100000. 45455 gives an exponent of about 1 and leaves samples
// as they are; 100000 gives 1/2.2, which lifts 64 to 136. Zero, for no gAMA chunk, yields the
// identity table.
std::array<int, 256> GammaTable(uint32_t value) {
    std::array<int, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = i;
    if (value == 0) return t;
    double e = 1.0 / (value / 100000.0 * 2.2);
    for (int i = 1; i < 256; ++i) t[i] = static_cast<int>(std::nearbyint(255.0 * std::pow(i / 255.0, e)));
    return t;
}

// Adding 255 before dividing by 256 keeps both ends exact: a = 255 returns src and a = 0 returns
// 255. In between it rounds down, so src 0 at a = 128 gives 127.
int BlendOverWhite(int src, int a) { return (src * a + (255 - a) * 255 + 255) / 256; }

std::vector<std::string> SuiteFiles(bool broken) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(Suite("png"))) {
        std::string n = e.path().filename().string();
        if (e.path().extension() != ".png") continue;
        // A leading x marks the damaged files; the flag picks one group or the other.
        if ((n[0] == 'x') == broken) names.push_back(n.substr(0, n.size() - 4));
    }
    // Directory iteration has no set order; sorting makes runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

RgbImage Expected(const std::string& name, const TFileFacts& facts) {
    std::vector<int> v = ReadJsonNumbers(Suite("json/" + name + ".json"));
    // 16-bit reference samples are cut to their high byte, so 0x80FF becomes 0x80, not rounded.
    const int shift = facts.depth == 16 ? 8 : 0;
    auto g = GammaTable(facts.gamma);
    RgbImage img;
    img.width = static_cast<int>(facts.width);
    img.height = static_cast<int>(facts.height);
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    // Four values are read and three written per pixel, stopping at whichever side ends first.
    for (size_t i = 0; i * 4 + 3 < v.size() && i * 3 < img.rgb.size(); ++i) {
        int a = v[i * 4 + 3] >> shift;
        for (int c = 0; c < 3; ++c) {
            int s = v[i * 4 + c] >> shift;
            int out;
            if (facts.colorType == 4) out = BlendOverWhite(s, a);  // gray with alpha is blended without gamma
            else if (a == 0) out = 255;
            else if (a == 255) out = g[s];
            else out = BlendOverWhite(g[s], a);
            img.rgb[i * 3 + c] = static_cast<uint8_t>(out);
        }
    }
    return img;
}
}  // namespace

TEST(PNGSuite, EveryValidFileMatchesTheReference) {
    if (!SuiteAvailable()) GTEST_SKIP() << "../shared/testdata/pngsuite is not here";
    auto names = SuiteFiles(false);
    // Guards against a nearly empty folder, where the loop would pass having compared little.
    ASSERT_GT(names.size(), 100u);
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto bytes = ReadFileBytes(Suite("png/" + name + ".png"));
        TFileFacts facts = ReadFacts(bytes);
        TSpanStream s(bytes);
        TPNGObject png;
        ASSERT_NO_THROW(png.LoadFromStream(s));
        EXPECT_EQ(png.Width(), static_cast<int>(facts.width));
        EXPECT_EQ(png.Height(), static_cast<int>(facts.height));
        Diff d = Compare(RenderOnWhite(png), Expected(name, facts));
        EXPECT_EQ(d.over, 0u) << d.where;
    }
}

// Each damaged file of the suite fails with the error its damage calls for.
TEST(PNGSuite, EveryBrokenFileGivesItsError) {
    if (!SuiteAvailable()) GTEST_SKIP() << "../shared/testdata/pngsuite is not here";
    const std::map<std::string, std::string> expected = {
        {"xc1n0g08", msg::png::InvalidIHDR},       {"xc9n2c08", msg::png::InvalidIHDR},
        {"xcrn0g04", msg::png::InvalidFileHeader}, {"xcsn0g01", msg::png::InvalidCRC},
        {"xd0n2c08", msg::png::InvalidIHDR},       {"xd3n2c08", msg::png::InvalidIHDR},
        {"xd9n2c08", msg::png::InvalidIHDR},       {"xdtn0g01", msg::png::NoImageData},
        {"xhdn0g08", msg::png::InvalidCRC},        {"xlfn0g04", msg::png::InvalidFileHeader},
        {"xs1n0g01", msg::png::InvalidFileHeader}, {"xs2n0g01", msg::png::InvalidFileHeader},
        {"xs4n0g01", msg::png::InvalidFileHeader}, {"xs7n0g01", msg::png::InvalidFileHeader},
    };
    auto names = SuiteFiles(true);
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        auto bytes = ReadFileBytes(Suite("png/" + name + ".png"));
        TSpanStream s(bytes);
        TPNGObject png;
        // Stays empty when loading succeeds, which the assertion after the catch turns into a
        // failure.
        std::string message;
        try {
            png.LoadFromStream(s);
        } catch (const Exception& e) {
            message = e.what();
        }
        ASSERT_FALSE(message.empty()) << "loaded without an error";
        auto it = expected.find(name);
        // A damaged file that the map does not list only has to fail with some message.
        if (it != expected.end()) EXPECT_EQ(message, it->second);
    }
}
