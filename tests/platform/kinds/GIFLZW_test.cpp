#include "platform/kinds/GIFLZW.h"

#include <gtest/gtest.h>

#include <vector>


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

Bytes DecodeGif(int codeSize, const Bytes& packed, int64_t unpacked, int64_t* written = nullptr,
                TGifLzwStatus* status = nullptr) {
    Bytes out(static_cast<size_t>(unpacked), 0xEE);
    TGifLzwDecoder d(packed.data(), packed.size(), codeSize);
    const size_t n = d.Read(out.data(), out.size());
    if (written) *written = static_cast<int64_t>(n);
    if (status) *status = d.Status();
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

TEST(GIFLZW, WidthGrowsToTwelveAndStays) {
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

TEST(GIFLZW, InvalidCodesStopWithTheirStatus) {
    struct {
        const char* desc;
        std::vector<std::pair<uint32_t, int>> codes;
        int64_t before;  // pixels given before the bad code
    } cases[] = {
        {"code above the next free code", {{4, 3}, {1, 3}, {7, 3}}, 1},
        {"first code is a table entry", {{4, 3}, {6, 3}}, 0},
    };
    for (const auto& c : cases) {
        LsbWriter w;
        for (auto [code, width] : c.codes) w.Put(code, width);
        int64_t written = -1;
        TGifLzwStatus status = TGifLzwStatus::lzOk;
        DecodeGif(2, w.Finish(), 16, &written, &status);
        EXPECT_EQ(status, TGifLzwStatus::lzBadCode) << c.desc;
        EXPECT_EQ(written, c.before) << c.desc;
    }
    for (int size : {0, 12, 200}) {
        TGifLzwStatus status = TGifLzwStatus::lzOk;
        int64_t written = -1;
        DecodeGif(size, {0, 0, 0}, 4, &written, &status);
        EXPECT_EQ(status, TGifLzwStatus::lzBadCodeSize) << size;
        EXPECT_EQ(written, 0) << size;
    }
}

TEST(GIFLZW, ReadAPieceAtATimeGivesTheSamePixels) {
    // A long string split over many small reads, and a full table with no
    // clear code: no entry is added past 4095, and the codes stay 12 bits.
    LsbWriter w;
    int width = 9;
    int next = 258;
    w.Put(256, width);
    std::vector<uint32_t> codes = {7, 258, 259, 260};  // 7, 77, 777, 7777 ...
    for (int i = 261; i < 4200; ++i) codes.push_back(static_cast<uint32_t>(i <= 4095 ? i : 4095));
    Bytes expected;
    std::vector<Bytes> strings(4096);
    for (size_t k = 0; k < codes.size(); ++k) {
        w.Put(codes[k], width);
        if (k > 0 && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
    }
    w.Put(257, width);
    const Bytes packed = w.Finish();
    // String k is k + 1 sevens up to the full table, then 3838 each time.
    for (size_t k = 0; k < codes.size(); ++k) expected.insert(expected.end(), std::min<size_t>(k, 3838) + 1, 7);
    for (size_t piece : {size_t{1}, size_t{5}, size_t{4096}, expected.size() + 10}) {
        TGifLzwDecoder d(packed.data(), packed.size(), 8);
        Bytes out;
        std::vector<uint8_t> buf(piece);
        for (;;) {
            const size_t n = d.Read(buf.data(), buf.size());
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
            if (n < piece) break;
        }
        EXPECT_EQ(d.Status(), TGifLzwStatus::lzEnd) << piece;
        ASSERT_EQ(out.size(), expected.size()) << piece;
        EXPECT_EQ(out, expected) << piece;
    }
}

TEST(GIFLZW, LargestOutputGrowsWithTheSquareOfTheCodesThenLinearly) {
    EXPECT_EQ(MaxGifLzwOutput(0, 2), 0u);
    EXPECT_EQ(MaxGifLzwOutput(3, 2), 36u);  // 8 codes of 3 bits: 1 + 2 + ... + 8
    EXPECT_EQ(MaxGifLzwOutput(12 * 8192 / 8, 11), 8192u * 4096u);
}

TEST(GIFLZW, RunningOutOfDataIsNotAnError) {
    LsbWriter w;
    w.Put(4, 3);
    w.Put(3, 3);
    int64_t written = 0;
    TGifLzwStatus status = TGifLzwStatus::lzOk;
    Bytes out = DecodeGif(2, w.Finish(), 4, &written, &status);
    EXPECT_EQ(written, 1);
    EXPECT_EQ(status, TGifLzwStatus::lzEnd);
    EXPECT_EQ(out, (Bytes{3, 0xEE, 0xEE, 0xEE}));
}

}  // namespace
