/*
 * Feeds hand-written packed rows to the SGI, CUT and RLA run-length decoders through their common
 * TDecoder interface. Run decodes one row into a guarded buffer, and RunCases compares the bytes
 * and the cursor movement with a table. The three formats differ in what a header byte means and
 * in whether the cursor moves, so a case can't be carried over from one to another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictures/CUTRLE.h"
#include "pictures/RLADecoder.h"
#include "pictures/SGIRLE.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes packed into a buffer of `size` bytes prefilled with 0xEE, plus a
// guard zone that must stay untouched; returns the decoded bytes and the
// cursor's advance.
struct Result {
    Bytes out;
    long advance = 0;
};

// Bytes the decoder leaves alone keep 0xEE, which is how the tables express a row that ended
// early. The guard catches writes up to 8 bytes past the row.
Result Run(TDecoder& d, const Bytes& packed, size_t size) {
    Bytes buf(size + 8, 0xEE);
    const uint8_t* src = packed.data();
    d.Decode(src, buf.data(), static_cast<int64_t>(packed.size()), static_cast<int64_t>(size));
    for (size_t i = size; i < buf.size(); ++i) EXPECT_EQ(buf[i], 0xEE) << "wrote past the end at " << i;
    buf.resize(size);
    return {buf, static_cast<long>(src - packed.data())};
}

struct Case {
    const char* desc;
    Bytes packed;
    size_t size;
    Bytes expected;
    // Stays 0 for the SGI and RLA decoders; the CUT decoder moves the cursor by what it has read.
    long advance;
};

void RunCases(TDecoder& d, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = Run(d, c.packed, c.size);
        EXPECT_EQ(r.out, c.expected) << c.desc;
        EXPECT_EQ(r.advance, c.advance) << c.desc;
    }
}

TEST(SGIRLE, OneBytePerSample) {
    // A set high bit means copy, a clear one means repeat: 0x82 copies two bytes, 0x03 repeats the
    // next one three times.
    TSGIRLE d(1);
    RunCases(d, {
        {"repeat then literal, 0 ends", {0x03, 7, 0x82, 1, 2, 0x00, 0x05, 9}, 6, {7, 7, 7, 1, 2, 0xEE}, 0},
        {"run cut at the row's end", {0x7F, 4, 0x00}, 3, {4, 4, 4}, 0},
        {"literal cut at the row's end", {0x84, 1, 2, 3, 4, 0}, 2, {1, 2}, 0},
        {"packed data ends inside a literal", {0x85, 1, 2}, 4, {1, 2, 0xEE, 0xEE}, 0},
        {"header without its value", {0x05}, 2, {0xEE, 0xEE}, 0},
    });
}

TEST(SGIRLE, TwoBytesPerSampleGiveTheHighByte) {
    TSGIRLE d(2);
    RunCases(d, {
        {"repeat and literal words", {0x00, 0x02, 0x12, 0x34, 0x00, 0x82, 0xAB, 0xCD, 0x56, 0x78, 0x00, 0x00},
         5, {0x12, 0x12, 0xAB, 0x56, 0xEE}, 0},
        {"odd trailing byte ignored", {0x00, 0x81, 0x99}, 2, {0xEE, 0xEE}, 0},
        {"run cut at the row's end", {0x00, 0x7F, 0x40, 0x00}, 2, {0x40, 0x40}, 0},
    });
}

TEST(CUTRLE, MovesTheCursorPastTheRowEnd) {
    // The high bit works the other way round from SGI: 0x83 repeats. The two leading length bytes
    // don't decide where the row ends; the first case says 9, yet the cursor stops after the 0, at
    // 8.
    TCUTRLE d;
    RunCases(d, {
        {"repeat and copy", {9, 0, 0x83, 5, 0x02, 1, 2, 0x00, 0xFF}, 6, {5, 5, 5, 1, 2, 0xEE}, 8},
        {"output cut, input read to the 0", {9, 0, 0x85, 5, 0x03, 1, 2, 3, 0x00, 7}, 2, {5, 5}, 9},
        {"data ends before the 0", {9, 0, 0x02, 1}, 3, {1, 0xEE, 0xEE}, 4},
        {"only a length", {9}, 2, {0xEE, 0xEE}, 1},
    });
}

TEST(CUTRLE, ConsecutiveRows) {
    TCUTRLE d;
    const Bytes packed = {4, 0, 0x82, 7, 0, 5, 0, 0x02, 1, 2, 0};
    const uint8_t* src = packed.data();
    const uint8_t* end = src + packed.size();
    uint8_t row[2];
    d.Decode(src, row, end - src, 2);
    EXPECT_EQ(row[0], 7);
    EXPECT_EQ(row[1], 7);
    // Works only if the first call consumed its 0, leaving the cursor at byte 5; the remaining
    // size has to be computed afresh.
    d.Decode(src, row, end - src, 2);
    EXPECT_EQ(row[0], 1);
    EXPECT_EQ(row[1], 2);
    EXPECT_EQ(src, end);
}

TEST(RLADecoder, SignedHeaders) {
    // The header is a signed byte: -n copies n bytes, and n from 0 up repeats the next byte n + 1
    // times.
    TRLADecoder d;
    RunCases(d, {
        {"copy -3 then repeat 2+1", {0xFD, 1, 2, 3, 0x02, 9}, 7, {1, 2, 3, 9, 9, 9, 0xEE}, 0},
        {"repeat 128 cut", {0x7F, 6}, 4, {6, 6, 6, 6}, 0},
        {"copy longer than the row", {0x80, 1, 2, 3}, 2, {1, 2}, 0},
        {"copy cut by the packed end", {0xFC, 1, 2}, 4, {1, 2, 0xEE, 0xEE}, 0},
        {"repeat without value", {0x03}, 2, {0xEE, 0xEE}, 0},
    });
}

}  // namespace
