/*
 * Reads numbers from a six-byte block in both byte orders and checks that reads past its end
 * throw.
 */
#include "platform/core/ByteReader.h"

#include <array>

#include <gtest/gtest.h>

namespace {
const std::array<uint8_t, 6> kBytes{0x01, 0x02, 0x03, 0x04, 0x00, 0x80};
}

TEST(ByteReader, ReadsBothByteOrders) {
    const TByteReader le(kBytes);
    const TByteReader be(kBytes, TByteOrder::boBigEndian);
    EXPECT_EQ(le.U16(0), 0x0201);
    EXPECT_EQ(be.U16(0), 0x0102);
    EXPECT_EQ(le.U32(0), 0x04030201u);
    EXPECT_EQ(be.U32(0), 0x01020304u);
    // Bytes 0x00, 0x80 are 0x8000 or 0x0080, depending on the order.
    EXPECT_EQ(le.S16(4), -32768);
    EXPECT_EQ(be.S16(4), 128);
    EXPECT_EQ(be.Sub(2, 4).U16(0), 0x0304);
}

TEST(ByteReader, EveryReadOutsideTheBlockThrows) {
    const TByteReader r(kBytes);
    EXPECT_NO_THROW(r.U32(2));
    EXPECT_THROW(r.U32(3), TByteRangeError);
    EXPECT_THROW(r.U16(5), TByteRangeError);
    EXPECT_THROW(r.U8(6), TByteRangeError);
    EXPECT_THROW(r.Bytes(7, 0), TByteRangeError);
    // 1 + SIZE_MAX wraps to 0, so a plain sum would pass.
    EXPECT_THROW(r.Bytes(1, SIZE_MAX), TByteRangeError);
    // 2 + 3 * 2 is 8, past the end; two items end exactly at 6.
    EXPECT_THROW(r.NeedItems(2, 3, 2), TByteRangeError);
    EXPECT_NO_THROW(r.NeedItems(2, 2, 2));
    EXPECT_THROW(r.NeedItems(0, UINT64_MAX, 4), TByteRangeError);
}
