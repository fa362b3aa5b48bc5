#include "platform/photo/ColorProfile.h"

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
