#include "pictures/GIFLZW.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs codes least significant bit first with the widths the decoder will use.
class LsbWriter {
public:
    void Put(uint32_t code, int width) {
        acc_ |= uint64_t{code} << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            out_.push_back(static_cast<uint8_t>(acc_));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    Bytes Finish() {
        if (bits_ > 0) out_.push_back(static_cast<uint8_t>(acc_));
        bits_ = 0;
        acc_ = 0;
        return out_;
    }

private:
    Bytes out_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

Bytes DecodeGif(int codeSize, const Bytes& packed, int64_t unpacked, int64_t* written = nullptr) {
    Bytes out(static_cast<size_t>(unpacked), 0xEE);
    TGIFLZW d;
    d.SetInitialCodeSize(codeSize);
    const uint8_t* src = packed.data();
    d.Decode(src, out.data(), static_cast<int64_t>(packed.size()), unpacked);
    if (written) *written = d.BytesWritten();
    return out;
}

TEST(GIFLZW, CodeSizeTwoUsesClearFourEndFiveFirstWidthThree) {
    // clear, 1, 1 (adds entry 6 = "1 1"), 6 (adds entry 7), 2, end.
    LsbWriter w;
    w.Put(4, 3);
    w.Put(1, 3);
    w.Put(1, 3);  // entry 6 = 1,1
    w.Put(6, 3);  // entry 7 = 1,1,1; width becomes 4 after entry 7
    w.Put(2, 4);
    w.Put(5, 4);
    w.Put(3, 4);  // after the end code: never decoded
    int64_t written = 0;
    Bytes out = DecodeGif(2, w.Finish(), 8, &written);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 1, 2, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(written, 5);
}

TEST(GIFLZW, CodeEqualToNextFreeIsPreviousStringPlusItsFirstByte) {
    LsbWriter w;
    w.Put(4, 3);
    w.Put(2, 3);
    w.Put(6, 3);  // not yet in the table: "2" followed by its first byte
    w.Put(6, 3);  // now entry 6 = "2 2"; adding entry 7 widens to 4 bits
    w.Put(5, 4);
    Bytes out = DecodeGif(2, w.Finish(), 5);
    EXPECT_EQ(out, (Bytes{2, 2, 2, 2, 2}));
}

TEST(GIFLZW, ClearCodeRestoresTheFirstWidth) {
    LsbWriter w;
    w.Put(4, 3);
    w.Put(0, 3);
    w.Put(1, 3);  // entry 6
    w.Put(0, 3);  // entry 7, width 4 from here
    w.Put(4, 4);  // clear: back to 3 bits
    w.Put(3, 3);
    w.Put(3, 3);
    w.Put(5, 3);
    Bytes out = DecodeGif(2, w.Finish(), 5);
    EXPECT_EQ(out, (Bytes{0, 1, 0, 3, 3}));
}

TEST(GIFLZW, StopsAtTheUnpackedSizeAndCutsTheLastString) {
    LsbWriter w;
    w.Put(4, 3);
    w.Put(1, 3);
    w.Put(6, 3);  // "1 1"
    w.Put(7, 4);  // "1 1 1"
    Bytes out = DecodeGif(2, w.Finish(), 4);
    EXPECT_EQ(out, (Bytes{1, 1, 1, 1}));
}

TEST(GIFLZW, WidthGrowsToTwelveAndTheLastSlotIsReused) {
    // 8-bit code size, no clear codes: literals all the way past the full
    // table; every code adds an entry, so widths go 9, 10, 11, 12 and stay.
    LsbWriter w;
    int width = 9;
    uint32_t next = 258;
    w.Put(256, width);
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        w.Put(static_cast<uint32_t>(i % 251), width);
        if (i > 0) {
            if (next == (1u << width) - 1 && width < 12) ++width;
            if (next < 4095) ++next;
        }
    }
    w.Put(257, width);
    Bytes out = DecodeGif(8, w.Finish(), n);
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[i], i % 251) << "at " << i;
}

TEST(GIFLZW, InvalidCodesRaise) {
    struct {
        const char* desc;
        std::vector<std::pair<uint32_t, int>> codes;
    } cases[] = {
        {"code above the next free code", {{4, 3}, {1, 3}, {7, 3}}},
        {"first code is a table entry", {{4, 3}, {6, 3}}},
    };
    for (const auto& c : cases) {
        LsbWriter w;
        for (auto [code, width] : c.codes) w.Put(code, width);
        try {
            DecodeGif(2, w.Finish(), 16);
            ADD_FAILURE() << c.desc << ": no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "GIF LZW: invalid opcode.") << c.desc;
        }
    }
    for (int size : {0, 12, 200}) {
        try {
            DecodeGif(size, {0, 0, 0}, 4);
            ADD_FAILURE() << "code size " << size;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "GIF LZW: invalid code size.");
        }
    }
}

TEST(GIFLZW, RunningOutOfDataIsNotAnError) {
    LsbWriter w;
    w.Put(4, 3);
    w.Put(3, 3);
    int64_t written = 0;
    Bytes out = DecodeGif(2, w.Finish(), 4, &written);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(out, (Bytes{3, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
