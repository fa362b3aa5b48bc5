#include "pictures/TargaRLE.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TgaCase {
    const char* desc;
    Bytes packed;
    int64_t rowLength;
    int bpp;
    Bytes expected;
    int64_t consumed;
};

TEST(TargaRLE, Cases) {
    const TgaCase cases[] = {
        {"8-bit run and literals", {0x82, 5, 0x01, 7, 8}, 5, 8, {5, 5, 5, 7, 8}, 5},
        {"packet across the row end: cut, whole packet counted", {0x85, 9, 0x00, 1}, 3, 8, {9, 9, 9}, 2},
        {"literal packet across the row end", {0x03, 1, 2, 3, 4, 0x80, 6}, 3, 8, {1, 2, 3}, 5},
        {"24-bit pixels", {0x81, 1, 2, 3, 0x00, 4, 5, 6}, 9, 24, {1, 2, 3, 1, 2, 3, 4, 5, 6}, 8},
        {"16-bit pixels", {0x01, 1, 0x80, 2, 0x80}, 4, 16, {1, 0x80, 2, 0x80}, 5},
        {"15 bits is two bytes too", {0x80, 0xFF, 0x7F}, 2, 15, {0xFF, 0x7F}, 3},
        {"32-bit run", {0x81, 1, 2, 3, 4}, 8, 32, {1, 2, 3, 4, 1, 2, 3, 4}, 5},
        {"other depth writes nothing", {0x80, 1}, 2, 12, {0xEE, 0xEE}, 0},
        {"literal cut by the end of the source keeps its whole pixels",
         {0x03, 1, 2, 3, 4, 5, 6, 7}, 12, 24, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 8},
        {"run header without its value", {0x00, 1, 0x85}, 3, 8, {1, 0xEE, 0xEE}, 3},
    };
    for (const auto& c : cases) {
        Bytes out(c.expected.size(), 0xEE);
        int64_t used = DecodeTargaRLE(c.packed.data(), out.data(), c.rowLength, c.bpp,
                                      static_cast<int64_t>(c.packed.size()));
        EXPECT_EQ(out, c.expected) << c.desc;
        EXPECT_EQ(used, c.consumed) << c.desc;
    }
}

}  // namespace
