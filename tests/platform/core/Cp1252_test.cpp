/*
 * Checks the conversion between Windows-1252 bytes and code points both ways, with -1 for a code
 * point that has no byte.
 */
#include "platform/core/Cp1252.h"

#include <gtest/gtest.h>

namespace {

// The bytes whose meaning differs from Latin-1, and the unassigned ones.
TEST(Cp1252, HighBytesAndUnassignedBytes) {
    // Unassigned bytes such as 0x81 map to the code point of the same number.
    struct Case {
        uint8_t byte;
        char16_t unit;
    } const cases[] = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x92, 0x2019}, {0x9F, 0x0178}, {0x81, 0x0081},
                       {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}, {0x41, 0x0041},
                       {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000}};
    for (const Case& c : cases) EXPECT_EQ(Cp1252ToUtf16(c.byte), c.unit) << "byte " << int{c.byte};
}

// This covers the unassigned bytes too, so U+0081 must give 0x81, although U+0080 gives -1.
TEST(Cp1252, EveryByteComesBackFromItsCodePoint) {
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(Cp1252FromCodePoint(Cp1252ToUtf16(static_cast<uint8_t>(b))), b) << "byte " << b;
}

TEST(Cp1252, CodePointsItLacksHaveNoByte) {
    for (char32_t cp : {char32_t{0x0100}, char32_t{0x2028}, char32_t{0x1F600}, char32_t{0xFFFD}})
        EXPECT_EQ(Cp1252FromCodePoint(cp), -1) << "U+" << std::hex << static_cast<uint32_t>(cp);
    EXPECT_EQ(Cp1252FromCodePoint(0x20AC), 0x80);
    EXPECT_EQ(Cp1252FromCodePoint(0x0080), -1);  // its byte stands for the euro sign
}

}  // namespace
