#include "platform/photo/ColorProfile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// An ICC profile header of 128 bytes and a tag count of none: its size,
// 'acsp', and the device class and colour space given.
std::vector<uint8_t> BareProfile(uint32_t deviceClass, uint32_t colorSpace) {
    std::vector<uint8_t> p(132, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(0, static_cast<uint32_t>(p.size()));
    put(8, 0x04300000);  // version 4.3
    put(12, deviceClass);
    put(16, colorSpace);
    put(20, 0x58595A20);  // 'XYZ '
    put(36, 0x61637370);  // 'acsp'
    return p;
}

TEST(IccHeaderWord, ReadsTheFieldAsANumber) {
    const auto p = BareProfile(0x6D6E7472, 0xFFFFFFFF);  // 'mntr'
    EXPECT_EQ(IccHeaderWord(p, kIccDeviceClass), 0x6D6E7472u);
    EXPECT_EQ(IccHeaderWord(p, kIccColorSpace), 0xFFFFFFFFu);
    EXPECT_EQ(IccHeaderWord(std::span(p).first(18), kIccColorSpace), 0u);
}

// A profile whose header names no colour space there is (FFFFFFFF), or
// names one the transform is not for, gives no transform: the picture's
// colours stay as they are. (Read as lcms2's enumeration, the field was a
// value the enumeration does not have.)
TEST(ColorTransforms, AProfileOfAnUnknownColourSpaceIsIgnored) {
    const uint32_t mntr = 0x6D6E7472, rgb = 0x52474220, cmyk = 0x434D594B;
    for (uint32_t deviceClass : {mntr, 0xFFFFFFFFu}) {
        EXPECT_EQ(TColorTransform::ForProfile(BareProfile(deviceClass, 0xFFFFFFFF)), nullptr);
        EXPECT_EQ(TCmykTransform::ForProfile(BareProfile(deviceClass, 0xFFFFFFFF)), nullptr);
        EXPECT_EQ(TCmykTransform::ForProfile(BareProfile(deviceClass, rgb)), nullptr);
        EXPECT_EQ(TColorTransform::ForProfile(BareProfile(deviceClass, cmyk)), nullptr);
    }
}

// 16-bit samples through a matrix-shaper profile (tables of ours) land
// within a level of lcms2's own unoptimised conversion of them, shadows,
// saturated colours beyond sRGB and each channel on its own included.
TEST(ColorTransforms, SixteenBitSamplesMatchTheColourLibrary) {
    struct Case {
        const char* name;
        std::vector<uint8_t> profile;
    };
    std::vector<Case> cases = {
        {"Display P3", CodedRgbProfile(12, 13)},
        {"BT.2020, linear", CodedRgbProfile(9, 8)},
        {"sRGB primaries, linear", CodedRgbProfile(1, 8)},
        {"BT.2020, gamma 2.8", CodedRgbProfile(9, 5)},
    };
    std::ifstream adobe("/usr/share/color/icc/ghostscript/a98.icc", std::ios::binary);
    if (adobe) cases.push_back({"Adobe RGB (1998)", {std::istreambuf_iterator<char>(adobe), {}}});
    // Blue, green, red: every channel alone and together, dark levels
    // closely, the rest coarsely.
    std::vector<uint16_t> samples;
    const uint16_t levels[] = {0, 1, 7, 40, 100, 300, 700, 1500, 4000, 9000, 20000, 33000, 47000, 60000, 65535};
    for (uint16_t b : levels)
        for (uint16_t g : levels)
            for (uint16_t r : levels) samples.insert(samples.end(), {b, g, r});
    const size_t count = samples.size() / 3;
    for (const Case& c : cases) {
        ASSERT_FALSE(c.profile.empty()) << c.name;
        auto transform = TColorTransform::ForProfile(c.profile);
        ASSERT_NE(transform, nullptr) << c.name;
        std::vector<uint8_t> ours(samples.size()), theirs(samples.size());
        transform->ApplyBGR16(samples.data(), ours.data(), count);

        cmsHPROFILE in = cmsOpenProfileFromMem(c.profile.data(), static_cast<cmsUInt32Number>(c.profile.size()));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_16, srgb, TYPE_BGR_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(t, nullptr) << c.name;
        cmsDoTransform(t, samples.data(), theirs.data(), static_cast<cmsUInt32Number>(count));
        cmsDeleteTransform(t);
        cmsCloseProfile(srgb);
        cmsCloseProfile(in);

        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            if (std::abs(ours[i] - theirs[i]) > worst) worst = std::abs(ours[i] - theirs[i]), at = i / 3;
        EXPECT_LE(worst, 1) << c.name << ": samples " << samples[at * 3] << " " << samples[at * 3 + 1] << " "
                            << samples[at * 3 + 2];
    }
}

}  // namespace
