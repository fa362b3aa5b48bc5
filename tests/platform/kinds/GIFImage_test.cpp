/*
 * Builds GIF files in memory and checks how TGIFImage loads, composes, limits and refuses them.
 * MakeGif writes frames from pixel lists or raw code lists by way of Codes, PackCodes and
 * PutSubBlocks; SolidGif writes one-colour frames with SolidLzw, which fits large frames into
 * little data. Most tests hand the bytes to Load, pick a frame with SetCurrentFrame and read it
 * back through At or a canvas of their own. A budget has to be set before Load, since the size is
 * checked there. What a frame leaves transparent reads as white in At, the colour of a new bitmap.
 */
#include "platform/kinds/GIFImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/AllocationTracker.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

// LZW data for 2-bit indices that never lets the table grow: a clear code
// every two pixels keeps the width at 3 bits.
Bytes PackCodes(const std::vector<int>& codes, int width) {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    for (int c : codes) {
        // The first code takes the lowest bits: 4, 1, 1 at 3 bits give 4 + 8 + 64 = 76, so the
        // first byte is 0x4C and one bit is carried into the next.
        acc |= static_cast<uint32_t>(c) << n;
        n += width;
        while (n >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            n -= 8;
        }
    }
    if (n > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

std::vector<int> Codes(const std::vector<int>& pixels, bool eoi = true) {
    std::vector<int> c;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // For 2-bit pixels, 4 clears the table and 5 ends the data. After a clear the first pixel
        // adds no entry and the second adds entry 6, so the table never fills up to 8, where codes
        // would widen to 4 bits. Pixels 1, 1, 1 become 4, 1, 1, 4, 1, 5.
        if (i % 2 == 0) c.push_back(4);
        c.push_back(pixels[i]);
    }
    if (eoi) c.push_back(5);
    return c;
}

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

struct FrameSpec {
    int left, top, w, h;
    std::vector<int> pixels;
    int transparent = -1;
    int disposal = 0;
    std::vector<int> codes{};  // overrides the pixels when set
    // Changes only the byte written to the file; MakeGif still packs codes at 3 bits, so another
    // value no longer matches the data.
    int minCode = 2;
};

// The header of a GIF89a with a 4-colour global table: black, red, green, blue.
Bytes GifHeader(int sw, int sh) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(b, sw);
    Put16(b, sh);
    // 0x81 announces a global table with a size code of 1, which means 2 << 1 = 4 entries, so 12
    // colour bytes must follow these fields.
    b.insert(b.end(), {0x81, 0, 0});
    b.insert(b.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    return b;
}

// Data in sub-blocks of 255 bytes, ended by an empty one.
void PutSubBlocks(Bytes& b, const Bytes& data) {
    // 600 bytes give blocks of 255, 255 and 90; no data at all gives just the closing zero.
    for (size_t i = 0; i < data.size(); i += 255) {
        const size_t n = std::min<size_t>(255, data.size() - i);
        b.push_back(static_cast<uint8_t>(n));
        b.insert(b.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + n));
    }
    b.push_back(0);
}

// An image descriptor with no local table, then the initial code size.
void PutImage(Bytes& b, int left, int top, int w, int h, int minCode) {
    b.push_back(0x2C);
    Put16(b, left);
    Put16(b, top);
    Put16(b, w);
    Put16(b, h);
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(minCode));
}

Bytes MakeGif(int sw, int sh, const std::vector<FrameSpec>& frames, bool trailer = true) {
    Bytes b = GifHeader(sw, sh);
    for (const FrameSpec& f : frames) {
        b.insert(b.end(), {0x21, 0xF9, 4});
        // Disposal starts at bit 2 and bit 0 marks a transparent index: disposal 2 gives 9 with
        // such an index and 8 without.
        b.push_back(static_cast<uint8_t>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
        Put16(b, 10);
        b.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
        b.push_back(0);
        PutImage(b, f.left, f.top, f.w, f.h, f.minCode);
        PutSubBlocks(b, PackCodes(f.codes.empty() ? Codes(f.pixels) : f.codes, 3));
    }
    if (trailer) b.push_back(0x3B);
    return b;
}

void Load(TGIFImage& g, const Bytes& b) {
    // The stream is gone when this returns, but frames are drawn later, so the image must have
    // taken what it needs by then.
    TMemoryStream s(b);
    g.LoadFromStream(s);
}

TColor At(const TGIFImage& g, int x, int y) {
    TBitmap b(g.Width(), g.Height(), pf24bit);
    b.Canvas().Draw(0, 0, g);
    return b.PixelColor(x, y);
}

constexpr TColor kRed = RGBColor(255, 0, 0), kGreen = RGBColor(0, 255, 0), kBlue = RGBColor(0, 0, 255);

TEST(GIFImage, TwoFramesWithTransparencyAndDisposal) {
    Bytes b = MakeGif(3, 2,
                      {{0, 0, 3, 2, {1, 1, 1, 1, 1, 1}, -1, 2},      // red, then cleared to transparent
                       {1, 0, 2, 1, {2, 0}, 0, 0}});                // green, index 0 transparent
    TGIFImage g;
    Load(g, b);
    EXPECT_EQ(g.Width(), 3);
    EXPECT_EQ(g.Height(), 2);
    ASSERT_EQ(g.FrameCount(), 2);
    EXPECT_EQ(At(g, 2, 1), kRed);
    // Frame 0 is cleared before frame 1 is drawn, so pixel (2, 0), transparent in frame 1, and
    // pixel (0, 1), outside it, both show the white behind the image.
    g.SetCurrentFrame(1);
    EXPECT_EQ(At(g, 1, 0), kGreen);
    EXPECT_EQ(At(g, 2, 0), clWhite);  // transparent over a cleared frame
    EXPECT_EQ(At(g, 0, 1), clWhite);
    EXPECT_EQ(g.FrameDelayMs(1), 100);
    TGIFImage copy;
    copy.Assign(g);
    EXPECT_EQ(copy.FrameCount(), 2);
    EXPECT_EQ(copy.CurrentFrame(), 1);
    EXPECT_EQ(At(copy, 1, 0), kGreen);
}

TEST(GIFImage, DisposePreviousRestoresTheScreen) {
    Bytes b = MakeGif(2, 1,
                      {{0, 0, 2, 1, {3, 3}, -1, 1},   // blue, kept
                       {0, 0, 1, 1, {1}, -1, 3},      // red, then put back
                       {1, 0, 1, 1, {2}, -1, 0}});    // green
    TGIFImage g;
    Load(g, b);
    g.SetCurrentFrame(2);
    EXPECT_EQ(At(g, 0, 0), kBlue);
    EXPECT_EQ(At(g, 1, 0), kGreen);
    // Frame 2 no longer has red at pixel 0, so stepping back means composing frame 1 again.
    g.SetCurrentFrame(1);
    EXPECT_EQ(At(g, 0, 0), kRed);
}

TEST(GIFImage, DrawStretchesAndLeavesTransparentPixels) {
    Bytes b = MakeGif(2, 1, {{0, 0, 2, 1, {0, 3}, 0, 0}});
    TGIFImage g;
    Load(g, b);
    TBitmap t(4, 2, pf32bit);
    t.Canvas().FillRect({0, 0, 4, 2}, kGreen);
    t.Canvas().StretchDraw({0, 0, 4, 2}, g);
    EXPECT_EQ(t.PixelColor(1, 1), kGreen);
    EXPECT_EQ(t.PixelColor(2, 0), kBlue);
    EXPECT_EQ(t.PixelColor(3, 1), kBlue);
    // An indexed target gets the nearest colours.
    TBitmap p(2, 1, pf8bit);
    p.Canvas().Draw(0, 0, g);
    EXPECT_EQ(p.PixelColor(1, 0), kBlue);
}

TEST(GIFImage, ShortDataLeavesTheRestUnpainted) {
    FrameSpec f{0, 0, 2, 4, {}};
    // Eight codes of 3 bits fill exactly 3 bytes, so no padding bits can pass for one more code.
    // The four pixels cover rows 0 and 1.
    f.codes = {4, 1, 1, 4, 1, 1, 4, 4};  // four of eight pixels in whole bytes, no end code
    TGIFImage g;
    Load(g, MakeGif(2, 4, {f}, false));
    EXPECT_EQ(At(g, 1, 1), kRed);
    EXPECT_EQ(At(g, 0, 2), clWhite);
}

// LZW data for `pixels` pixels of one index at code size 2, as compact as
// LZW gets: each code names the string before it plus one more pixel.
Bytes SolidLzw(int index, uint64_t pixels) {
    Bytes out;
    uint64_t acc = 0;
    int bits = 0;
    auto put = [&](int code, int width) {
        acc |= uint64_t(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    uint64_t done = 0;
    while (done < pixels) {
        int width = 3, next = 6;
        put(4, width);
        put(index, width);
        ++done;
        // Each code names the entry the decoder is just about to add, the last string plus its
        // first pixel, so strings grow by one: 10 pixels take the index and codes 6, 7 and 8, for
        // 1 + 2 + 3 + 4. The last string may overshoot: asking for 40 pixels gives 45.
        for (uint64_t len = 2; done < pixels && next < 4096; ++len) {
            put(next, width);
            done += len;
            ++next;
            // Writing code 7 brings next to 8, so code 8 is the first to take 4 bits, in step with
            // the decoder.
            if (next == (1 << width) && width < 12) ++width;
        }
    }
    // Low bits go first, so 5 padded to 12 bits still reads as 5 at whatever narrower width the
    // decoder has reached.
    put(5, 12);
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

// A GIF89a of one screen and frames that each fill their rectangle with one
// colour of the global table (black, red, green, blue).
struct SolidFrame {
    int left, top, w, h, index;
    int disposal = 0;
    uint64_t pixels = 0;  // pixels the data holds (0: the whole frame)
};

Bytes SolidGif(int sw, int sh, const std::vector<SolidFrame>& frames) {
    Bytes b = GifHeader(sw, sh);
    for (const SolidFrame& f : frames) {
        b.insert(b.end(), {0x21, 0xF9, 4, static_cast<uint8_t>(f.disposal << 2), 10, 0, 0, 0});
        PutImage(b, f.left, f.top, f.w, f.h, 2);
        PutSubBlocks(b, SolidLzw(f.index, f.pixels ? f.pixels : uint64_t(f.w) * uint64_t(f.h)));
    }
    b.push_back(0x3B);
    return b;
}

TEST(GIFImage, FramesAreDecodedWhenShownIntoOneScreen) {
    // Twenty full frames of 1500 x 1000, each a few kilobytes: the screen is
    // one allocation, no frame keeps its pixels.
    std::vector<SolidFrame> frames;
    for (int i = 0; i < 20; ++i) frames.push_back({0, 0, 1500, 1000, 1 + i % 3, i % 2 ? 2 : 1});
    const Bytes b = SolidGif(1500, 1000, frames);
    EXPECT_LT(b.size(), 20u * 4000u);
    // Created before Load so that loading is counted too. The screen takes 6,000,000 bytes, under
    // the limit of 6,291,456 checked below.
    AllocationTracker track;
    TGIFImage g;
    Load(g, b);
    ASSERT_EQ(g.FrameCount(), 20);
    TBitmap view(150, 100, pf32bit);
    const TColor want[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 20; ++i) {
        g.SetCurrentFrame(i);
        view.Canvas().StretchDraw({0, 0, 150, 100}, g);
        EXPECT_EQ(view.PixelColor(149, 99), want[i % 3]) << i;
    }
    if (AllocationTracker::Enabled()) {
        // The screen: 1500 x 1000 x 4 bytes.
        EXPECT_LE(track.LargestAllocation(), uint64_t{6} << 20);
    }
}

// A full 16384 x 16384 screen at 4 bytes a pixel would be 1 GB, so the 8 MB limit holds only if
// memory follows what the data can paint.
TEST(GIFImage, TinyFilesWithHugeFramesHoldOnlyWhatTheirDataCanPaint) {
    struct {
        const char* desc;
        Bytes file;
        int frames;
    } cases[] = {
        {"8 frames of 16284 x 16284 with a few pixels each",
         SolidGif(16384, 16384, std::vector<SolidFrame>(8, SolidFrame{100, 100, 16284, 16284, 1, 0, 40})), 8},
        {"10,000 frames of 460 x 460 on a 16384 x 16384 screen",
         SolidGif(16384, 16384, std::vector<SolidFrame>(10000, SolidFrame{100, 100, 460, 460, 2, 0, 3})), 10000},
    };
    for (auto& c : cases) {
        AllocationTracker track;
        TGIFImage g;
        Load(g, c.file);
        ASSERT_EQ(g.FrameCount(), c.frames) << c.desc;
        EXPECT_EQ(g.Width(), 16384) << c.desc;
        TBitmap view(64, 64, pf32bit);
        for (int i = 0; i < g.FrameCount(); i += std::max(1, g.FrameCount() / 50)) {
            g.SetCurrentFrame(i);
            view.Canvas().StretchDraw({0, 0, 64, 64}, g);
        }
        // The first pixels of the last frame shown, at full size.
        TBitmap corner(8, 8, pf24bit);
        corner.Canvas().FillRect({0, 0, 8, 8}, clWhite);
        g.SetCurrentFrame(0);
        // The target has the screen's own size, moved by -100, so screen pixel (100, 100), the
        // corner of the frames, lands on (0, 0) unscaled. The second file's three pixels just
        // reach (2, 0), and neither file has data for row 7.
        corner.Canvas().StretchDraw({-100, -100, 16384 - 100, 16384 - 100}, g);
        EXPECT_EQ(corner.PixelColor(0, 0), c.frames == 8 ? kRed : kGreen) << c.desc;
        EXPECT_EQ(corner.PixelColor(2, 0), c.frames == 8 ? kRed : kGreen) << c.desc;
        EXPECT_EQ(corner.PixelColor(7, 7), clWhite) << c.desc;
        if (AllocationTracker::Enabled())
            EXPECT_LT(track.LargestAllocation(), uint64_t{8} << 20) << c.desc;
    }
}

TEST(GIFImage, ReachIsTheRowsTheMostDataCanDecodeTo) {
    TGIFImage::TFrame f;
    f.Left = 10;
    f.Top = 20;
    f.Width = 100;
    f.Height = 50;
    f.Data.assign(3, 0);  // 8 codes of 3 bits: at most 36 pixels, one row
    EXPECT_EQ(TGIFImage::Reach(f), Rect(10, 20, 110, 21));
    f.Interlaced = true;  // every eighth row comes first
    // One row of the first pass counts as the eight lines from 20 up to 28, where the next one
    // would start.
    EXPECT_EQ(TGIFImage::Reach(f), Rect(10, 20, 110, 28));
    f.Data.assign(4000, 0);
    EXPECT_EQ(TGIFImage::Reach(f), Rect(10, 20, 110, 70));
}

TEST(GIFImage, ALaterFrameWithABadCodeShowsWhatCameBeforeIt) {
    FrameSpec bad{0, 0, 2, 1, {}};
    // After one pixel the next free code is 6, so 7 names nothing. Pixel 1 is not painted and
    // keeps the red of frame 0, whose disposal leaves it in place.
    bad.codes = {4, 2, 7, 5};  // green, then a code naming no entry
    TGIFImage g;
    Load(g, MakeGif(2, 1, {{0, 0, 2, 1, {1, 1}, -1, 1}, bad}));
    ASSERT_EQ(g.FrameCount(), 2);
    g.SetCurrentFrame(1);
    EXPECT_EQ(At(g, 0, 0), kGreen);
    EXPECT_EQ(At(g, 1, 0), kRed);
}

TEST(GIFImage, DamagedLaterFrameKeepsTheEarlierOnes) {
    Bytes good = MakeGif(2, 1, {{0, 0, 2, 1, {1, 1}}, {0, 0, 2, 1, {2, 2}}}, false);
    // The last frame's codes 4, 2, 2, 5 take 12 bits, so 2 bytes. The cut drops them and the
    // closing zero, leaving a block length of 2 with nothing after it.
    Bytes cut(good.begin(), good.end() - 3);
    TGIFImage g;
    Load(g, cut);
    EXPECT_EQ(g.FrameCount(), 1);
}

struct BadCase {
    const char* desc;
    Bytes bytes;
    const char* message;
};

std::vector<BadCase> BadCases() {
    FrameSpec badCode{0, 0, 2, 1, {}};
    badCode.codes = {4, 7, 5};  // 7 names no entry yet
    FrameSpec badCode2{0, 0, 2, 2, {}};
    badCode2.codes = {4, 1, 7, 5};  // next free code is 6
    FrameSpec bigCode{0, 0, 2, 1, {1, 1}};
    bigCode.minCode = 12;
    FrameSpec zero{0, 0, 0, 1, {1}};
    Bytes truncatedFirst = MakeGif(2, 1, {{0, 0, 2, 1, {1, 1}}}, false);
    // The same cut as in the test above, but with no earlier frame to fall back on the load has to
    // fail.
    truncatedFirst.resize(truncatedFirst.size() - 3);
    return {
        {"empty", {}, msg::gif::BadSignature},
        {"not a gif", {'P', 'N', 'G', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B}, msg::gif::BadSignature},
        {"header only", {'G', 'I', 'F', '8', '9', 'a', 1, 0}, msg::gif::Truncated},
        {"no image", MakeGif(2, 2, {}), msg::gif::NoImage},
        {"code before any entry", MakeGif(2, 1, {badCode}), msg::gif::BadCode},
        {"code past the next free one", MakeGif(2, 2, {badCode2}), msg::gif::BadCode},
        {"code size 12", MakeGif(2, 1, {bigCode}), msg::gif::BadCodeSize},
        {"zero-width frame", MakeGif(2, 1, {zero}), msg::gif::BadImageSize},
        {"truncated first frame", truncatedFirst, msg::gif::Truncated},
    };
}

TEST(GIFImage, DamagedFilesGiveTheirMessages) {
    for (const BadCase& c : BadCases()) {
        TGIFImage g;
        try {
            Load(g, c.bytes);
            ADD_FAILURE() << c.desc << ": no error";
        } catch (const EGIFError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.desc;
            // This compiles only while EGIFError converts to EInvalidGraphic, so that handlers for
            // the base type catch it too.
            const EInvalidGraphic* base = &e;
            EXPECT_NE(base, nullptr);
        }
    }
}

// The checks of the header and of a frame's descriptor on their own, each
// refusal with its exact message.
TEST(GIFImage, HeaderChecksGiveEachRefusalItsMessage) {
    struct Case {
        const char* desc;
        const char* signature;
        uint64_t fileBytes;
        const char* message;  // "": read on
    };
    // Length and signature are judged together: 2 bytes fail as a bad signature even when the
    // letters are right, 3 wrong ones count as cut short, and 13 bytes hold the signature and the
    // screen descriptor in full.
    const Case cases[] = {
        {"GIF89a", "GIF89a", 13, ""},
        {"GIF87a", "GIF87a", 13, ""},
        {"other version", "GIF88a", 13, msg::gif::BadSignature},
        {"lower case", "gif89a", 13, msg::gif::BadSignature},
        {"another format", "PNG89a", 100, msg::gif::BadSignature},
        {"two bytes", "GIF89a", 2, msg::gif::BadSignature},
        {"screen descriptor cut short", "GIF89a", 12, msg::gif::Truncated},
        {"three bytes of anything", "PNG89a", 3, msg::gif::Truncated},
    };
    for (const Case& c : cases) {
        TGIFHeader h;
        std::memcpy(h.signature, c.signature, 6);
        EXPECT_EQ(TGIFImage::CheckHeader(h, c.fileBytes).Message(), c.message) << c.desc;
    }
    struct FrameCase {
        const char* desc;
        int width, height;
        bool localTable;
        uint64_t dataBytes;  // after the descriptor
        const char* message;
    };
    const FrameCase frames[] = {
        {"code size without a table", 2, 2, false, 1, ""},
        {"no width", 0, 2, false, 1, msg::gif::BadImageSize},
        {"no height, nothing after it", 2, 0, true, 0, msg::gif::BadImageSize},
        {"no code size", 2, 2, false, 0, msg::gif::Truncated},
        {"table of 4 and the code size", 2, 2, true, 13, ""},
        {"table of 4 cut short", 2, 2, true, 12, msg::gif::Truncated},
    };
    for (const FrameCase& c : frames) {
        TGIFImageHeader h;
        h.width = c.width;
        h.height = c.height;
        h.localTable = c.localTable;
        // A size code of 1 means 4 entries, or 12 bytes. With the code size byte after the table,
        // 13 bytes are needed and 12 are too few.
        h.localSizeCode = 1;
        EXPECT_EQ(TGIFImage::CheckImageHeader(h, c.dataBytes).Message(), c.message) << c.desc;
    }
}

TEST(GIFImage, FrameSizeGoesThroughTheBudget) {
    FrameSpec f{0, 0, 65535, 65535, {1, 1}};
    TGIFImage g;
    TDecodeBudget small;
    small.maxPixels = 1 << 20;
    g.SetBudget(small);
    // The declared size alone, about 4.3 billion pixels against a limit of 1,048,576, must stop
    // the load, though the data holds just two pixels.
    EXPECT_THROW(Load(g, MakeGif(65535, 65535, {f})), EPictureTooLarge);
}

TEST(GIFImage, CutsAndFlippedBytesNeverCrash) {
    Bytes good = MakeGif(5, 4,
                         {{0, 0, 5, 4, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0}, -1, 2},
                          {1, 1, 3, 2, {3, 3, 3, 2, 2, 2}, 2, 3},
                          {2, 2, 3, 2, {1, 0, 1, 0, 1, 0}, 0, 1}});
    std::mt19937 rng(7);
    // Only the two error types caught here may come out; another one leaves the lambda and fails
    // the test. Each frame is also shown, since damage in a later frame's codes may surface only
    // then.
    auto tryLoad = [](const Bytes& b) {
        TGIFImage g;
        TDecodeBudget small;
        small.maxPixels = 1 << 16;
        small.maxBytes = 1 << 20;
        g.SetBudget(small);
        try {
            Load(g, b);
            for (int i = 0; i < g.FrameCount(); ++i) {
                g.SetCurrentFrame(i);
                RenderOnWhite(g);
            }
        } catch (const EInvalidGraphic&) {
        } catch (const EPictureTooLarge&) {
        }
    };
    for (size_t n = 0; n < good.size(); ++n) tryLoad(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    for (int i = 0; i < 2000; ++i) {
        Bytes b = good;
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        tryLoad(b);
    }
}

}  // namespace
