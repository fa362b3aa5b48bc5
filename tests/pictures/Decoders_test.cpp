#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "pictures/PackbitsRLE.h"
#include "pictures/TIFFLZW.h"
#include "platform/core/Exception.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes codes most significant bit first, as TIFF LZW stores them (or least
// significant bit first, as LZW files older than TIFF 6.0 do).
class BitWriter {
public:
    explicit BitWriter(bool lsbFirst = false) : lsbFirst_(lsbFirst) {}
    void Put(uint32_t code, int width) {
        for (int i = width - 1; i >= 0; --i) {
            const uint32_t bit = lsbFirst_ ? (code >> (width - 1 - i)) & 1 : (code >> i) & 1;
            cur_ = static_cast<uint8_t>(lsbFirst_ ? cur_ | (bit << n_) : (cur_ << 1) | bit);
            if (++n_ == 8) {
                bytes_.push_back(cur_);
                cur_ = 0;
                n_ = 0;
            }
        }
    }
    Bytes Finish() {
        if (n_) bytes_.push_back(lsbFirst_ ? cur_ : static_cast<uint8_t>(cur_ << (8 - n_)));
        n_ = 0;
        cur_ = 0;
        return bytes_;
    }

private:
    bool lsbFirst_;
    Bytes bytes_;
    uint8_t cur_ = 0;
    int n_ = 0;
};

// A plain TIFF LZW encoder. The encoder adds its entry one code earlier than
// a decoder can, so it widens when its next free code reaches 2^width.
// clearAt: emit a clear code once the table reaches that many entries (0:
// never, the table then stays full). clearEvery: an extra clear after so
// many input bytes. oldStyle: codes least significant bit first, and the
// decoder widens one code later, so the encoder does too.
Bytes EncodeLzw(const Bytes& in, uint32_t clearAt = 4093, size_t clearEvery = 0, bool endCode = true,
                bool oldStyle = false) {
    BitWriter w(oldStyle);
    const uint32_t late = oldStyle ? 1 : 0;
    std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
    int width = 9;
    uint32_t next = 258;
    auto reset = [&] {
        table.clear();
        next = 258;
        width = 9;
    };
    w.Put(256, width);
    if (in.empty()) {
        w.Put(257, width);
        return w.Finish();
    }
    uint32_t cur = in[0];
    for (size_t i = 1; i < in.size(); ++i) {
        uint8_t c = in[i];
        auto it = table.find({cur, c});
        if (it != table.end() && !(clearEvery && i % clearEvery == 0)) {
            cur = it->second;
            continue;
        }
        w.Put(cur, width);
        if (next < 4096) {
            table[{cur, c}] = next++;
            if (next == (1u << width) + late && width < 12) ++width;
        }
        if ((clearAt && next >= clearAt) || (clearEvery && i % clearEvery == 0)) {
            w.Put(256, width);
            reset();
        }
        cur = c;
    }
    w.Put(cur, width);
    if (endCode) {
        if (next < 4096) {
            ++next;
            if (next == (1u << width) + late && width < 12) ++width;
        }
        w.Put(257, width);
    }
    return w.Finish();
}

Bytes DecodeLzw(const Bytes& packed, size_t unpacked, uint8_t fill = 0xEE) {
    Bytes out(unpacked, fill);
    TTIFFLZW d;
    const uint8_t* src = packed.data();
    d.Decode(src, out.data(), static_cast<int64_t>(packed.size()), static_cast<int64_t>(unpacked));
    EXPECT_EQ(src, packed.data()) << "cursor must not move";
    return out;
}

Bytes Sample(size_t n, unsigned seed, int alphabet) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<uint8_t>(rng() % static_cast<unsigned>(alphabet));
    return b;
}

struct LzwCase {
    const char* desc;
    Bytes data;
    uint32_t clearAt;
    size_t clearEvery;
};

TEST(TIFFLZW, RoundTripsThroughEveryCodeWidth) {
    // Enough distinct strings to pass entries 510, 1022, 2046 and fill the table.
    const LzwCase cases[] = {
        {"empty", {}, 4093, 0},
        {"one byte", {42}, 4093, 0},
        {"repeats (unknown-code strings)", Bytes(5000, 'A'), 4093, 0},
        {"small alphabet, clears at a full table", Sample(60000, 1, 3), 4093, 0},
        {"wide alphabet", Sample(60000, 2, 256), 4093, 0},
        {"table stays full without a clear", Sample(60000, 3, 16), 0, 0},
        {"clear code mid-strip at 10 bits", Sample(20000, 4, 7), 4093, 700},
        {"clear code mid-strip at 12 bits", Sample(40000, 5, 200), 4093, 9000},
    };
    for (const auto& t : cases) {
        Bytes packed = EncodeLzw(t.data, t.clearAt, t.clearEvery);
        EXPECT_EQ(t.data, DecodeLzw(packed, t.data.size())) << t.desc;
    }
}

TEST(TIFFLZW, OldStyleCodesRoundTripThroughEveryCodeWidth) {
    const LzwCase cases[] = {
        {"one byte", {42}, 4093, 0},
        {"repeats (unknown-code strings)", Bytes(5000, 'A'), 4093, 0},
        {"small alphabet, clears at a full table", Sample(60000, 1, 3), 4093, 0},
        {"wide alphabet", Sample(60000, 2, 256), 4093, 0},
        {"clear code mid-strip at 10 bits", Sample(20000, 4, 7), 4093, 700},
    };
    for (const auto& t : cases) {
        Bytes packed = EncodeLzw(t.data, t.clearAt, t.clearEvery, true, true);
        ASSERT_EQ(0, packed[0]) << t.desc << ": a clear code least significant bit first";
        EXPECT_EQ(t.data, DecodeLzw(packed, t.data.size())) << t.desc;
    }
}

TEST(TIFFLZW, WidthIsTenBitsFromTheCodeAfterEntry510OrForOldStyleCodes511) {
    // 253 codes after the first add entries 258..510; the next code is read
    // in 10 bits. Old-style codes widen one code later: after entry 511.
    for (bool oldStyle : {false, true}) {
        BitWriter w(oldStyle);
        w.Put(256, 9);
        Bytes expect;
        for (int i = 0; i < (oldStyle ? 255 : 254); ++i) {
            w.Put(static_cast<uint32_t>(i), 9);
            expect.push_back(static_cast<uint8_t>(i));
        }
        w.Put(258, 10);  // "\0\1"
        expect.push_back(0);
        expect.push_back(1);
        w.Put(257, 10);
        EXPECT_EQ(expect, DecodeLzw(w.Finish(), expect.size())) << (oldStyle ? "old style" : "TIFF 6.0");
    }
}

TEST(TIFFLZW, UnknownCodeIsPreviousStringPlusItsFirstByte) {
    BitWriter w;
    w.Put(256, 9);
    w.Put('A', 9);
    w.Put(258, 9);  // not yet in the table: "A" + "A"
    w.Put(259, 9);  // "AA" + "A"
    w.Put(257, 9);
    EXPECT_EQ(Bytes({'A', 'A', 'A', 'A', 'A', 'A'}), DecodeLzw(w.Finish(), 6));
}

TEST(TIFFLZW, EndOfInformationEndsTheStripEvenIfBytesRemain) {
    BitWriter w;
    w.Put(256, 9);
    w.Put('x', 9);
    w.Put(257, 9);
    w.Put('y', 9);
    Bytes out = DecodeLzw(w.Finish(), 3);
    EXPECT_EQ(Bytes({'x', 0xEE, 0xEE}), out);
}

TEST(TIFFLZW, NeverWritesPastTheUnpackedSize) {
    Bytes data(3000, 'Z');
    Bytes packed = EncodeLzw(data);
    for (size_t n : {1u, 2u, 3u, 100u, 2999u}) {
        Bytes out(n + 8, 0x11);
        TTIFFLZW d;
        const uint8_t* src = packed.data();
        d.Decode(src, out.data(), static_cast<int64_t>(packed.size()), static_cast<int64_t>(n));
        for (size_t i = 0; i < n; ++i) ASSERT_EQ('Z', out[i]) << n;
        for (size_t i = n; i < n + 8; ++i) ASSERT_EQ(0x11, out[i]) << n;
    }
}

TEST(TIFFLZW, TruncatedDataLeavesTheRest) {
    Bytes data = Sample(4000, 9, 5);
    Bytes packed = EncodeLzw(data);
    packed.resize(packed.size() / 2);
    Bytes out = DecodeLzw(packed, data.size());
    size_t same = 0;
    while (same < data.size() && out[same] == data[same]) ++same;
    EXPECT_GT(same, 1000u);
    EXPECT_EQ(0xEE, out.back());
}

TEST(TIFFLZW, CodeAboveNextFreeIsInvalid) {
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"code beyond the table", {256, 'a', 300}},
        {"string code right after a clear", {256, 258}},
        {"string code after a clear mid-strip", {256, 'a', 'b', 256, 259}},
    };
    for (const auto& [desc, codes] : cases) {
        BitWriter w;
        for (uint32_t c : codes) w.Put(c, 9);
        Bytes packed = w.Finish();
        Bytes out(16);
        TTIFFLZW d;
        const uint8_t* src = packed.data();
        try {
            d.Decode(src, out.data(), static_cast<int64_t>(packed.size()), 16);
            ADD_FAILURE() << desc << ": no error";
        } catch (const Exception& e) {
            EXPECT_STREQ("TIF LZW: invalid opcode.", e.what()) << desc;
        }
    }
}

TEST(TIFFLZW, ReusableForSeveralStrips) {
    TTIFFLZW d;
    for (unsigned seed = 0; seed < 3; ++seed) {
        Bytes data = Sample(10000, seed, 4 + seed * 50);
        Bytes packed = EncodeLzw(data);
        Bytes out(data.size());
        const uint8_t* src = packed.data();
        d.Decode(src, out.data(), static_cast<int64_t>(packed.size()), static_cast<int64_t>(out.size()));
        EXPECT_EQ(data, out) << seed;
    }
}

// The plain way to decode, kept as the yardstick of the fast decoder: a table
// of whole strings, bits read one at a time. Gives the destination and
// whether the data was refused.
std::pair<Bytes, bool> ReferenceLzw(const Bytes& packed, size_t unpacked, uint8_t fill) {
    Bytes out(unpacked, fill);
    size_t n = 0;
    std::vector<Bytes> table;
    auto reset = [&] {
        table.assign(258, {});
        for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = {static_cast<uint8_t>(i)};
    };
    reset();
    uint32_t width = 9;
    bool havePrev = false;
    Bytes prev;
    size_t bit = 0;
    while (bit + width <= packed.size() * 8) {
        uint32_t code = 0;
        for (uint32_t i = 0; i < width; ++i, ++bit) code = (code << 1) | ((packed[bit / 8] >> (7 - bit % 8)) & 1u);
        if (code == 257 || n >= unpacked) break;
        if (code == 256) {
            reset();
            width = 9;
            havePrev = false;
            continue;
        }
        if (code > table.size() || (!havePrev && code >= 256)) return {out, true};
        Bytes s = code < table.size() ? table[code] : prev;
        if (code == table.size()) s.push_back(prev[0]);
        if (havePrev && table.size() < 4096) {
            Bytes entry = prev;
            entry.push_back(s[0]);
            table.push_back(entry);
            if (table.size() == (1u << width) - 1 && width < 12) ++width;
        }
        for (size_t i = 0; i < s.size() && n < unpacked; ++i) out[n++] = s[i];
        prev = s;
        havePrev = true;
    }
    return {out, false};
}

// Code streams as a damaged or odd encoder could write them: literals, known
// codes, the code being defined, clears, end codes, codes past the table; each
// at the width a decoder expects, so that the stream stays meaningful. Then
// some are cut short or get bits flipped.
Bytes RandomCodeStream(std::mt19937& rng) {
    BitWriter w;
    uint32_t width = 9, next = 258;
    bool havePrev = false;
    const int codes = static_cast<int>(rng() % 3000);
    const int alphabet = 1 + static_cast<int>(rng() % 256);
    if (rng() % 8) w.Put(256, 9);
    for (int i = 0; i < codes; ++i) {
        const uint32_t pick = rng() % 1000;
        uint32_t code;
        if (pick < 300 || !havePrev) code = rng() % static_cast<uint32_t>(alphabet);
        else if (pick < 900) code = next > 258 ? 258 + rng() % (next - 258) : next;
        else if (pick < 990) code = next;
        else if (pick < 996) code = 256;
        else if (pick < 998) code = 257;
        else code = next + 1 + rng() % 20;
        code &= (1u << width) - 1;
        w.Put(code, static_cast<int>(width));
        if (code == 256) {
            width = 9;
            next = 258;
            havePrev = false;
            continue;
        }
        if (code == 257 || code > next || (!havePrev && code >= 256)) break;
        if (havePrev && next < 4096) {
            ++next;
            if (next == (1u << width) - 1 && width < 12) ++width;
        }
        havePrev = true;
    }
    Bytes packed = w.Finish();
    if (!packed.empty() && rng() % 4 == 0) packed.resize(rng() % packed.size());
    if (!packed.empty() && rng() % 4 == 0) packed[rng() % packed.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    return packed;
}

TEST(TIFFLZW, DecodesLikeThePlainTableOfStrings) {
    std::mt19937 rng(2024);
    TTIFFLZW reused;
    for (int round = 0; round < 400; ++round) {
        const Bytes packed = RandomCodeStream(rng);
        // Room for everything, or cut anywhere, down to one byte.
        const size_t unpacked = rng() % 2 ? 1 + rng() % 200000 : 1 + rng() % 64;
        const auto [expect, refused] = ReferenceLzw(packed, unpacked, 0xEE);
        Bytes out(unpacked, 0xEE);
        bool threw = false;
        const uint8_t* src = packed.data();
        try {
            reused.Decode(src, out.data(), static_cast<int64_t>(packed.size()), static_cast<int64_t>(unpacked));
        } catch (const Exception& e) {
            threw = true;
            EXPECT_STREQ("TIF LZW: invalid opcode.", e.what());
        }
        ASSERT_EQ(refused, threw) << "round " << round;
        ASSERT_EQ(expect, out) << "round " << round;
    }
}

TEST(TIFFLZW, LongStringsAndStringsCutAtTheEnd) {
    // One byte repeated makes every string one longer than the last, up to
    // several hundred bytes; every cut point meets a string being copied.
    const Bytes data(60000, 'Q');
    const Bytes packed = EncodeLzw(data);
    for (size_t n : {15u, 16u, 17u, 31u, 33u, 4097u, 59999u, 60000u, 60001u}) {
        const auto [expect, refused] = ReferenceLzw(packed, n, 0xEE);
        ASSERT_FALSE(refused);
        EXPECT_EQ(expect, DecodeLzw(packed, n)) << n;
    }
}

struct PackbitsCase {
    const char* desc;
    Bytes packed;
    size_t unpacked;
    Bytes expect;  // the whole destination, 0xEE where nothing was written
};

TEST(PackbitsRLE, Packets) {
    const PackbitsCase cases[] = {
        {"literal run", {2, 'a', 'b', 'c'}, 3, {'a', 'b', 'c'}},
        {"header -1 repeats twice", {0xFF, 'x'}, 2, {'x', 'x'}},
        {"header -127 repeats 128 times", {0x81, 7}, 128, Bytes(128, 7)},
        {"header -128 is skipped", {0x80, 0, 'q'}, 2, {'q', 0xEE}},
        {"runs cut at the destination end", {0xFD, 'r', 3, 'a', 'b', 'c', 'd'}, 6, {'r', 'r', 'r', 'r', 'a', 'b'}},
        {"literal cut by the packed end", {5, 'a', 'b'}, 6, {'a', 'b', 0xEE, 0xEE, 0xEE, 0xEE}},
        {"repeat header without its byte", {1, 'a', 'b', 0xFE}, 4, {'a', 'b', 0xEE, 0xEE}},
        {"mixed", {0xFE, 'z', 1, 'o', 'k', 0x80, 0xFF, '!'}, 7, {'z', 'z', 'z', 'o', 'k', '!', '!'}},
    };
    for (const auto& t : cases) {
        Bytes out(t.unpacked + 4, 0xEE);
        TPackbitsRLE d;
        const uint8_t* src = t.packed.data();
        d.Decode(src, out.data(), static_cast<int64_t>(t.packed.size()), static_cast<int64_t>(t.unpacked));
        EXPECT_EQ(src, t.packed.data()) << t.desc;
        Bytes want = t.expect;
        want.resize(t.unpacked + 4, 0xEE);
        EXPECT_EQ(want, out) << t.desc;
    }
}

}  // namespace
