/*
 * Feeds packed bytes to TTargaRLE one row at a time and compares the joined output and the number
 * of source bytes used. One decoder serves all the rows of a case, because a packet cut by a row
 * end is finished by the next Decode call from state the decoder keeps.
 */
#include "pictures/TargaRLE.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The value 0xEE in expected marks a byte the decoder must leave alone.
struct TgaCase {
    const char* desc;
    Bytes packed;
    std::vector<int64_t> rows;  // bytes asked for by each call, in turn
    int bpp;
    Bytes expected;             // every call's output, one after another
    int64_t consumed;           // source bytes, all calls together
};

TEST(TargaRLE, Cases) {
    const TgaCase cases[] = {
        {"8-bit run and literals", {0x82, 5, 0x01, 7, 8}, {5}, 8, {5, 5, 5, 7, 8}, 5},
        {"run across the row end goes on in the next row", {0x85, 9, 0x00, 1}, {3, 4}, 8, {9, 9, 9, 9, 9, 9, 1, 0xEE}, 4},
        {"literal across the row end goes on in the next row", {0x03, 1, 2, 3, 4, 0x80, 6}, {3, 2}, 8, {1, 2, 3, 4, 6}, 7},
        {"packets ending at row ends", {0x81, 1, 0x00, 2, 0x80, 3}, {3, 1}, 8, {1, 1, 2, 3}, 6},
        {"24-bit pixels", {0x81, 1, 2, 3, 0x00, 4, 5, 6}, {9}, 24, {1, 2, 3, 1, 2, 3, 4, 5, 6}, 8},
        {"24-bit run across rows", {0x82, 1, 2, 3}, {6, 3}, 24, {1, 2, 3, 1, 2, 3, 1, 2, 3}, 4},
        {"16-bit pixels", {0x01, 1, 0x80, 2, 0x80}, {4}, 16, {1, 0x80, 2, 0x80}, 5},
        {"15 bits is two bytes too", {0x80, 0xFF, 0x7F}, {2}, 15, {0xFF, 0x7F}, 3},
        {"32-bit run", {0x81, 1, 2, 3, 4}, {8}, 32, {1, 2, 3, 4, 1, 2, 3, 4}, 5},
        {"other depth writes nothing", {0x80, 1}, {2}, 12, {0xEE, 0xEE}, 0},
        {"literal cut by the end of the source keeps its whole pixels",
         {0x03, 1, 2, 3, 4, 5, 6, 7}, {12}, 24, {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}, 8},
        {"run header without its value", {0x00, 1, 0x85}, {3}, 8, {1, 0xEE, 0xEE}, 3},
        {"row length not a whole number of pixels", {0x81, 1, 2}, {3, 2}, 16, {1, 2, 0xEE, 1, 2}, 3},
    };
    for (const auto& c : cases) {
        TTargaRLE rle(c.bpp);
        // The buffer can be longer than the rows together: the case with rows 3 and 4 has an
        // eighth byte, which must still be 0xEE afterwards.
        Bytes out(c.expected.size(), 0xEE);
        int64_t used = 0, at = 0;
        for (int64_t row : c.rows) {
            // Decode returns the source bytes it used, and the next call starts behind them. For
            // the 16-bit case with rows 3 and 2, the first call writes one pixel and leaves the
            // odd byte; the second writes the run's other pixel from memory, using no more source.
            used += rle.Decode(c.packed.data() + used, static_cast<int64_t>(c.packed.size()) - used, out.data() + at, row);
            EXPECT_LE(rle.Written(), row) << c.desc;
            at += row;
        }
        EXPECT_EQ(out, c.expected) << c.desc;
        EXPECT_EQ(used, c.consumed) << c.desc;
    }
}

}  // namespace
