/*
 * Builds icon files byte by byte in memory, loads them through a stream and checks which image is
 * chosen, how mask and alpha reach a canvas, which damage is refused and that saving returns the
 * bytes read. The last tests give TOleGraphic the bytes of several picture kinds and check which
 * class it creates. The PNG decoder hook and the registered content kinds are set outside any one
 * test object, so the order of setting and clearing matters.
 */
#include "platform/kinds/Icon.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/kinds/OleGraphic.h"
#include "platform/core/Stream.h"

namespace {

// Low byte first, as icon and DIB fields are stored: 0x00FF0000 becomes 00 00 FF 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

// One icon image: a DIB of w x h at 4 bits (palette: 0 red, 1 blue) or 32 bits,
// left half index 0 / red, right half index 1 / blue, the mask's top-left pixel set.
std::vector<uint8_t> DibImage(int w, int h, int bits, uint8_t alpha = 0) {
    std::vector<uint8_t> d;
    // The height field counts colour rows and mask rows together, so a 16 x 16 image states 32.
    Put32(d, 40), Put32(d, static_cast<uint32_t>(w)), Put32(d, static_cast<uint32_t>(2 * h));
    Put16(d, 1), Put16(d, static_cast<uint32_t>(bits));
    // Six zero fields fill the header from 16 to its stated 40 bytes.
    for (int i = 0; i < 6; ++i) Put32(d, 0);
    if (bits == 4) {
        // Entries are stored blue, green, red, zero, which makes the first one red and the second
        // blue.
        Put32(d, 0x00FF0000), Put32(d, 0x000000FF);
        for (int i = 2; i < 16; ++i) Put32(d, 0);
    }
    // Rows are padded to 4 bytes: 24 pixels at 4 bits are 96 bits, (96 + 31) / 32 = 3 words, 12
    // bytes.
    const size_t row = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> r(row, 0);
        for (int x = 0; x < w; ++x) {
            bool right = x >= w / 2;
            // Two pixels share a byte, the even x in the high half.
            if (bits == 4) r[x / 2] |= static_cast<uint8_t>((right ? 1 : 0) << ((x & 1) ? 0 : 4));
            else {
                r[4 * x] = right ? 255 : 0, r[4 * x + 2] = right ? 0 : 255, r[4 * x + 3] = alpha;
            }
        }
        d.insert(d.end(), r.begin(), r.end());
    }
    const size_t mrow = ((static_cast<size_t>(w) + 31) / 32) * 4;
    for (int y = 0; y < h; ++y) {  // bottom row first: the top row is the last one
        std::vector<uint8_t> r(mrow, 0);
        // The leftmost pixel is the highest bit of its byte.
        if (y == h - 1) r[0] = 0x80;
        d.insert(d.end(), r.begin(), r.end());
    }
    return d;
}

// Puts the images behind a 6-byte header and one 16-byte entry each. The entries leave width,
// height and bit count at 0, so a loader can learn these only from the image data.
std::vector<uint8_t> IconFile(const std::vector<std::vector<uint8_t>>& images) {
    std::vector<uint8_t> f;
    Put16(f, 0), Put16(f, 1), Put16(f, static_cast<uint32_t>(images.size()));
    // The first image starts right after the directory: with two images at 6 + 32 = 38.
    uint32_t off = static_cast<uint32_t>(6 + 16 * images.size());
    for (const auto& im : images) {
        for (int i = 0; i < 4; ++i) f.push_back(0);
        Put16(f, 1), Put16(f, 0), Put32(f, static_cast<uint32_t>(im.size())), Put32(f, off);
        off += static_cast<uint32_t>(im.size());
    }
    for (const auto& im : images) f.insert(f.end(), im.begin(), im.end());
    return f;
}

// The stream is gone when this returns, so the icon must not need it any more.
TIcon Load(const std::vector<uint8_t>& bytes) {
    TMemoryStream m(bytes);
    TIcon i;
    i.LoadFromStream(m);
    return i;
}

TEST(Icon, ChoosesLargestThenDeepestImage) {
    TIcon i = Load(IconFile({DibImage(16, 16, 32), DibImage(32, 32, 4), DibImage(32, 32, 32), DibImage(24, 24, 32)}));
    EXPECT_EQ(i.Width(), 32);
    EXPECT_EQ(i.BitCount(), 32);
    EXPECT_EQ(i.ImageCount(), 4);
    // Size counts before depth: 16 x 16 at 4 bits beats 8 x 8 at 32 bits.
    TIcon j = Load(IconFile({DibImage(8, 8, 32), DibImage(16, 16, 4)}));
    EXPECT_EQ(j.Width(), 16);
    EXPECT_EQ(j.BitCount(), 4);
}

TEST(Icon, MaskedPixelsLeaveTheCanvasAsItWas) {
    for (int bits : {4, 32}) {
        // The alpha bytes are all 0 here, yet the 32-bit image must show: without any alpha the
        // mask alone decides.
        TIcon i = Load(IconFile({DibImage(8, 4, bits)}));
        TBitmap c(8, 4, pf24bit);
        c.Canvas().FillRect({0, 0, 8, 4}, RGBColor(0, 255, 0));
        c.Canvas().Draw(0, 0, i);
        EXPECT_EQ(c.PixelColor(0, 0), RGBColor(0, 255, 0)) << bits;
        EXPECT_EQ(c.PixelColor(1, 0), RGBColor(255, 0, 0)) << bits;
        EXPECT_EQ(c.PixelColor(7, 3), RGBColor(0, 0, 255)) << bits;
        // Stretched to twice the size: the masked pixel covers 2 x 2.
        TBitmap big(16, 8, pf24bit);
        big.Canvas().StretchDraw({0, 0, 16, 8}, i);
        // Pixel (1, 1) comes from the masked source pixel (0, 0) and keeps the new bitmap's white;
        // (2, 1) comes from (1, 0), which is red.
        EXPECT_EQ(big.PixelColor(1, 1), clWhite);
        EXPECT_EQ(big.PixelColor(2, 1), RGBColor(255, 0, 0));
    }
}

TEST(Icon, AlphaChannelBlendsAndOverridesMask) {
    TIcon i = Load(IconFile({DibImage(4, 2, 32, 128)}));
    TBitmap c(4, 2, pf24bit);  // white
    c.Canvas().Draw(0, 0, i);
    // Half-opaque red over white, also where the mask is set.
    EXPECT_EQ(c.PixelColor(0, 0), RGBColor(255, 127, 127));
    // Alpha 128 leaves 255 - 128 = 127 of the white in the channels that blue lacks.
    EXPECT_EQ(c.PixelColor(3, 1), RGBColor(127, 127, 255));
}

TEST(Icon, DamagedFilesAreInvalidIcons) {
    // One image of 40 + 64 + 32 + 32 = 168 bytes, starting at 6 + 16 = 22. The damages below rely
    // on this layout: f[6 + 8] is the low byte of the entry's size, f[6 + 12] of its offset, and
    // f[22 + 14] of the DIB's bit count. "pixels cut" also corrects the size to 114, so that the
    // entry still fits the file and only the pixel rows are short.
    const auto good = IconFile({DibImage(8, 8, 4)});
    const std::pair<const char*, std::function<void(std::vector<uint8_t>&)>> cases[] = {
        {"short", [](std::vector<uint8_t>& f) { f.resize(10); }},
        {"type", [](std::vector<uint8_t>& f) { f[2] = 3; }},
        {"no images", [](std::vector<uint8_t>& f) { f[4] = 0; }},
        {"count beyond file", [](std::vector<uint8_t>& f) { f[5] = 0x40; }},
        {"offset beyond file", [](std::vector<uint8_t>& f) { f[6 + 13] = 0x7F; }},
        {"size beyond file", [](std::vector<uint8_t>& f) { f[6 + 10] = 0x7F; }},
        {"pixels cut", [](std::vector<uint8_t>& f) { f.resize(6 + 16 + 40 + 64 + 10); f[6 + 8] = 40 + 64 + 10; }},
        {"bad bit count", [](std::vector<uint8_t>& f) { f[6 + 16 + 14] = 3; }},
    };
    for (const auto& [name, damage] : cases) {
        auto f = good;
        damage(f);
        try {
            Load(f);
            ADD_FAILURE() << name << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), msg::icon::Invalid) << name;
        }
    }
}

TEST(Icon, PngImagesNeedTheDecoderHook) {
    // Just the signature and the start of the header chunk, 26 bytes, stating 64 x 64; the pixels
    // come from the decoder set below.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0,    0,   0,   64,  0,    0,    0,    64,   8, 6};
    auto f = IconFile({DibImage(16, 16, 32), png});
    SetIconPngDecoder(nullptr);
    // The smaller DIB is no fallback: the largest image is the PNG, and without a decoder the load
    // fails.
    EXPECT_THROW(Load(f), EInvalidGraphic);
    SetIconPngDecoder([](TStream& s, const TDecodeBudget&) {
        // The decoder gets a stream of the PNG entry alone, not of the whole icon file.
        EXPECT_EQ(s.Size(), 26);
        auto b = std::make_unique<TBitmap>(64, 64, pf32bit);
        // Sets only alpha, transparent on the left half; the colour stays the white a new bitmap
        // starts with.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) b->ScanLine(y)[4 * x + 3] = x < 32 ? 0 : 255;
        return b;
    });
    TIcon i = Load(f);
    // Cleared before drawing, so the icon must have been decoded by then, and later tests find no
    // hook.
    SetIconPngDecoder(nullptr);
    EXPECT_EQ(i.Width(), 64);
    TBitmap c(64, 64, pf24bit);
    c.Canvas().FillRect({0, 0, 64, 64}, clBlack);
    c.Canvas().Draw(0, 0, i);
    EXPECT_EQ(c.PixelColor(0, 0), clBlack);
    EXPECT_EQ(c.PixelColor(40, 0), clWhite);
}

TEST(Icon, SavesTheBytesItRead) {
    auto f = IconFile({DibImage(8, 8, 4), DibImage(16, 16, 32)});
    TIcon i = Load(f);
    TMemoryStream m;
    i.SaveToStream(m);
    // The whole file comes back, including the 8 x 8 image that was not chosen.
    EXPECT_EQ(m.Data(), f);
}

TEST(OleGraphic, SniffsContentAndDelegates) {
    TMemoryStream bmp;
    TBitmap(5, 3, pf8bit).SaveToStream(bmp);
    TJPEGImage jsrc;
    jsrc.Assign(TBitmap(7, 2, pf24bit));
    TMemoryStream jpg;
    jsrc.SaveToStream(jpg);
    // Each picture has its own width, so a wrong choice shows in the size as well as in the class
    // name.
    const std::pair<std::vector<uint8_t>, std::pair<const char*, int>> cases[] = {
        {bmp.Data(), {"TBitmap", 5}},
        {jpg.Data(), {"TJPEGImage", 7}},
        {IconFile({DibImage(8, 8, 4)}), {"TIcon", 8}},
    };
    for (const auto& [bytes, expect] : cases) {
        TOleGraphic g;
        TMemoryStream m(bytes);
        g.LoadFromStream(m);
        ASSERT_NE(g.Graphic(), nullptr);
        EXPECT_STREQ(g.Graphic()->ClassName(), expect.first);
        EXPECT_EQ(g.Width(), expect.second);
        TOleGraphic copy(g);
        EXPECT_EQ(copy.Width(), expect.second);
    }
    TOleGraphic g;
    TMemoryStream junk(std::vector<uint8_t>{'G', 'A', 'R', 'B'});
    EXPECT_THROW(g.LoadFromStream(junk), EInvalidGraphic);
    TMemoryStream empty;
    EXPECT_THROW(g.LoadFromStream(empty), EInvalidGraphic);
}

TEST(OleGraphic, LaterRegisteredKindsJoinAndWin) {
    class Probe : public TGraphicKind<Probe, TBitmap> {
    public:
        const char* ClassName() const override { return "Probe"; }
        // Reads nothing from the stream; the class name alone tells which kind was chosen.
        void LoadFromStream(TStream&) override { SetSize(2, 2); }
    };
    // The length is tested before the bytes are read, since content can be shorter or empty. The
    // test does not take the registration back, so content starting with PR may reach Probe in
    // later tests of the same process.
    RegisterOleContentKind([](std::span<const uint8_t> h) { return h.size() >= 4 && h[0] == 'P' && h[1] == 'R'; },
                           [] { return std::make_unique<Probe>(); });
    TOleGraphic g;
    TMemoryStream m(std::vector<uint8_t>{'P', 'R', 'O', 'B'});
    g.LoadFromStream(m);
    EXPECT_STREQ(g.Graphic()->ClassName(), "Probe");
}

}  // namespace
