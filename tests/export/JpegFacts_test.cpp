/*
 * Builds small JPEGs in memory, edits their marker bytes, and checks what InspectJpeg,
 * CheckJpegDecode and IccComponents report about them. One encoded picture is the base of each
 * test that needs JPEG data, and the helpers insert, drop or locate segments in copies of it, so a
 * case differs from valid data in one known way. The profile helpers make just enough of an ICC
 * header, and its chunk wrapper, for the joining and component tests. The 21 x 13 size set by the
 * encoder helper is repeated as literals in the expectations, so the two must change together.
 */
#include "export/JpegFacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/Stream.h"

namespace {

std::vector<uint8_t> Compressed(bool grey, bool progressive) {
    TBitmap b(21, 13, pf24bit);
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 21; ++x) b.SetPixelColor(x, y, RGBColor(uint8_t(x * 11), uint8_t(y * 19), 90));
    TJPEGImage j;
    j.SetGrayscale(grey);
    j.SetProgressiveEncoding(progressive);
    j.Assign(b);
    return j.Data();
}

// A plain byte scan, not a walk over segments, so the pair must not occur earlier inside a
// segment's body. The search starts at 2, which leaves 0 free to mean not found.
size_t MarkerAt(const std::vector<uint8_t>& d, uint8_t marker) {
    for (size_t i = 2; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == marker) return i;
    return 0;
}

// A segment inserted at `at` (after the start marker by default).
std::vector<uint8_t> With(std::vector<uint8_t> d, uint8_t marker, const std::vector<uint8_t>& body, size_t at = 2) {
    // The length field counts its own two bytes but not the marker: the 12-byte Adobe body gives
    // 14, written 00 0E. Two bytes hold it, so a body can have at most 65533 bytes.
    std::vector<uint8_t> seg = {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)};
    seg.insert(seg.end(), body.begin(), body.end());
    // The offset must fall between two segments. With the default, a later insertion lands before
    // an earlier one.
    d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), seg.begin(), seg.end());
    return d;
}

const std::vector<uint8_t> kAdobe = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2};

// The data without its segments of one marker.
std::vector<uint8_t> Without(const std::vector<uint8_t>& d, uint8_t marker) {
    std::vector<uint8_t> out(d.begin(), d.begin() + 2);
    size_t at = 2;
    // Stops at the start of scan, since the coded data after it carries no lengths to step over;
    // everything from there on is copied unchanged.
    while (at + 4 <= d.size() && d[at + 1] != 0xDA) {
        size_t len = size_t{d[at + 2]} << 8 | d[at + 3];
        if (d[at + 1] != marker) out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + 2 + len));
        at += 2 + len;
    }
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(at), d.end());
    return out;
}

// An ICC profile of the given colour space, as its header describes it.
std::vector<uint8_t> Profile(const char* space, size_t size = 200) {
    // The size must be at least 40 to hold the signature written at 36. The size field is
    // big-endian: 300 is stored as 0, 0, 1, 44.
    std::vector<uint8_t> p(size, 7);
    p[0] = uint8_t(size >> 24), p[1] = uint8_t(size >> 16), p[2] = uint8_t(size >> 8), p[3] = uint8_t(size);
    // Exactly four characters are read, hence the trailing space in names such as "RGB ".
    std::copy(space, space + 4, p.begin() + 16);
    std::copy("acsp", "acsp" + 4, p.begin() + 36);
    return p;
}

// An APP2 body: the zero-terminated identifier, then the chunk's number counted from 1 and the
// total number of chunks.
std::vector<uint8_t> IccChunk(const std::vector<uint8_t>& part, int seq, int count) {
    std::vector<uint8_t> b = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
    b.insert(b.end(), part.begin(), part.end());
    return b;
}

TEST(JpegFacts, DataEveryReaderDecodesIsEmbeddableAnythingElseSaysWhyNot) {
    const auto colour = Compressed(false, false);
    // Offsets from the frame header's 0xFF: 1 is the marker code, 2 and 3 the length, 4 the sample
    // precision, 5 to 8 height and width, 9 the component count.
    const size_t sof = MarkerAt(colour, 0xC0);
    ASSERT_NE(sof, 0u);
    auto extended = colour;
    extended[sof + 1] = 0xC1;
    auto twelveBits = colour;
    twelveBits[sof + 4] = 12;
    auto arithmetic = colour;
    arithmetic[sof + 1] = 0xC9;
    auto lossless = colour;
    lossless[sof + 1] = 0xC3;
    auto twoComponents = colour;
    // Only the count changes; the header still has the length and entries of three components.
    twoComponents[sof + 9] = 2;
    auto cut = colour;
    cut.resize(cut.size() - 40);
    auto padded = colour;
    padded.insert(padded.end(), 3, 0);
    auto trailing = colour;
    for (char c : std::string("second picture \xFF\xD9")) trailing.push_back(uint8_t(c));
    auto badLength = colour;
    // A high byte of 0xFF makes the length at least 65280, far beyond this small picture.
    badLength[sof + 2] = 0xFF;
    // The Adobe marker after the frame header, where some encoders put it.
    auto lateAdobe = With(colour, 0xEE, kAdobe, MarkerAt(colour, 0xC4));

    struct Case {
        const char* desc;
        std::vector<uint8_t> data;
        std::string refusal;  // empty: embeddable
        int components;
        bool adobe, progressive;
    };
    // Refusals are compared as whole strings, so rewording a message means changing it here too.
    // The values after the refusal are checked for embeddable data only; refused rows just fill
    // them in.
    const Case cases[] = {
        {"colour", colour, "", 3, false, false},
        {"grey", Compressed(true, false), "", 1, false, false},
        {"with an Adobe marker", With(colour, 0xEE, kAdobe), "", 3, true, false},
        {"with an Adobe marker after the frame", lateAdobe, "", 3, true, false},
        {"progressive", Compressed(false, true), "", 3, false, true},
        {"extended sequential", extended, "", 3, false, false},
        {"zero bytes after the end", padded, "", 3, false, false},
        {"a second picture after the end", trailing, "", 3, false, false},
        {"12 bits", twelveBits, "12-bit samples", 0, false, false},
        {"arithmetic coding", arithmetic, "arithmetic coding", 0, false, false},
        {"arithmetic conditioning", With(colour, 0xCC, {0x00, 0x11}), "arithmetic coding", 0, false, false},
        {"lossless", lossless, "lossless JPEG", 0, false, false},
        {"no Huffman tables", Without(colour, 0xC4), "no Huffman table of its own", 0, false, false},
        {"no quantisation tables", Without(colour, 0xDB), "no quantisation table of its own", 0, false, false},
        {"2 components", twoComponents, "JPEG of 2 components", 0, false, false},
        {"cut", cut, "JPEG data without its end", 0, false, false},
        {"segment past the end", badLength, "damaged JPEG markers", 0, false, false},
        {"not JPEG", {'B', 'M', 0, 0, 0, 0}, "not JPEG data", 0, false, false},
        {"empty", {}, "not JPEG data", 0, false, false},
        {"markers only", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG without a frame header", 0, false, false},
    };
    for (const auto& c : cases) {
        TJpegFacts f = InspectJpeg(c.data);
        EXPECT_EQ(f.Embeddable, c.refusal.empty()) << c.desc;
        EXPECT_EQ(f.Refusal, c.refusal) << c.desc;
        if (!f.Embeddable) continue;
        EXPECT_EQ(f.Components, c.components) << c.desc;
        EXPECT_EQ(f.Adobe, c.adobe) << c.desc;
        EXPECT_EQ(f.Progressive, c.progressive) << c.desc;
        EXPECT_EQ(f.Width, 21) << c.desc;
        EXPECT_EQ(f.Height, 13) << c.desc;
        EXPECT_TRUE(f.Icc.empty()) << c.desc;
        // Up to and with the end marker, whatever follows it.
        ASSERT_GE(f.End, 2u) << c.desc;
        EXPECT_EQ(c.data[f.End - 2], 0xFF) << c.desc;
        EXPECT_EQ(c.data[f.End - 1], 0xD9) << c.desc;
    }
    // The appended text closes with an end marker of its own, 17 bytes further on, so a search
    // backwards from the end of the data would fail here.
    EXPECT_EQ(InspectJpeg(trailing).End, colour.size());
    // Every cut of the data is looked at without reading past it.
    for (size_t n = 0; n < colour.size(); ++n) {
        std::vector<uint8_t> part(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_FALSE(InspectJpeg(part).Embeddable) << n;
    }
}

// Damaged data of every kind is looked at and decoded without reading past
// it; what libjpeg goes over with a warning is not complete.
TEST(JpegFacts, DamagedDataIsLookedAtAndCheckedSafely) {
    const auto colour = Compressed(false, true);
    uint32_t seed = 12345;
    // A fixed seed and unsigned wrap-around repeat the same damage on every run, so a failing
    // round can be reproduced.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 400; ++round) {
        auto d = colour;
        // Damages one to four bytes a round, never the first two, so the data still opens with the
        // start marker. The value comes from bits 16 to 23 because the low bits of such a
        // generator repeat quickly.
        for (int k = 0; k < 1 + round % 4; ++k) d[2 + next() % (d.size() - 2)] = uint8_t(next() >> 16);
        TJpegFacts f = InspectJpeg(d);
        EXPECT_LE(f.End, d.size());
        TJpegDecodeCheck c = CheckJpegDecode(d);
        EXPECT_LE(c.RowsRead, c.Rows);
        // Checked one way only: an incomplete decode need not give a failure text here.
        if (c.Complete) EXPECT_TRUE(c.Failure.empty());
    }
    const TJpegDecodeCheck whole = CheckJpegDecode(colour);
    EXPECT_TRUE(whole.Complete);
    EXPECT_EQ(whole.RowsRead, 13);
    EXPECT_EQ(whole.Rows, 13);
    // A frame the budget refuses is not decoded to be checked.
    TDecodeBudget small;
    // The frame has 21 x 13 = 273 pixels, well over this limit.
    small.maxPixels = 100;
    const TJpegDecodeCheck refused = CheckJpegDecode(colour, small);
    EXPECT_FALSE(refused.Complete);
    EXPECT_FALSE(refused.Failure.empty());
}

TEST(JpegFacts, AProfileInSeveralChunksIsJoinedInTheirOrder) {
    const auto colour = Compressed(false, false);
    const auto rgb = Profile("RGB ", 300);
    const std::vector<uint8_t> first(rgb.begin(), rgb.begin() + 120), second(rgb.begin() + 120, rgb.end());
    // Chunks written out of order still make the profile.
    auto twoChunks = With(With(colour, 0xE2, IccChunk(first, 1, 2)), 0xE2, IccChunk(second, 2, 2));
    // The second insertion goes in front of the first, so chunk 2 precedes chunk 1 in the data and
    // must be ordered by number.
    EXPECT_EQ(InspectJpeg(twoChunks).Icc, rgb);
    EXPECT_EQ(IccComponents(InspectJpeg(twoChunks).Icc), 3);
    // A missing chunk, or counts that disagree, give no profile at all.
    EXPECT_TRUE(InspectJpeg(With(colour, 0xE2, IccChunk(first, 1, 2))).Icc.empty());
    EXPECT_TRUE(InspectJpeg(With(With(colour, 0xE2, IccChunk(first, 1, 2)), 0xE2, IccChunk(second, 2, 3))).Icc.empty());
    // Chunk numbers start at 1, so 0 is invalid even for a lone chunk holding the whole profile.
    EXPECT_TRUE(InspectJpeg(With(colour, 0xE2, IccChunk(rgb, 0, 1))).Icc.empty());
}

TEST(JpegFacts, ProfileComponentsComeFromItsHeader) {
    EXPECT_EQ(IccComponents(Profile("GRAY")), 1);
    EXPECT_EQ(IccComponents(Profile("RGB ")), 3);
    EXPECT_EQ(IccComponents(Profile("CMYK")), 4);
    // A well-formed header whose colour space is not grey, RGB or CMYK gives 0, the same answer as
    // a damaged one.
    EXPECT_EQ(IccComponents(Profile("XYZ ")), 0);
    auto wrongSize = Profile("RGB ");
    // The header now declares 10 bytes while the profile holds 200.
    wrongSize[3] = 10;
    EXPECT_EQ(IccComponents(wrongSize), 0);
    auto noSignature = Profile("RGB ");
    noSignature[36] = 'x';
    EXPECT_EQ(IccComponents(noSignature), 0);
    // Sixty bytes cannot hold the 128-byte ICC header.
    EXPECT_EQ(IccComponents(std::vector<uint8_t>(60, 0)), 0);
}

}  // namespace
