/*
 * Small PNG files are built in memory, loaded and drawn, and the pixels that result are compared
 * with colours worked out by hand. Load turns file bytes into a TPNGObject and Canvas makes a
 * filled bitmap to draw it on. Red canvases show where a pixel was left undrawn, while white ones
 * make blended values easy to work out. The transparency kind links the groups of tests: whether a
 * picture is blended or keyed decides how it draws, which bitmap format it converts to and whether
 * that bitmap gets a transparent colour. The later tests go the other way, from bitmap to PNG, and
 * decode an icon entry.
 */
#include <gtest/gtest.h>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGChunktRNS.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "pictures/PNGTestFiles.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

using namespace pngtest;
using testing_support::RenderOnWhite;

namespace {
// The stream reads straight from bytes, and callers pass temporaries that are gone once Load
// returns, so the picture must not refer back to the file after loading.
std::unique_ptr<TPNGObject> Load(const std::vector<uint8_t>& bytes) {
    TSpanStream s(bytes);
    auto png = std::make_unique<TPNGObject>();
    png->LoadFromStream(s);
    return png;
}

// Makes the destination for a drawing. The fill matters as much as the size: a transparent pixel
// is recognised by this background still being there afterwards.
TBitmap Canvas(int w, int h, TColor background, TPixelFormat pf = pf24bit) {
    TBitmap b(w, h, pf);
    b.Canvas().FillRect({0, 0, w, h}, background);
    return b;
}

constexpr TColor kRed = RGBColor(255, 0, 0);

// 3 x 1 RGB with alpha: black at alpha 0, 128 and 255.
std::vector<uint8_t> BlackAlphaRow() { return Simple(3, 1, 8, 6, {0, 0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255}); }

// 4 x 1 palette picture, depth 8, entries red, green, blue, white.
std::vector<uint8_t> Palette4(const std::vector<uint8_t>& trns) {
    // The palette is placed ahead of the transparency chunk, the order PNG requires, since tRNS
    // gives alphas to entries that PLTE has already defined.
    std::vector<std::vector<uint8_t>> extra = {Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})};
    // An empty list means no tRNS chunk at all, which is a different file from one with a tRNS of
    // no bytes.
    if (!trns.empty()) extra.push_back(Chunk("tRNS", trns));
    // The leading 0 is the row's filter byte, so pixel x has index x and shows palette entry x.
    return Simple(4, 1, 8, 3, {0, 0, 1, 2, 3}, extra);
}
}  // namespace

// At alpha 0 the canvas stays, at 255 the picture replaces it, and at 128 the sum 32640 div 256 is
// cut from 127.5 down to 127. Rounding to nearest would give 128 and fail here.
TEST(PNGDrawing, AlphaBlendsOverWhite) {
    auto png = Load(BlackAlphaRow());
    EXPECT_EQ(png->TransparencyKind(), tkAlpha);
    TBitmap b = Canvas(3, 1, clWhite);
    b.Canvas().Draw(0, 0, *png);
    EXPECT_EQ(b.PixelColor(0, 0), clWhite);
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(127, 127, 127));  // (0 x 128 + 127 x 255 + 255) div 256
    EXPECT_EQ(b.PixelColor(2, 0), clBlack);
}

// Pixels of an 8-bit canvas are palette indices, which cannot be mixed arithmetically, so the
// blend has to happen on true colours first. The two extremes are checked; the half-transparent
// pixel is left open.
TEST(PNGDrawing, AlphaBlendsOnAnIndexedCanvasThroughASurface) {
    auto png = Load(BlackAlphaRow());
    TBitmap b = Canvas(3, 1, clWhite, pf8bit);
    b.Canvas().Draw(0, 0, *png);
    EXPECT_EQ(b.PixelColor(0, 0), clWhite);
    EXPECT_EQ(b.PixelColor(2, 0), clBlack);
}

// Columns 0 and 1 of the large drawing must match column 0 of the small one, 2 and 3 column 1, and
// so on, in both rows. Both canvases start red, so blended pixels mix with the same background.
TEST(PNGDrawing, TwiceTheSizeRepeatsEachPixelOverTwoByTwo) {
    for (auto file : {BlackAlphaRow(), Palette4({})}) {
        auto png = Load(file);
        const int w = png->Width();
        TBitmap once = Canvas(w, 1, kRed), twice = Canvas(w * 2, 2, kRed);
        once.Canvas().Draw(0, 0, *png);
        twice.Canvas().StretchDraw({0, 0, w * 2, 2}, *png);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w * 2; ++x) EXPECT_EQ(twice.PixelColor(x, y), once.PixelColor(x / 2, 0)) << x << "," << y;
    }
}

TEST(PNGDrawing, ReversedAndClippedRectangles) {
    auto png = Load(BlackAlphaRow());
    TBitmap b = Canvas(3, 1, clWhite);
    // Names the same area as {0, 0, 3, 1}. The pixel checked is the middle one, which keeps its
    // place whether or not such a drawing is mirrored.
    b.Canvas().StretchDraw({3, 1, 0, 0}, *png);  // corners given the other way round
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(127, 127, 127));
    TBitmap c = Canvas(2, 1, clWhite);
    // The shift by one puts source pixel 1 in column 0 and pixel 2 in column 1. Clipping must skip
    // source pixel 0, not start the row again from it.
    c.Canvas().Draw(-1, 0, *png);  // partly outside
    EXPECT_EQ(c.PixelColor(0, 0), RGBColor(127, 127, 127));
    EXPECT_EQ(c.PixelColor(1, 0), clBlack);
    c.Canvas().StretchDraw({0, 0, 0, 1}, *png);  // zero width: nothing
}

// One fully transparent entry can be stood for by a single key colour; a partly transparent one
// beside it cannot, so the picture is blended instead. Entries beyond the end of tRNS count as
// opaque, as entry 2 does in the first file and entry 3 in the second.
TEST(PNGDrawing, PaletteWithOneZeroAlphaIsKeyedWithMoreItIsBlended) {
    auto keyed = Load(Palette4({255, 0}));
    EXPECT_EQ(keyed->TransparencyKind(), tkColorKey);
    EXPECT_EQ(keyed->KeyColor(), RGBColor(0, 255, 0));
    TBitmap b = Canvas(4, 1, kRed);
    b.Canvas().Draw(0, 0, *keyed);
    EXPECT_EQ(b.PixelColor(1, 0), kRed);
    // Pixel 0 is as red as the canvas and would look the same if skipped, so the blue pixel is the
    // one that proves opaque entries are drawn.
    EXPECT_EQ(b.PixelColor(2, 0), RGBColor(0, 0, 255));

    auto blended = Load(Palette4({255, 0, 128}));
    EXPECT_EQ(blended->TransparencyKind(), tkAlpha);
    TBitmap c = Canvas(4, 1, clWhite);
    c.Canvas().Draw(0, 0, *blended);
    EXPECT_EQ(c.PixelColor(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(c.PixelColor(1, 0), clWhite);
    // Blue at alpha 128 over white: red and green are (0 x 128 + 127 x 255 + 255) div 256 = 127,
    // and blue is 255 x 256 div 256 = 255.
    EXPECT_EQ(c.PixelColor(2, 0), RGBColor(127, 127, 255));
}

TEST(PNGDrawing, OnePartlyTransparentEntryIsBlendedNotKeyed) {
    // Keyed, black (the key colour when no entry is 0) would vanish and the
    // entry itself would show opaque.
    auto png = Load(Palette4({255, 128}));
    EXPECT_EQ(png->TransparencyKind(), tkAlpha);
    TBitmap b = Canvas(4, 1, clWhite);
    b.Canvas().Draw(0, 0, *png);
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(127, 255, 127));
}

// The palette has one entry but the second pixel has index 5. Loading accepts that; the error
// comes from Draw, when the blend looks up the missing entry. The one tRNS byte of 128 is what
// sends the picture down the blending path.
TEST(PNGDrawing, BlendingAnIndexWithoutPaletteEntryFails) {
    auto png = Load(Simple(2, 1, 8, 3, {0, 0, 5}, {Chunk("PLTE", {1, 2, 3}), Chunk("tRNS", {128})}));
    TBitmap b = Canvas(2, 1, clWhite);
    try {
        b.Canvas().Draw(0, 0, *png);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), msg::png::NoSuchPaletteEntry);
    }
}

// A grey tRNS holds one 16-bit sample value, not a list of alphas. Sample 7 equals it and
// vanishes; sample 8, one level away, must stay fully opaque.
TEST(PNGDrawing, GrayWithTransparencyIsKeyedNeverBlended) {
    auto png = Load(Simple(2, 1, 8, 0, {0, 7, 8}, {Chunk("tRNS", BE16({7}))}));
    EXPECT_EQ(png->TransparencyKind(), tkColorKey);
    TBitmap b = Canvas(2, 1, kRed);
    b.Canvas().Draw(0, 0, *png);
    EXPECT_EQ(b.PixelColor(0, 0), kRed);
    EXPECT_EQ(b.PixelColor(1, 0), RGBColor(8, 8, 8));
}

// The key sample becomes the colour it shows as, at every depth.
struct TKeyCase {
    const char* desc;
    std::vector<uint8_t> file;
    // The colour as displayed, after scaling or dropping low bytes, not the raw sample stored in
    // tRNS.
    TColor key;
};

TEST(PNGDrawing, KeyColourFollowsThePixelMapping) {
    // In each file the first pixel has the key sample and the second does not. Two-bit grey is
    // scaled by 255 / 3 = 85, so key sample 1 becomes level 85; 16-bit samples keep their high
    // byte, so 0x80FF becomes 0x80.
    const TKeyCase cases[] = {
        {"gray depth 2", Simple(2, 1, 2, 0, {0, 0b01100000}, {Chunk("tRNS", BE16({1}))}), RGBColor(85, 85, 85)},
        {"gray depth 16 takes the high byte", Simple(2, 1, 16, 0, {0, 0x80, 0xFF, 0x10, 0x00}, {Chunk("tRNS", BE16({0x80FF}))}),
         RGBColor(0x80, 0x80, 0x80)},
        {"rgb depth 16 takes the high bytes",
         Simple(2, 1, 16, 2, {0, 0x11, 0xAA, 0x22, 0xBB, 0x33, 0xCC, 0, 0, 0, 0, 0, 0}, {Chunk("tRNS", BE16({0x11AA, 0x22BB, 0x33CC}))}),
         RGBColor(0x11, 0x22, 0x33)},
        {"rgb depth 8", Simple(2, 1, 8, 2, {0, 1, 2, 3, 4, 5, 6}, {Chunk("tRNS", BE16({1, 2, 3}))}), RGBColor(1, 2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desc);
        auto png = Load(c.file);
        EXPECT_EQ(png->KeyColor(), c.key);
        TBitmap b = Canvas(2, 1, kRed);
        b.Canvas().Draw(0, 0, *png);
        EXPECT_EQ(b.PixelColor(0, 0), kRed);   // the key pixel lets the canvas through
        EXPECT_NE(b.PixelColor(1, 0), kRed);
    }
}

// A picture that was never loaded draws nothing and raises nothing, by either drawing route.
// Asking for its transparency or key colour, or converting it, needs a header and throws
// EPNGHeaderNotPresent.
TEST(PNGDrawing, EmptyPicture) {
    TPNGObject png;
    TBitmap b = Canvas(2, 2, kRed);
    EXPECT_NO_THROW(b.Canvas().Draw(0, 0, png));
    EXPECT_NO_THROW(png.Draw(b.Canvas(), {0, 0, 2, 2}));
    EXPECT_EQ(b.PixelColor(0, 0), kRed);
    try {
        (void)png.Transparent();
        FAIL() << "no error";
    } catch (const EPNGHeaderNotPresent& e) {
        EXPECT_STREQ(e.what(), msg::png::HeaderNotPresent);
    }
    EXPECT_THROW(png.KeyColor(), EPNGHeaderNotPresent);
    TBitmap dest;
    EXPECT_THROW(dest.Assign(png), EPNGHeaderNotPresent);
}

// ---- conversion to a raster picture ---------------------------------------

TEST(PNGConversion, PixelFormats) {
    // Two-bit grey goes up to pf4bit, and a palette picture that has to be blended goes to 24
    // bits, as its mixed colours need not be in the palette.
    struct {
        const char* desc;
        std::vector<uint8_t> file;
        TPixelFormat pf;
    } cases[] = {
        {"gray 16", Simple(1, 1, 16, 0, {0, 0x40, 0}), pf24bit},
        {"gray 1", Simple(1, 1, 1, 0, {0, 0x80}), pf1bit},
        {"gray 2", Simple(1, 1, 2, 0, {0, 0x80}), pf4bit},
        {"palette 8", Palette4({}), pf8bit},
        {"palette blended", Palette4({0, 0}), pf24bit},
        {"rgb alpha", BlackAlphaRow(), pf24bit},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.desc);
        auto png = Load(c.file);
        TBitmap b;
        b.Assign(*png);
        EXPECT_EQ(b.PixelFormat(), c.pf);
        // The bitmap must look like the picture over white, so alpha is already flattened against
        // white during the assignment.
        EXPECT_EQ(testing_support::Compare(testing_support::ToRgb(b), RenderOnWhite(*png)).over, 0u);
    }
}

TEST(PNGConversion, KeyColourBecomesTheBitmapsTransparentColour) {
    auto png = Load(Palette4({255, 0}));
    TBitmap b;
    png->AssignTo(b);
    EXPECT_TRUE(b.Transparent());
    EXPECT_EQ(b.TransparentColor(), RGBColor(0, 255, 0));
    EXPECT_EQ(b.PixelColor(0, 0), RGBColor(255, 0, 0));
    EXPECT_EQ(b.PixelColor(1, 0), clWhite);  // left as the fresh bitmap was
    // Drawing the converted bitmap checks that it still works as a picture with its transparent
    // colour set.
    TBitmap c = Canvas(4, 1, kRed);
    c.Canvas().Draw(0, 0, b);
    EXPECT_EQ(c.PixelColor(2, 0), RGBColor(0, 0, 255));
}

// ---- copies -----------------------------------------------------------------

TEST(PNGCopy, KeepsEveryChunkInOrderAndIsIndependent) {
    // The gAMA bytes 00 01 86 A0 are 100000, a gamma that changes the samples on loading. A copy
    // that applied it again would brighten them twice, hence the identity table expected below.
    auto png = Load(Simple(2, 1, 8, 6, {0, 10, 20, 30, 128, 40, 50, 60, 255},
                           {Chunk("gAMA", BE16({1, 0x86A0})), Chunk("prVt", {1, 2, 3}), Chunk("tEXt", {'k', 0, 'v'})}));
    TPNGObject copy;
    copy.Assign(*png);
    ASSERT_EQ(copy.Chunks().size(), png->Chunks().size());
    for (size_t i = 0; i < copy.Chunks().size(); ++i) {
        EXPECT_EQ(copy.Chunks()[i]->Type(), png->Chunks()[i]->Type());
        EXPECT_EQ(copy.Chunks()[i]->Data(), png->Chunks()[i]->Data());
    }
    EXPECT_EQ(testing_support::Compare(RenderOnWhite(copy), RenderOnWhite(*png)).over, 0u);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(copy.GammaTable()[i], i);  // the pixels already carry it
    auto clone = png->Clone();
    // Destroying the source before using the clone exposes a clone that still points into it.
    png.reset();
    EXPECT_EQ(clone->Width(), 2);
    EXPECT_EQ(testing_support::Compare(RenderOnWhite(*clone), RenderOnWhite(copy)).over, 0u);
}

// Chunks are copied only between matching kinds; a header asked to take over a gamma chunk must
// refuse.
TEST(PNGCopy, IncompatibleChunksRefuse) {
    TPNGObject a;
    auto h = CreateChunk(a, "IHDR");
    auto g = CreateChunk(a, "gAMA");
    try {
        h->CopyFrom(*g);
        FAIL() << "no error";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), msg::png::IncompatibleChunks);
    }
}

// ---- built from a raster picture -------------------------------------------

TEST(PNGFromBitmap, PalettePictureWithTransparentColour) {
    TBitmap b;
    b.SetPixelFormat(pf8bit);
    b.SetPalette({{1, 2, 3}, {200, 100, 50}, {9, 9, 9}});
    b.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) b.ScanLine(y)[static_cast<size_t>(x)] = static_cast<uint8_t>(x);
    // Entry 1 has this colour, so it gets alpha 0 in tRNS. The list stops there, as {255, 0},
    // because the missing third byte means opaque.
    b.SetTransparentColor(RGBColor(200, 100, 50));
    b.SetTransparent(true);
    TPNGObject png;
    png.Assign(b);
    std::vector<std::string> types;
    for (auto& c : png.Chunks()) types.push_back(c->Type());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(png.Chunks()[2]->Data(), (std::vector<uint8_t>{255, 0}));
    EXPECT_EQ(png.TransparencyKind(), tkColorKey);
    TBitmap c = Canvas(3, 2, kRed);
    c.Canvas().Draw(0, 0, png);
    EXPECT_EQ(c.PixelColor(0, 1), RGBColor(1, 2, 3));
    EXPECT_EQ(c.PixelColor(1, 1), kRed);
    EXPECT_EQ(c.PixelColor(2, 1), RGBColor(9, 9, 9));
}

TEST(PNGFromBitmap, RgbPictureKeepsItsPixels) {
    TBitmap b(2, 1, pf24bit);
    b.SetPixelColor(0, 0, RGBColor(10, 20, 30));
    b.SetTransparentColor(RGBColor(10, 20, 30));
    b.SetTransparent(true);
    TPNGObject png;
    png.Assign(b);
    // Type 2 is plain RGB: the transparent colour travels as a key, so no alpha channel is needed.
    // Pixel 1 was not set and keeps the white of a fresh bitmap.
    EXPECT_EQ(png.Header()->ColorType, 2);
    EXPECT_EQ(png.KeyColor(), RGBColor(10, 20, 30));
    TBitmap c = Canvas(2, 1, kRed);
    c.Canvas().Draw(0, 0, png);
    EXPECT_EQ(c.PixelColor(0, 0), kRed);
    EXPECT_EQ(c.PixelColor(1, 0), clWhite);
}

// ---- icon entries ---------------------------------------------------------------

TEST(PNGIcon, DecodesToThirtyTwoBitsWithAlpha) {
    auto bytes = BlackAlphaRow();
    TSpanStream s(bytes);
    auto b = DecodePngToBitmap(s, TDecodeBudget::Default());
    ASSERT_EQ(b->PixelFormat(), pf32bit);
    EXPECT_EQ(b->ScanLine(0)[3], 0);
    EXPECT_EQ(b->ScanLine(0)[7], 128);
    EXPECT_EQ(b->ScanLine(0)[11], 255);
}
