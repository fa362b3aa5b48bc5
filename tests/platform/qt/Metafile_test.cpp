#include "platform/qt/Metafile.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/kinds/MetafileParser.h"
#include "platform/qt/MetafilePlayer.h"
#include "platform/core/Stream.h"
#include "support/AllocationTracker.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, int64_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
}

// An EMF of a 100 x 50 pixel reference device, one pixel = 0.25 mm, whose
// frame covers the whole device: the picture is then 94 x 47 pixels at 96 ppi.
class EmfWriter {
public:
    void Record(uint32_t type, std::initializer_list<int64_t> words) {
        Put32(recs_, type);
        Put32(recs_, 8 + 4 * static_cast<int64_t>(words.size()));
        for (int64_t w : words) Put32(recs_, w);
        ++count_;
    }
    void Raw(const Bytes& r) {
        recs_.insert(recs_.end(), r.begin(), r.end());
        ++count_;
    }
    Bytes Finish(bool eof = true) {
        if (eof) Record(14, {0, 0, 0});
        Bytes b;
        Put32(b, 1);
        Put32(b, 108);
        for (int v : {0, 0, 99, 49}) Put32(b, v);          // bounds
        for (int v : {0, 0, 2500, 1250}) Put32(b, v);      // frame, 0.01 mm
        Put32(b, 0x464D4520);
        Put32(b, 0x10000);
        Put32(b, static_cast<int64_t>(108 + recs_.size()));
        Put32(b, count_ + 1);
        Put16(b, 8);  // handles
        Put16(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 100);  // device pixels
        Put32(b, 50);
        Put32(b, 25);  // device millimetres
        Put32(b, 12);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 25000);  // micrometres
        Put32(b, 12500);
        b.insert(b.end(), recs_.begin(), recs_.end());
        return b;
    }

private:
    Bytes recs_;
    int64_t count_ = 0;
};

// A placeable WMF whose bounds are 0,0 - 200,100 at 200 units per inch:
// 96 x 48 pixels.
class WmfWriter {
public:
    void Record(uint16_t fn, std::initializer_list<int> words) { Record(fn, std::vector<int>(words)); }
    void Record(uint16_t fn, const std::vector<int>& words) {
        Put32(recs_, 3 + static_cast<int64_t>(words.size()));
        Put16(recs_, fn);
        for (int w : words) Put16(recs_, w);
    }
    Bytes Finish(bool placeable = true, int right = 200, int bottom = 100, int inch = 200) {
        Record(0, {});
        Bytes b;
        if (placeable) {
            Put32(b, 0x9AC6CDD7);
            Put16(b, 0);
            for (int v : {0, 0, right, bottom}) Put16(b, v);
            Put16(b, inch);
            Put32(b, 0);
            Put16(b, 0);
        }
        Put16(b, 1);
        Put16(b, 9);
        Put16(b, 0x300);
        Put32(b, static_cast<int64_t>(9 + recs_.size() / 2));
        Put16(b, 4);
        Put32(b, 8);
        Put16(b, 0);
        b.insert(b.end(), recs_.begin(), recs_.end());
        return b;
    }

private:
    Bytes recs_;
};

void Load(TMetafile& m, const Bytes& b) {
    TMemoryStream s(b);
    m.LoadFromStream(s);
}

TBitmap Render(const TMetafile& m, TPixelFormat pf = pf24bit, int w = -1, int h = -1) {
    TBitmap b(w < 0 ? m.Width() : w, h < 0 ? m.Height() : h, pf);
    b.Canvas().StretchDraw({0, 0, b.Width(), b.Height()}, m);
    return b;
}

constexpr TColor kRed = RGBColor(255, 0, 0), kBlue = RGBColor(0, 0, 255);

// EMF records used below.
enum { kPolygon = 3, kSetMapMode = 17, kSelectObject = 37, kCreateBrush = 39, kRectangle = 43, kEllipse = 42,
       kSetWindowExt = 9, kSetViewportExt = 11, kIntersectClip = 30, kSaveDC = 33, kRestoreDC = 34,
       kBeginPath = 59, kEndPath = 60, kFillPath = 62, kMoveTo = 27, kLineTo = 54, kSetWorld = 35 };
constexpr int64_t kNullPen = 0x80000008;

Bytes RedRectEmf(std::initializer_list<int64_t> rect) {
    EmfWriter w;
    w.Record(kCreateBrush, {1, 0, kRed, 0});
    w.Record(kSelectObject, {1});
    w.Record(kSelectObject, {kNullPen});
    std::vector<int64_t> r(rect);
    w.Record(kRectangle, {r[0], r[1], r[2], r[3]});
    return w.Finish();
}

TEST(Metafile, EmfSizeFromFrameAndDrawingInDeviceUnits) {
    TMetafile m;
    Load(m, RedRectEmf({10, 10, 50, 40}));
    EXPECT_TRUE(m.Enhanced());
    EXPECT_EQ(m.Width(), 94);   // 25 mm at 96 ppi
    EXPECT_EQ(m.Height(), 47);
    TBitmap b = Render(m, pf24bit, 100, 50);  // one output pixel per device pixel
    EXPECT_EQ(b.PixelColor(30, 25), kRed);
    EXPECT_EQ(b.PixelColor(5, 5), clWhite);   // the background stays as it was
    EXPECT_EQ(b.PixelColor(55, 25), clWhite);
}

TEST(Metafile, MappingModesPlaceTheSameDrawingAlike) {
    // The same rectangle (10,10)-(50,40) in device pixels, given in several modes.
    struct Case {
        const char* desc;
        std::vector<std::vector<int64_t>> pre;
        std::vector<int64_t> rect;
    };
    const std::vector<Case> cases = {
        {"text", {}, {10, 10, 50, 40}},
        // 0.1 mm units, y up: a device pixel is 2.5 units.
        {"lometric", {{kSetMapMode, 2}}, {25, -25, 125, -100}},
        {"himetric", {{kSetMapMode, 3}}, {250, -250, 1250, -1000}},
        {"anisotropic", {{kSetMapMode, 8}, {kSetWindowExt, 200, 100}, {kSetViewportExt, 100, 50}},
         {20, 20, 100, 80}},
        {"isotropic", {{kSetMapMode, 7}, {kSetWindowExt, 200, 200}, {kSetViewportExt, 100, 50}},
         {40, 40, 200, 160}},  // the smaller scale (1/4) wins
    };
    for (const Case& c : cases) {
        EmfWriter w;
        for (const auto& p : c.pre) {
            if (p.size() == 2) w.Record(static_cast<uint32_t>(p[0]), {p[1]});
            else w.Record(static_cast<uint32_t>(p[0]), {p[1], p[2]});
        }
        w.Record(kCreateBrush, {1, 0, kRed, 0});
        w.Record(kSelectObject, {1});
        w.Record(kSelectObject, {kNullPen});
        w.Record(kRectangle, {c.rect[0], c.rect[1], c.rect[2], c.rect[3]});
        TMetafile m;
        Load(m, w.Finish());
        TBitmap b = Render(m, pf32bit, 100, 50);
        EXPECT_EQ(b.PixelColor(12, 12), kRed) << c.desc;
        EXPECT_EQ(b.PixelColor(47, 37), kRed) << c.desc;
        EXPECT_EQ(b.PixelColor(8, 8), clWhite) << c.desc;
        EXPECT_EQ(b.PixelColor(53, 43), clWhite) << c.desc;
    }
}

TEST(Metafile, ClipSaveRestorePathAndWorldTransform) {
    EmfWriter w;
    w.Record(kCreateBrush, {1, 0, kBlue, 0});
    w.Record(kSelectObject, {1});
    w.Record(kSelectObject, {kNullPen});
    w.Record(kSaveDC, {});
    w.Record(kIntersectClip, {0, 0, 20, 50});
    w.Record(kRectangle, {0, 0, 100, 10});  // only x < 20 shows
    w.Record(kRestoreDC, {-1});
    w.Record(kRectangle, {0, 20, 100, 30});  // clip gone again
    // A path filled as a triangle, then a world transform moving a square.
    w.Record(kBeginPath, {});
    w.Record(kMoveTo, {60, 35});
    w.Record(kLineTo, {90, 35});
    w.Record(kLineTo, {90, 49});
    w.Record(kEndPath, {});
    w.Record(kFillPath, {0, 0, 0, 0});
    EmfWriter tmp;
    (void)tmp;
    Bytes world;
    Put32(world, kSetWorld);
    Put32(world, 32);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 30.0f, 0.0f}) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(world, u);
    }
    w.Raw(world);
    w.Record(kRectangle, {0, 36, 10, 46});  // drawn at x 30..40
    TMetafile m;
    Load(m, w.Finish());
    TBitmap b = Render(m, pf32bit, 100, 50);
    EXPECT_EQ(b.PixelColor(10, 5), kBlue);
    EXPECT_EQ(b.PixelColor(40, 5), clWhite);
    EXPECT_EQ(b.PixelColor(60, 25), kBlue);
    EXPECT_EQ(b.PixelColor(88, 40), kBlue);
    EXPECT_EQ(b.PixelColor(62, 47), clWhite);
    EXPECT_EQ(b.PixelColor(35, 41), kBlue);
    EXPECT_EQ(b.PixelColor(5, 41), clWhite);
}

TEST(Metafile, PlaceableWmfMapsItsWindowOntoThePicture) {
    WmfWriter w;
    w.Record(0x020B, {0, 0});        // SETWINDOWORG y, x
    w.Record(0x020C, {100, 200});    // SETWINDOWEXT y, x
    w.Record(0x02FC, {0, 0xFF, 0, 0});   // CREATEBRUSHINDIRECT solid red
    w.Record(0x012D, {0});
    w.Record(0x02FA, {5, 0, 0, 0, 0});  // CREATEPENINDIRECT null
    w.Record(0x012D, {1});
    w.Record(0x041B, {50, 100, 0, 0});  // RECTANGLE bottom, right, top, left
    w.Record(0x0324, {3, 150, 60, 190, 60, 170, 95});  // POLYGON
    TMetafile m;
    Load(m, w.Finish());
    EXPECT_FALSE(m.Enhanced());
    EXPECT_EQ(m.Width(), 96);
    EXPECT_EQ(m.Height(), 48);
    TBitmap b = Render(m, pf24bit, 200, 100);
    EXPECT_EQ(b.PixelColor(50, 25), kRed);
    EXPECT_EQ(b.PixelColor(150, 25), clWhite);
    EXPECT_EQ(b.PixelColor(170, 70), kRed);
    // Drawn on an 8-bit picture and inside a clip rectangle.
    TBitmap p(96, 48, pf8bit);
    p.Canvas().SetClipRect({0, 0, 10, 48});
    p.Canvas().Draw(0, 0, m);
    EXPECT_EQ(p.PixelColor(5, 5), kRed);
    EXPECT_EQ(p.PixelColor(30, 5), clWhite);
}

TEST(Metafile, PlainWmfTakesItsSizeFromItsWindow) {
    WmfWriter w;
    w.Record(0x020C, {300, 600});
    w.Record(0x041B, {150, 300, 0, 0});
    TMetafile m;
    Load(m, w.Finish(false));
    EXPECT_EQ(m.Width(), 600);
    EXPECT_EQ(m.Height(), 300);
}

TEST(Metafile, KeepsTheFileForTheClipboard) {
    Bytes emf = RedRectEmf({0, 0, 10, 10});
    TMetafile m;
    Load(m, emf);
    EXPECT_EQ(Bytes(m.Data().begin(), m.Data().end()), emf);
    TMemoryStream out;
    m.SaveToStream(out);
    EXPECT_EQ(out.Data(), emf);
    std::unique_ptr<TGraphic> copy = m.Clone();
    EXPECT_EQ(copy->Width(), m.Width());
    EXPECT_STREQ(copy->ClassName(), "TMetafile");
    TMetafile other;
    other.Assign(m);
    EXPECT_TRUE(other.Enhanced());
    EXPECT_EQ(other.Data().size(), emf.size());
    // A raster copy is the picture on white at its size.
    TBitmap raster;
    raster.Assign(m);
    EXPECT_EQ(raster.Width(), m.Width());
    EXPECT_EQ(raster.PixelColor(1, 1), kRed);
}

TEST(Metafile, RecordsWhoseCountsDoNotFitAreSkipped) {
    EmfWriter w;
    w.Record(kCreateBrush, {1, 0, kRed, 0});
    w.Record(kSelectObject, {1});
    w.Record(kSelectObject, {kNullPen});
    w.Record(kSelectObject, {7000});                  // no such object
    w.Record(kCreateBrush, {70000, 0, kBlue, 0});     // outside the table
    w.Record(kPolygon, {0, 0, 0, 0, 0x7FFFFFFF, 1, 1});  // far more points than bytes
    w.Record(kPolygon, {0, 0, 0, 0, 3});             // points missing
    w.Record(kRectangle, {10});                       // rectangle cut short
    w.Record(0x7777, {1, 2, 3});                      // unknown record
    w.Record(kBeginPath, {});                         // a clip path whose record lacks its mode
    w.Record(kMoveTo, {0, 0});
    w.Record(kLineTo, {30, 0});
    w.Record(kLineTo, {30, 30});
    w.Record(kEndPath, {});
    w.Record(67, {});
    w.Record(kRectangle, {0, 0, 20, 20});
    TMetafile m;
    Load(m, w.Finish());
    TBitmap b = Render(m, pf24bit, 100, 50);
    EXPECT_EQ(b.PixelColor(10, 10), kRed);
}

TEST(Metafile, DamagedFilesAreRefused) {
    Bytes emf = RedRectEmf({0, 0, 10, 10});
    Bytes badSig = emf;
    badSig[40] = 'X';
    Bytes longRecord = emf;
    longRecord[108 + 4] = 0xF0;  // first record runs past the end
    Bytes tinyRecord = emf;
    tinyRecord[108 + 4] = 4;
    WmfWriter w;
    w.Record(0x041B, {1, 1, 0, 0});
    Bytes wmf = w.Finish();
    Bytes wmfShort = wmf;
    wmfShort[22 + 18] = 2;  // record of two words
    Bytes wmfVersion = wmf;
    wmfVersion[22 + 4] = 7;
    struct Case {
        const char* desc;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!', '!', '!'}},
        {"emf header cut", Bytes(emf.begin(), emf.begin() + 60)},
        {"emf signature", badSig},
        {"emf record past the end", longRecord},
        {"emf record under 8 bytes", tinyRecord},
        {"placeable header only", Bytes(wmf.begin(), wmf.begin() + 22)},
        {"wmf record of two words", wmfShort},
        {"wmf version", wmfVersion},
        {"plain wmf with nothing drawn", [] {
             WmfWriter e;
             e.Record(0x0102, {1});
             return e.Finish(false);
         }()},
    };
    for (const Case& c : cases) {
        TMetafile m;
        try {
            Load(m, c.bytes);
            ADD_FAILURE() << c.desc << ": loaded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_STREQ(e.what(), "MetaFichier incorrect") << c.desc;
        }
    }
}

TEST(Metafile, ExtremeValuesAreDrawnOrSkipped) {
    EmfWriter w;
    const int64_t lo = INT32_MIN, hi = INT32_MAX;
    auto xform = [&](float a, float d) {
        Bytes x;
        Put32(x, kSetWorld);
        Put32(x, 32);
        for (float f : {a, 0.0f, 0.0f, d, 0.0f, 0.0f}) {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            Put32(x, u);
        }
        w.Raw(x);
    };
    w.Record(kCreateBrush, {1, 0, kRed, 0});
    w.Record(kSelectObject, {1});
    w.Record(kRectangle, {lo, lo, hi, hi});
    w.Record(kEllipse, {lo, 0, hi, 10});
    w.Record(44, {lo, lo, hi, hi, lo, lo});          // ROUNDRECT
    w.Record(45, {0, 0, 10, 10, lo, lo, hi, hi});   // ARC
    w.Record(kIntersectClip, {lo, lo, hi, hi});
    w.Record(kSetMapMode, {8});
    w.Record(kSetWindowExt, {1, 1});
    w.Record(kSetViewportExt, {hi, hi});
    w.Record(kRectangle, {0, 0, 3, 3});
    xform(std::numeric_limits<float>::quiet_NaN(), 1.0f);
    xform(0.0f, 0.0f);
    xform(1e30f, 1e30f);
    w.Record(kRectangle, {0, 0, 3, 3});
    w.Record(kSetMapMode, {1});
    w.Record(kSetWorld, {});
    w.Record(kRestoreDC, {lo});
    w.Record(kRestoreDC, {hi});
    TMetafile m;
    Load(m, w.Finish());
    Render(m, pf32bit, 100, 50);
    Render(m, pf8bit, 30, 20);
}

// STRETCHDIBITS of a w x h DIB onto the device rectangle dst.
Bytes StretchDibEmf(int w, int h, int bpp, int compression, const std::vector<uint32_t>& palette, const Bytes& bits,
                    std::initializer_list<int> dst) {
    Bytes bmi;
    for (int64_t v : {40, w, h}) Put32(bmi, v);
    Put16(bmi, 1);
    Put16(bmi, bpp);
    for (int64_t v : {static_cast<int64_t>(compression), static_cast<int64_t>(bits.size()), int64_t{0}, int64_t{0},
                      static_cast<int64_t>(palette.size()), int64_t{0}})
        Put32(bmi, v);
    for (uint32_t c : palette) Put32(bmi, c);  // blue, green, red, 0
    std::vector<int> d(dst);
    Bytes r;
    Put32(r, 81);
    const int64_t offBmi = 80, offBits = 80 + static_cast<int64_t>(bmi.size());
    Put32(r, offBits + static_cast<int64_t>((bits.size() + 3) / 4 * 4));
    for (int v : {0, 0, 0, 0}) Put32(r, v);
    for (int64_t v : {int64_t{d[0]}, int64_t{d[1]}, int64_t{0}, int64_t{0}, int64_t{w}, int64_t{h}, offBmi,
                      static_cast<int64_t>(bmi.size()), offBits, static_cast<int64_t>(bits.size()), int64_t{0},
                      int64_t{0x00CC0020}, int64_t{d[2]}, int64_t{d[3]}})
        Put32(r, v);
    r.insert(r.end(), bmi.begin(), bmi.end());
    r.insert(r.end(), bits.begin(), bits.end());
    r.resize(static_cast<size_t>(offBits) + (bits.size() + 3) / 4 * 4, 0);
    EmfWriter e;
    e.Raw(r);
    return e.Finish();
}

TEST(Metafile, BitmapRecordsDrawTheirDibs) {
    const uint32_t red = 0x00FF0000, blue = 0x000000FF;
    struct Case {
        const char* desc;
        Bytes emf;
    };
    // Bottom row blue, top row red-blue-red-(red, never reached).
    const Bytes rle8 = {4, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 1};
    const Bytes rle4 = {4, 0x11, 0, 0, 0, 3, 0x01, 0x00, 0, 0, 0, 1};
    const Case cases[] = {
        {"8-bit run lengths", StretchDibEmf(4, 2, 8, 1, {red, blue}, rle8, {0, 0, 40, 20})},
        {"4-bit run lengths", StretchDibEmf(4, 2, 4, 2, {red, blue}, rle4, {0, 0, 40, 20})},
    };
    for (const Case& c : cases) {
        TMetafile m;
        Load(m, c.emf);
        TBitmap b = Render(m, pf32bit, 100, 50);
        EXPECT_EQ(b.PixelColor(15, 15), kBlue) << c.desc;
        EXPECT_EQ(b.PixelColor(35, 15), kBlue) << c.desc;
        EXPECT_EQ(b.PixelColor(5, 5), kRed) << c.desc;
        EXPECT_EQ(b.PixelColor(15, 5), kBlue) << c.desc;
        EXPECT_EQ(b.PixelColor(25, 5), kRed) << c.desc;
        EXPECT_EQ(b.PixelColor(60, 5), clWhite) << c.desc;
    }
}

// EXTTEXTOUTW of "HH" at (50, 25) with a 20-unit font, aligned as asked.
Bytes TextEmf(uint32_t align, bool withDx) {
    EmfWriter w;
    Bytes font;
    Put32(font, 82);  // EXTCREATEFONTINDIRECTW
    Put32(font, 12 + 92);
    Put32(font, 1);
    for (int v : {-20, 0, 0, 0, 700}) Put32(font, v);
    for (int i = 0; i < 8; ++i) font.push_back(0);
    for (char16_t c : std::u16string(u"DejaVu Sans")) Put16(font, c);
    font.resize(12 + 92, 0);
    w.Raw(font);
    w.Record(kSelectObject, {1});
    w.Record(22, {align});  // SETTEXTALIGN
    w.Record(18, {1});      // transparent background
    Bytes t;
    Put32(t, 84);
    const int offStr = 76, offDx = 80;
    Put32(t, withDx ? 88 : 80);
    for (int v : {0, 0, 0, 0}) Put32(t, v);  // bounds
    Put32(t, 1);                              // graphics mode
    Put32(t, 0);
    Put32(t, 0);
    for (int v : {50, 25, 2, offStr, 0x100, 0, 0, 0, 0, withDx ? offDx : 0}) Put32(t, v);
    Put16(t, 'H');
    Put16(t, 'H');
    if (withDx) {
        Put32(t, 20);
        Put32(t, 20);
    }
    w.Raw(t);
    return w.Finish();
}

TEST(Metafile, TextIsPlacedByItsAlignment) {
    auto inkColumns = [](const TBitmap& b, int& first, int& last) {
        first = b.Width();
        last = -1;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                if (GreenOf(b.PixelColor(x, y)) < 128) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
    };
    struct Case {
        const char* desc;
        uint32_t align;
        bool dx;
    };
    for (const Case& c : {Case{"left, top", 0, false}, Case{"right, baseline", 2 | 24, false},
                          Case{"centre, bottom, spaced", 6 | 8, true}}) {
        TMetafile m;
        Load(m, TextEmf(c.align, c.dx));
        TBitmap b = Render(m, pf32bit, 100, 50);
        int first, last;
        inkColumns(b, first, last);
        ASSERT_GE(last, 0) << c.desc << ": no text drawn";
        if (c.align == 0) {
            EXPECT_GE(first, 49) << c.desc;
        } else if ((c.align & 6) == 6) {
            EXPECT_LT(first, 50) << c.desc;
            EXPECT_GT(last, 50) << c.desc;
            EXPECT_GE(last - first, 25) << c.desc;  // two 20-unit advances
        } else {
            EXPECT_LE(last, 51) << c.desc;
        }
    }
}

TEST(Metafile, ManyClipRecordsStayCheap) {
    // Hostile files can hold tens of thousands of clip changes; combining
    // them must not grow quadratically.
    EmfWriter w;
    w.Record(kCreateBrush, {1, 0, kRed, 0});
    w.Record(kSelectObject, {1});
    for (int i = 0; i < 20000; ++i) w.Record(29, {i % 97, i % 43, i % 97 + 1, i % 43 + 1});  // EXCLUDECLIPRECT
    Bytes rgn;
    const int n = 50000;
    Put32(rgn, 75);  // EXTSELECTCLIPRGN, mode OR
    Put32(rgn, 16 + 32 + 16 * n);
    Put32(rgn, 32 + 16 * n);
    Put32(rgn, 2);
    for (int v : {32, 1, n, 16 * n, 0, 0, 100, 50}) Put32(rgn, v);
    for (int i = 0; i < n; ++i)
        for (int v : {i % 100, i % 50, i % 100 + 1, i % 50 + 1}) Put32(rgn, v);
    w.Raw(rgn);
    w.Record(kRectangle, {0, 0, 100, 50});
    const Bytes bytes = w.Finish();
    const TParsedMetafile parsed = ParseMetafile(bytes);
    QImage out(100, 50, QImage::Format_RGB32);
    out.fill(Qt::white);
    TPlayReport report;
    {
        QPainter p(&out);
        const QRectF area(0, 0, 100, 50);
        EXPECT_TRUE(PlayMetafile(parsed, bytes, p, area, area, true, uint64_t{1} << 20, false, &report));
    }
    // Played to its end within the work a picture of its output's size may
    // take (the rectangle drawn through the united clip), each clip change
    // charged for the region it walked.
    EXPECT_GT(report.Work, 20000.0);
    EXPECT_LT(report.Work, report.Budget);
    // (50, 25) is one of the excluded pixels the region does not give back;
    // (60, 10) is given back by the region.
    EXPECT_EQ(out.pixel(50, 25), qRgb(255, 255, 255));
    EXPECT_EQ(out.pixel(60, 10), qRgb(255, 0, 0));
}

// Whatever the bytes, loading gives a picture or "MetaFichier incorrect",
// and drawing the picture never fails.
void LoadAndDrawAnything(const Bytes& b) {
    TMetafile m;
    TDecodeBudget small;
    small.maxPixels = 1 << 18;
    m.SetBudget(small);
    try {
        Load(m, b);
    } catch (const EInvalidGraphic&) {
        return;
    } catch (const EPictureTooLarge&) {
        return;
    }
    TBitmap out(64, 48, pf32bit);
    out.Canvas().StretchDraw({0, 0, 64, 48}, m);
}

TEST(Metafile, CutsAndFlippedBytesNeverCrash) {
    WmfWriter ww;
    ww.Record(0x02FC, {0, 0xFF, 0, 0});
    ww.Record(0x012D, {0});
    ww.Record(0x0538, {2, 3, 3, 0, 0, 10, 0, 5, 9, 20, 20, 30, 20, 25, 30});
    ww.Record(0x0817, {0, 0, 10, 10, 50, 50, 0, 0});
    ww.Record(0x0A32, {20, 10, 3, 0, 'a' | ('b' << 8), 'c', 5, 5, 5});
    std::vector<Bytes> seeds = {RedRectEmf({0, 0, 30, 30}), ww.Finish()};
    std::mt19937 rng(11);
    for (const Bytes& s : seeds) {
        for (size_t n = 0; n < s.size(); n += 3) LoadAndDrawAnything(Bytes(s.begin(), s.begin() + static_cast<long>(n)));
        for (int i = 0; i < 400; ++i) {
            Bytes b = s;
            for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
            LoadAndDrawAnything(b);
        }
    }
}

// Real metafiles written by other programs.
std::vector<std::string> SharedFiles() {
    std::vector<std::string> files;
    for (const char* dir : {"wmf-emf-misc/libwmf-examples", "wmf-emf-misc/libuemf"})
        for (const auto& e : std::filesystem::directory_iterator(SharedDataPath(dir))) {
            std::string ext = e.path().extension().string();
            if (ext == ".wmf" || ext == ".emf") files.push_back(e.path().string());
        }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(MetafileShared, EveryFileLoadsAndDraws) {
    if (!SharedDataAvailable("wmf-emf-misc")) GTEST_SKIP() << "../shared/testdata/wmf-emf-misc is absent";
    for (const std::string& f : SharedFiles()) {
        TMetafile m;
        ASSERT_NO_THROW(m.LoadFromFile(f)) << f;
        EXPECT_GT(m.Width(), 0) << f;
        EXPECT_LE(m.Width(), 1200) << f;
        RgbImage img = RenderOnWhite(m);
        // Something other than white was painted, except in the file that
        // draws only with EMF+ records (comments to a GDI player).
        if (f.find("_p_ref") != std::string::npos) continue;
        size_t ink = 0;
        for (uint8_t v : img.rgb) ink += v < 200;
        EXPECT_GT(ink, 100u) << f;
    }
}

TEST(MetafileShared, CutFilesAreRefusedOrDrawn) {
    if (!SharedDataAvailable("wmf-emf-misc")) GTEST_SKIP() << "../shared/testdata/wmf-emf-misc is absent";
    for (const std::string& f : SharedFiles()) {
        Bytes b = ReadFileBytes(f);
        for (size_t cut : {b.size() / 3, b.size() / 2, b.size() - 5}) LoadAndDrawAnything(Bytes(b.begin(), b.begin() + static_cast<long>(cut)));
    }
}

TEST(MetafileShared, MappingModeFilesRenderAlike) {
    if (!SharedDataAvailable("wmf-emf-misc")) GTEST_SKIP() << "../shared/testdata/wmf-emf-misc is absent";
    auto render = [](const std::string& mode) {
        TMetafile m;
        m.LoadFromFile(SharedDataPath("wmf-emf-misc/libuemf/test_mm_" + mode + "_ref.emf"));
        return RenderOnWhite(m);
    };
    RgbImage ref = render("text");
    for (const char* mode : {"lometric", "himetric", "loenglish", "hienglish", "twips", "isotropic", "anisotropic"}) {
        Diff d = Compare(render(mode), ref, 64);
        // Rounding of the units moves an edge by a pixel at most.
        EXPECT_LT(d.over, ref.rgb.size() / 200) << mode << " differs first at " << d.where;
    }
}

}  // namespace

namespace {

// What the window does with a picture: a 32-bit view, the picture centred
// and reduced to fit, keeping its proportions, never enlarged.
TBitmap DrawAsTheViewDoes(const TGraphic& g, int cw = 800, int ch = 600) {
    TBitmap view(cw, ch, pf32bit);
    view.Canvas().FillRect({0, 0, cw, ch}, RGBColor(239, 239, 239));
    int w = g.Width(), h = g.Height();
    if (w > cw || h > ch) {
        const double s = std::min(static_cast<double>(cw) / w, static_cast<double>(ch) / h);
        w = std::max(1, static_cast<int>(w * s));
        h = std::max(1, static_cast<int>(h * s));
    }
    const int x = (cw - w) / 2, y = (ch - h) / 2;
    view.Canvas().StretchDraw({x, y, x + w, y + h}, g);
    return view;
}

// STRETCHBLT of a 2 x 2 24-bit DIB whose source transform is given.
Bytes StretchBltEmf(std::initializer_list<float> xform, std::initializer_list<int> dst) {
    Bytes r;
    Put32(r, 77);
    Put32(r, 108 + 40 + 16);
    for (int v : {0, 0, 99, 49}) Put32(r, v);  // bounds
    for (int v : dst) Put32(r, v);
    Put32(r, 0x00CC0020);  // SRCCOPY
    Put32(r, 0);
    Put32(r, 0);
    for (float f : xform) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(r, u);
    }
    for (int64_t v : {int64_t{0}, int64_t{0}, int64_t{108}, int64_t{40}, int64_t{148}, int64_t{16}, int64_t{2},
                      int64_t{2}})
        Put32(r, v);
    for (int64_t v : {40, 2, 2}) Put32(r, v);
    Put16(r, 1);
    Put16(r, 24);
    for (int i = 0; i < 6; ++i) Put32(r, 0);
    for (int row = 0; row < 2; ++row) {
        for (int px = 0; px < 2; ++px)
            for (uint8_t c : {uint8_t{255}, uint8_t{0}, uint8_t{0}}) r.push_back(c);  // blue
        r.push_back(0);
        r.push_back(0);
    }
    EmfWriter w;
    w.Raw(r);
    return w.Finish();
}

}  // namespace

TEST(Metafile, BlitsUnderTransformsThatAreNotFiniteAreSkipped) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* desc;
        std::vector<float> xform;
        bool drawn;
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, true},
        {"infinite scale", {inf, 0, 0, 1, 0, 0}, false},
        {"NaN shear", {1, nan, 0, 1, 0, 0}, false},
        {"infinite offset", {1, 0, 0, 1, -inf, 0}, false},
        {"absurd scale", {1e30f, 0, 0, 1e30f, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const auto& x = c.xform;
        TMetafile m;
        Load(m, StretchBltEmf({x[0], x[1], x[2], x[3], x[4], x[5]}, {10, 10, 40, 20}));
        for (TPixelFormat pf : {pf32bit, pf24bit}) {
            TBitmap b = Render(m, pf, 100, 50);
            EXPECT_EQ(b.PixelColor(25, 20), c.drawn ? kBlue : clWhite) << c.desc << " pf " << pf;
            EXPECT_EQ(b.PixelColor(60, 40), clWhite) << c.desc << " pf " << pf;
        }
        DrawAsTheViewDoes(m);
    }
}

// Every metafile of the test data, the crashers among them, drawn as the
// window draws it as well as at its own size.
TEST(Metafile, EveryFixtureAndCrasherDrawsInTheWindowsPath) {
    std::vector<std::string> files;
    for (const char* dir : {"wmf", "crashers/metafile"})
        for (const auto& e : std::filesystem::directory_iterator(DataPath(dir))) {
            std::string ext = e.path().extension().string();
            if (ext == ".wmf" || ext == ".emf") files.push_back(e.path().string());
        }
    if (SharedDataAvailable("wmf-emf-misc"))
        for (const std::string& f : SharedFiles()) files.push_back(f);
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 4u);
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        TMetafile m;
        try {
            m.LoadFromFile(f);
        } catch (const EInvalidGraphic&) {
            continue;
        }
        DrawAsTheViewDoes(m);
        DrawAsTheViewDoes(m, 120, 90);
        RenderOnWhite(m);
    }
}

namespace {

// The rows a WMF's text inks: "\xC9jg" (E acute, two descenders) in
// Times New Roman of the given height, top-aligned at y = 20 of a
// 600 x 300 picture of one unit per pixel.
std::pair<int, int> InkRowsOfWmfText(int height) {
    WmfWriter w;
    std::vector<int> font = {height, 0, 0, 0, 400, 0, 0, 0, 0};
    const std::string face = "Times New Roman";
    for (size_t i = 0; i < 32; i += 2)
        font.push_back((i < face.size() ? static_cast<uint8_t>(face[i]) : 0) |
                       ((i + 1 < face.size() ? static_cast<uint8_t>(face[i + 1]) : 0) << 8));
    w.Record(0x02FB, font);
    w.Record(0x012D, {0});
    w.Record(0x0102, {1});  // transparent background
    w.Record(0x0521, {3, 0xC9 | ('j' << 8), 'g', 20, 20});
    TMetafile m;
    Load(m, w.Finish(true, 600, 300, 96));
    TBitmap b = Render(m, pf32bit);
    int top = -1, bottom = -1;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            if (GreenOf(b.PixelColor(x, y)) < 160) {
                if (top < 0) top = y;
                bottom = y;
            }
    return {top, bottom};
}

}  // namespace

TEST(Metafile, WmfFontHeightIsTheCellOrTheEm) {
    // A positive height is the cell: accents to descenders fill it.
    auto [top, bottom] = InkRowsOfWmfText(100);
    ASSERT_GE(top, 0);
    EXPECT_NEAR(bottom - top + 1, 100, 8) << top << ".." << bottom;
    EXPECT_NEAR(top, 20, 2);  // the top of the cell is the top of the accent
    // A negative height is the em, the cell being a little more.
    auto [etop, ebottom] = InkRowsOfWmfText(-100);
    ASSERT_GE(etop, 0);
    EXPECT_NEAR(ebottom - etop + 1, 112, 9);
}

TEST(Metafile, PlainWmfTextPastItsWindowWidensThePicture) {
    auto plain = [](int x, int y, uint16_t align) {
        WmfWriter w;
        w.Record(0x020B, {0, 0});      // window origin
        w.Record(0x020C, {100, 200});  // window 200 x 100
        w.Record(0x02FB, {20, 0, 0, 0, 400, 0, 0, 0, 0});
        w.Record(0x012D, {0});
        w.Record(0x012E, {align});
        w.Record(0x0102, {1});
        w.Record(0x0521, {11, 'H' | ('e' << 8), 'l' | ('l' << 8), 'o' | (' ' << 8), 'w' | ('o' << 8),
                          'r' | ('l' << 8), 'd', y, x});
        TMetafile m;
        Load(m, w.Finish(false));
        return m;
    };
    TMetafile inside = plain(10, 40, 0);
    EXPECT_EQ(inside.Width(), 200);
    EXPECT_EQ(inside.Height(), 100);
    TMetafile past = plain(150, 90, 0);
    EXPECT_GE(past.Width(), 270);
    EXPECT_GE(past.Height(), 110);
    // The end of the text is drawn, in the part the window left out.
    TBitmap b = Render(past, pf32bit);
    size_t ink = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 200; x < b.Width(); ++x) ink += GreenOf(b.PixelColor(x, y)) < 128;
    EXPECT_GT(ink, 20u);
    // Right-aligned text reaching left of the window moves its left edge.
    TMetafile left = plain(60, 40, 2);
    EXPECT_GE(left.Width(), 250);
}

namespace {

// A placeable WMF of the given size at 96 units per inch holding one
// STRETCHDIB of a 24-bit or run-length bitmap that claims w x h but
// carries only the given bits, stretched over the whole picture.
Bytes StretchDibWmf(int size, int w, int h, int compression, const Bytes& bits) {
    Bytes bmi;
    for (int64_t v : {40, w, h}) Put32(bmi, v);
    Put16(bmi, 1);
    Put16(bmi, compression == 1 ? 8 : 24);
    for (int64_t v : {int64_t{compression}, static_cast<int64_t>(bits.size()), int64_t{0}, int64_t{0},
                      int64_t{compression == 1 ? 2 : 0}, int64_t{0}})
        Put32(bmi, v);
    if (compression == 1)
        for (uint32_t c : {0x000000FFu, 0x00FF0000u}) Put32(bmi, c);
    bmi.insert(bmi.end(), bits.begin(), bits.end());
    if (bmi.size() % 2) bmi.push_back(0);
    std::vector<int> words = {0x0020, 0x00CC, 0, h, w, 0, 0, size, size, 0, 0};
    for (size_t i = 0; i < bmi.size(); i += 2) words.push_back(bmi[i] | (bmi[i + 1] << 8));
    WmfWriter wr;
    wr.Record(0x0F43, words);
    return wr.Finish(true, size, size, 96);
}

}  // namespace

TEST(Metafile, BitmapsGetOnlyTheRowsTheirDataHolds) {
    struct Case {
        const char* desc;
        Bytes wmf;
        TColor top, bottom;  // of the picture, once drawn
    };
    // Rows are stored from the bottom: two rows of blue, then the data ends.
    Bytes twoRows;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x)
            for (uint8_t c : {uint8_t{255}, uint8_t{0}, uint8_t{0}}) twoRows.push_back(c);
    const Case cases[] = {
        {"24-bit, half its rows", StretchDibWmf(40, 4, 4, 0, twoRows), clWhite, kBlue},
        {"24-bit of 65536 x 4096, 16 bytes", StretchDibWmf(40, 65536, 4096, 0, Bytes(16, 0)), clWhite, clWhite},
        {"run lengths of 65536 x 4096, 6 bytes", StretchDibWmf(40, 65536, 4096, 1, {0, 0, 0, 0, 0, 1}), kRed, kRed},
    };
    for (const Case& c : cases) {
        AllocationTracker track;
        TMetafile m;
        Load(m, c.wmf);
        TBitmap b = Render(m, pf32bit);
        if (AllocationTracker::Enabled())
            EXPECT_LT(track.LargestAllocation(), uint64_t{64} << 20) << c.desc;
        // The run-length one is refused: its data cannot describe the size it claims.
        if (c.top == kRed) {
            EXPECT_EQ(b.PixelColor(20, 20), clWhite) << c.desc;
            continue;
        }
        EXPECT_EQ(b.PixelColor(20, 5), c.top) << c.desc;
        EXPECT_EQ(b.PixelColor(20, 35), c.bottom) << c.desc;
    }
}

namespace {

// count copies of a drawing record, then a blue rectangle in the middle of
// the picture: whether the blue is there tells whether playing got to the end.
bool MarkerDrawnAfter(TMetafile& m, int cw, int ch) {
    TBitmap b = DrawAsTheViewDoes(m, cw, ch);
    return b.PixelColor(cw / 2, ch / 2) == kBlue;
}

void AddBlueMarkerEmf(EmfWriter& w) {
    w.Record(kCreateBrush, {2, 0, kBlue, 0});
    w.Record(kSelectObject, {2});
    w.Record(kRectangle, {40, 20, 60, 30});
}

Bytes ManyEmf(int count, const std::function<void(EmfWriter&)>& one) {
    EmfWriter w;
    w.Record(kCreateBrush, {1, 0, kRed, 0});
    w.Record(kSelectObject, {1});
    w.Record(kSelectObject, {kNullPen});
    for (int i = 0; i < count; ++i) one(w);
    AddBlueMarkerEmf(w);
    return w.Finish();
}

void FullRect(EmfWriter& w) { w.Record(kRectangle, {0, 0, 100, 50}); }

void FullGradient(EmfWriter& w) {
    Bytes g;
    Put32(g, 118);
    Put32(g, 36 + 32 + 8);
    for (int v : {0, 0, 100, 50, 2, 1, 0}) Put32(g, v);  // bounds, 2 vertices, 1 rectangle, horizontal
    for (int v : {0, 0}) Put32(g, v);
    for (int c : {0xFF00, 0, 0, 0}) Put16(g, c);
    for (int v : {100, 50}) Put32(g, v);
    for (int c : {0, 0, 0xFF00, 0}) Put16(g, c);
    Put32(g, 0);
    Put32(g, 1);
    w.Raw(g);
}

}  // namespace

// Files of a few megabytes that ask for hours of drawing: the player stops
// once its work budget, proportional to the output's area, is spent.
TEST(Metafile, DrawingWorkIsBoundedByTheOutputsArea) {
    struct Case {
        const char* desc;
        Bytes file;
        bool finished, finishedSmall;  // in a view of 800 x 600 and of 120 x 90
    };
    // A zigzag of n points over the whole picture, each edge crossing every scan line.
    auto zigzag = [](int n) {
        return ManyEmf(1, [n](EmfWriter& w) {
            Bytes p;
            Put32(p, kPolygon);
            Put32(p, 8 + 20 + 8 * int64_t{n});
            for (int64_t v : {0, 0, 100, 50, n}) Put32(p, v);
            for (int i = 0; i < n; ++i) {
                Put32(p, int64_t{i} * 100 / n);
                Put32(p, i % 2 ? 50 : 0);
            }
            w.Raw(p);
        });
    };
    WmfWriter wmf;
    wmf.Record(0x02FC, {0, 0xFF, 0, 0});
    wmf.Record(0x012D, {0});
    for (int i = 0; i < 200000; ++i) wmf.Record(0x041B, {16384, 16384, 0, 0});
    wmf.Record(0x02FC, {0, 0, 0xFF, 0});
    wmf.Record(0x012D, {1});
    wmf.Record(0x041B, {8292, 8292, 8092, 8092});
    const Case cases[] = {
        {"a few full-size rectangles", ManyEmf(20, FullRect), true, true},
        {"200,000 full-size rectangles", ManyEmf(200000, FullRect), false, false},
        {"100,000 full-size gradients", ManyEmf(100000, FullGradient), false, false},
        {"one polygon of 1,000 points", zigzag(1000), true, true},
        {"one polygon of 500,000 points", zigzag(500000), false, false},
        {"WMF of 200,000 rectangles on 16384 x 16384", wmf.Finish(true, 16384, 16384, 96), false, false},
    };
    for (const Case& c : cases) {
        TMetafile m;
        Load(m, c.file);
        EXPECT_EQ(MarkerDrawnAfter(m, 800, 600), c.finished) << c.desc;
        EXPECT_EQ(MarkerDrawnAfter(m, 120, 90), c.finishedSmall) << c.desc;
    }
}
