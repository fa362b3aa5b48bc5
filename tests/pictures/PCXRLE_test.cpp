/*
 * Unpacks short hand-made sequences with TPCXRLE and checks the whole destination, the number of
 * bytes written and that the source pointer has not moved.
 */
#include "pictures/PCXRLE.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct PcxCase {
    const char* desc;
    Bytes packed;
    int64_t unpacked;
    Bytes expected;  // the whole destination, which starts filled with 0xEE
    int64_t written;
};

TEST(PCXRLE, Cases) {
    // A count byte holds its run length in the low six bits: 0xC3 repeats the next byte three
    // times, and 0xFF asks for 63 but stops at the 5 that fit. Bytes the decoder must not touch
    // show up as 0xEE.
    const PcxCase cases[] = {
        {"literal bytes", {1, 2, 0xBF}, 3, {1, 2, 0xBF}, 3},
        {"run of three", {0xC3, 7, 9}, 4, {7, 7, 7, 9}, 4},
        {"byte 192 writes nothing and eats its value", {0xC0, 5, 6}, 2, {6, 0xEE}, 1},
        {"run cut at the output end", {0xFF, 4}, 5, {4, 4, 4, 4, 4}, 5},
        {"packed data ends first", {0xC2, 1, 3}, 5, {1, 1, 3, 0xEE, 0xEE}, 3},
        {"count byte without its value", {8, 0xC5}, 4, {8, 0xEE, 0xEE, 0xEE}, 1},
    };
    for (const auto& c : cases) {
        Bytes out(c.expected.size(), 0xEE);
        TPCXRLE d;
        const uint8_t* src = c.packed.data();
        d.Decode(src, out.data(), static_cast<int64_t>(c.packed.size()), c.unpacked);
        EXPECT_EQ(out, c.expected) << c.desc;
        EXPECT_EQ(d.BytesWritten(), c.written) << c.desc;
        EXPECT_EQ(src, c.packed.data()) << c.desc << ": the cursor stays";
    }
}

}  // namespace
