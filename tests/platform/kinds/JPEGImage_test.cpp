#include "platform/kinds/JPEGImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <jerror.h>
#include <jpeglib.h>

#include "platform/graphics/BandedDrawing.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace {

using testing_support::Compare;
using testing_support::RenderOnWhite;
using testing_support::ToRgb;
using testing_support::Diff;

// A smooth picture (JPEG keeps it within a few levels).
TBitmap Gradient(int w, int h, TPixelFormat pf = pf24bit) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 255 / std::max(w - 1, 1)),
                                           static_cast<uint8_t>(y * 255 / std::max(h - 1, 1)), 128));
    if (pf != pf24bit) b.SetPixelFormat(pf);
    return b;
}

std::vector<uint8_t> Encode(const TBitmap& b, int quality = 90, bool gray = false, bool progressive = false) {
    TJPEGImage j;
    j.SetCompressionQuality(quality);
    j.SetGrayscale(gray);
    j.SetProgressiveEncoding(progressive);
    j.Assign(b);
    TMemoryStream m;
    j.SaveToStream(m);
    return m.Data();
}

TJPEGImage Load(const std::vector<uint8_t>& bytes, const TDecodeBudget* budget = nullptr) {
    TJPEGImage j;
    if (budget) j.SetBudget(*budget);
    TMemoryStream m(bytes);
    j.LoadFromStream(m);
    return j;
}

int ErrorCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EJPEG& e) {
        // The number, then a text for it.
        const std::string prefix = "Erreur JPEG #" + std::to_string(e.Code()) + " : ";
        EXPECT_EQ(e.Message().rfind(prefix, 0), 0u) << e.Message();
        EXPECT_GT(e.Message().size(), prefix.size() + 5) << e.Message();
        return e.Code();
    }
    return -1;
}

TEST(JPEGImage, CompressesAssignedBitmapAndDecodesItBack) {
    TBitmap src = Gradient(67, 45);
    auto bytes = Encode(src);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    TJPEGImage j = Load(bytes);
    EXPECT_EQ(j.Width(), 67);
    EXPECT_EQ(j.Height(), 45);
    EXPECT_EQ(j.Components(), 3);
    Diff d = Compare(RenderOnWhite(j), ToRgb(src), 12);
    EXPECT_EQ(d.over, 0u) << d.where;
}

TEST(JPEGImage, KeepsReadBytesUnchangedIncludingTrailingData) {
    auto bytes = Encode(Gradient(20, 10));
    bytes.insert(bytes.end(), {'t', 'a', 'i', 'l'});
    TJPEGImage j = Load(bytes);
    j.SetCompressionQuality(10);  // a setting change does not re-encode read data
    TMemoryStream out;
    j.SaveToStream(out);
    EXPECT_EQ(out.Data(), bytes);
    // A copy and a second save give the same bytes.
    TJPEGImage c(j);
    TMemoryStream out2;
    c.SaveToStream(out2);
    EXPECT_EQ(out2.Data(), bytes);
}

TEST(JPEGImage, EncodingSettingsShowInTheData) {
    TBitmap src = Gradient(32, 24);
    TJPEGImage gray = Load(Encode(src, 90, true));
    EXPECT_EQ(gray.Components(), 1);
    auto prog = Encode(src, 90, false, true);
    auto base = Encode(src, 90, false, false);
    auto hasMarker = [](const std::vector<uint8_t>& d, uint8_t m) {
        for (size_t i = 0; i + 1 < d.size(); ++i)
            if (d[i] == 0xFF && d[i + 1] == m) return true;
        return false;
    };
    EXPECT_TRUE(hasMarker(prog, 0xC2));
    EXPECT_FALSE(hasMarker(base, 0xC2));
    EXPECT_TRUE(hasMarker(base, 0xC0));
    EXPECT_LT(Encode(src, 5).size(), Encode(src, 100).size());
    // Indexed input is converted to 24 bits first.
    TJPEGImage fromIndexed = Load(Encode(Gradient(32, 24, pf8bit)));
    EXPECT_EQ(fromIndexed.Width(), 32);
}

TEST(JPEGImage, QualityChangeRecompressesOwnBitmap) {
    TJPEGImage j;
    j.Assign(Gradient(40, 40));
    size_t high = j.Data().size();
    j.SetCompressionQuality(5);
    EXPECT_LT(j.Data().size(), high);
    EXPECT_EQ(j.CompressionQuality(), 5);
    j.SetCompressionQuality(500);
    EXPECT_EQ(j.CompressionQuality(), 100);
}

TEST(JPEGImage, EmptyPictureWritesNothing) {
    TJPEGImage j;
    EXPECT_TRUE(j.Empty());
    TMemoryStream m;
    j.SaveToStream(m);
    EXPECT_EQ(m.Size(), 0);
    EXPECT_EQ(j.Width(), 0);
}

struct BadCase {
    const char* name;
    std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
    int code;
    bool atLoad;  // the header read already fails
};

// The file without its marker segments of one kind before the first scan.
std::vector<uint8_t> WithoutMarkers(const std::vector<uint8_t>& d, uint8_t marker) {
    std::vector<uint8_t> out(d.begin(), d.begin() + 2);
    size_t i = 2;
    while (i + 4 <= d.size() && d[i] == 0xFF && d[i + 1] != 0xDA) {
        const size_t n = 2 + static_cast<size_t>((d[i + 2] << 8) | d[i + 3]);
        if (d[i + 1] != marker) out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i + n));
        i += n;
    }
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.end());
    return out;
}

// A file without the tables its first scan decodes with is refused when it
// is read (what the picture is, the CLI's info included, says so), with the
// error a decode would give; a sequential file without Huffman tables is
// decoded with the standard ones, as libjpeg does.
TEST(JPEGImage, TablesTheFirstScanNeedsAreLookedForWhenTheFileIsRead) {
    const auto baseline = Encode(Gradient(64, 48));
    const auto progressive = Encode(Gradient(64, 48), 90, false, true);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int code;  // -1: read and drawn
    };
    const Case cases[] = {
        {"no quantisation table", WithoutMarkers(baseline, 0xDB), JERR_NO_QUANT_TABLE},
        {"progressive, no quantisation table", WithoutMarkers(progressive, 0xDB), JERR_NO_QUANT_TABLE},
        {"progressive, no Huffman table", WithoutMarkers(progressive, 0xC4), JERR_NO_HUFF_TABLE},
        {"sequential, no Huffman table", WithoutMarkers(baseline, 0xC4), -1},
        {"progressive with its tables", progressive, -1},
    };
    for (const auto& c : cases) {
        bool loaded = false;
        int code = ErrorCodeOf([&] {
            TJPEGImage j = Load(c.bytes);
            loaded = true;
            RenderOnWhite(j);
        });
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(loaded, c.code == -1) << c.name << ": refused only when drawn";
    }
}

TEST(JPEGImage, DamagedDataRaisesJpegErrorWithLibraryCode) {
    const auto good = Encode(Gradient(64, 64));
    // The end of the first scan's header: the last byte before its data.
    size_t sosEnd = 0;
    for (size_t i = 2; i + 3 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) {
            sosEnd = i + 2 + static_cast<size_t>((good[i + 2] << 8) | good[i + 3]);
            break;
        }
    ASSERT_NE(sosEnd, 0u);
    const BadCase cases[] = {
        {"not a jpeg", [](std::vector<uint8_t> d) { d[0] = 'B'; return d; }, JERR_NO_SOI, true},
        {"empty", [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; }, JERR_INPUT_EMPTY, true},
        {"header cut", [](std::vector<uint8_t> d) { d.resize(30); return d; }, JWRN_JPEG_EOF, true},
        {"cut inside the scan header", [&](std::vector<uint8_t> d) { d.resize(sosEnd - 3); return d; }, JWRN_JPEG_EOF, true},
        {"no byte of scan data", [&](std::vector<uint8_t> d) { d.resize(sosEnd); return d; }, JWRN_JPEG_EOF, true},
        {"less than a bit per block of its frame", [&](std::vector<uint8_t> d) { d.resize(sosEnd + 4); return d; },
         JWRN_JPEG_EOF, true},
    };
    for (const auto& c : cases) {
        auto bytes = c.damage(good);
        int code = ErrorCodeOf([&] {
            TJPEGImage j = Load(bytes);
            EXPECT_FALSE(c.atLoad) << c.name;
            RenderOnWhite(j);
        });
        EXPECT_EQ(code, c.code) << c.name;
    }
}

// A file cut inside its scan data shows the rows that arrived and grey where
// the data is missing, as libjpeg's own recovery gives them; the raster copy
// (export, clipboard) and a reduced draw (the window) show the same.
TEST(JPEGImage, TruncatedScanShowsWhatArrivedAndGreyForTheRest) {
    for (bool progressive : {false, true}) {
        const TBitmap src = Gradient(256, 256);
        auto good = Encode(src, 90, false, progressive);
        auto bytes = good;
        bytes.resize(bytes.size() * 2 / 3);
        TJPEGImage whole = Load(good);
        TJPEGImage cut;
        ASSERT_NO_THROW(cut = Load(bytes)) << progressive;
        testing_support::RgbImage shown;
        ASSERT_NO_THROW(shown = RenderOnWhite(cut)) << progressive;
        const testing_support::RgbImage full = RenderOnWhite(whole);
        ASSERT_EQ(shown.width, 256);
        ASSERT_EQ(shown.height, 256);
        // Said so, once decoded; the whole file is not.
        EXPECT_TRUE(cut.Truncated()) << progressive;
        EXPECT_FALSE(whole.Truncated()) << progressive;
        EXPECT_EQ(whole.RowsDecoded(), 256);
        if (!progressive) {
            // The rows up to where the data ended: about two thirds of them.
            EXPECT_GT(cut.RowsDecoded(), 256 / 3) << cut.RowsDecoded();
            EXPECT_LT(cut.RowsDecoded(), 256) << cut.RowsDecoded();
            int firstGrey = 256;
            for (int y = 255; y >= 0 && std::abs(shown.at(100, y, 0) - 128) <= 2; --y) firstGrey = y;
            // Counted whole rows only: at most two rows of blocks short of the grey.
            EXPECT_LE(cut.RowsDecoded(), firstGrey);
            EXPECT_GE(cut.RowsDecoded(), firstGrey - 32);
        }
        if (!progressive) {
            // Sequential: the top rows are those of the whole file, the last
            // rows mid grey.
            for (int x = 0; x < 256; x += 17) {
                for (int c = 0; c < 3; ++c) EXPECT_EQ(shown.at(x, 3, c), full.at(x, 3, c)) << x;
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown.at(x, 254, c), 128, 2) << x;
            }
        } else {
            // Progressive: the whole picture at the detail the scans that
            // arrived give, close to the whole file's.
            EXPECT_LE(Compare(shown, full, 40).over, 256u * 256u * 3u / 50u);
        }
        // The copy and a drawing at a reduced size show the same picture.
        TBitmap copy;
        copy.Assign(cut);
        EXPECT_EQ(Compare(ToRgb(copy), shown).over, 0u) << progressive;
        TBitmap view(64, 64, pf24bit);
        TJPEGImage fresh = Load(bytes);
        EXPECT_FALSE(fresh.Truncated());  // not known before a decode
        ASSERT_NO_THROW(view.Canvas().StretchDraw({0, 0, 64, 64}, fresh)) << progressive;
        if (!progressive) EXPECT_NEAR(BlueOf(view.PixelColor(10, 63)), 128, 2);
        // A reduced decode tells it too, in rows of the picture.
        EXPECT_TRUE(fresh.Truncated()) << progressive;
        if (!progressive) EXPECT_NEAR(fresh.RowsDecoded(), cut.RowsDecoded(), 32);
    }
}

TEST(JPEGImage, FrameBeyondBudgetIsRefusedAtLoad) {
    auto bytes = Encode(Gradient(16, 16));
    // Patch the frame header to 60000 x 60000.
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = 0xEA, bytes[i + 6] = 0x60, bytes[i + 7] = 0xEA, bytes[i + 8] = 0x60;
            break;
        }
    }
    EXPECT_THROW(Load(bytes), EPictureTooLarge);
    TDecodeBudget small;
    small.maxPixels = 100;
    EXPECT_THROW(Load(Encode(Gradient(16, 16)), &small), EPictureTooLarge);
}

TEST(JPEGImage, ScaleSetsSizeAndDecode) {
    TJPEGImage j = Load(Encode(Gradient(100, 37)));
    const std::pair<TJPEGScale, std::pair<int, int>> cases[] = {
        {jsHalf, {50, 19}}, {jsQuarter, {25, 10}}, {jsEighth, {13, 5}}, {jsFullSize, {100, 37}}};
    for (auto& [s, size] : cases) {
        j.SetScale(s);
        EXPECT_EQ(j.Width(), size.first);
        EXPECT_EQ(j.Height(), size.second);
        EXPECT_EQ(j.Bitmap().Width(), size.first);
    }
}

TEST(JPEGImage, DrawPicksReducedDecodeOnlyWhenSmallEnough) {
    TJPEGImage j = Load(Encode(Gradient(800, 600)));
    EXPECT_EQ(j.DrawScaleDenominator(800, 600), 1);
    EXPECT_EQ(j.DrawScaleDenominator(401, 300), 1);
    EXPECT_EQ(j.DrawScaleDenominator(400, 300), 2);
    EXPECT_EQ(j.DrawScaleDenominator(150, 10), 4);
    EXPECT_EQ(j.DrawScaleDenominator(100, 75), 8);
    EXPECT_EQ(j.DrawScaleDenominator(3, 3), 8);
    TJPEGImage assigned;
    assigned.Assign(Gradient(800, 600));
    EXPECT_EQ(assigned.DrawScaleDenominator(100, 75), 1);
}

TEST(JPEGImage, DirectAndCachedDrawsGiveTheSamePixels) {
    TJPEGImage j = Load(Encode(Gradient(70, 50)));
    TBitmap first(100, 80, pf24bit), second(100, 80, pf24bit), clipped(100, 80, pf24bit);
    first.Canvas().Draw(10, 20, j);   // straight into the target
    second.Canvas().Draw(10, 20, j);  // from the kept decode
    EXPECT_EQ(Compare(ToRgb(first), ToRgb(second)).over, 0u);
    TJPEGImage k = Load(Encode(Gradient(70, 50)));
    clipped.Canvas().SetClipRect({0, 0, 50, 80});
    clipped.Canvas().Draw(10, 20, k);  // partly clipped: no straight decode
    EXPECT_EQ(clipped.PixelColor(49, 30), first.PixelColor(49, 30));
    EXPECT_EQ(clipped.PixelColor(50, 30), clWhite);
    // Partly outside the target.
    TBitmap edge(40, 40, pf24bit);
    edge.Canvas().Draw(-5, -5, k);
    EXPECT_EQ(edge.PixelColor(0, 0), first.PixelColor(15, 25));
}

// A draw prepared ahead (on the decoding thread, before the view exists)
// shows what a draw alone shows, at every reduction.
TEST(JPEGImage, APreparedDrawGivesThePixelsOfADrawAlone) {
    const auto data = Encode(Gradient(800, 600));
    for (TRect r : {TRect{0, 0, 800, 600}, TRect{3, 1, 403, 301}, TRect{0, 5, 150, 15}, TRect{2, 2, 102, 77}}) {
        SCOPED_TRACE(std::to_string(r.Width()) + " x " + std::to_string(r.Height()));
        TJPEGImage prepared = Load(data), alone = Load(data);
        prepared.PrepareDraw(r.Width(), r.Height());
        TBitmap a(810, 610, pf32bit), b(810, 610, pf32bit);
        a.Canvas().StretchMode = b.Canvas().StretchMode = smSmooth;
        a.Canvas().StretchDraw(r, prepared);
        b.Canvas().StretchDraw(r, alone);
        EXPECT_EQ(Compare(ToRgb(a), ToRgb(b)).over, 0u);
    }
}

// While a reduced decode is prepared its rows are told as they come, in
// rows of the picture; drawn band by band from them, the view is the one a
// draw of the finished decode makes. A draw of another size meanwhile is
// refused rather than replace the decode being written.
TEST(JPEGImage, APreparedDecodeTellsItsRowsAsTheyCome) {
    const auto data = Encode(Gradient(800, 613));
    const TRect rect{1, 3, 101, 79};
    TJPEGImage j = Load(data);
    TBitmap banded(103, 82, pf32bit), whole(103, 82, pf32bit);
    TBandedDrawing drawing(banded, rect, smSmooth);
    std::vector<int> told;
    bool otherSizeRefused = false;
    j.OnRows = [&](const TGraphic& g, int rows) {
        told.push_back(rows);
        drawing.Advance(g, rows);
        TBitmap other(400, 400, pf32bit);
        try {
            other.Canvas().StretchDraw({0, 0, 400, 307}, g);
        } catch (const EInvalidOperation&) {
            otherSizeRefused = true;
        }
    };
    j.PrepareDraw(rect.Width(), rect.Height());
    j.OnRows = nullptr;
    ASSERT_GE(told.size(), 3u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), 613);
    EXPECT_TRUE(drawing.Complete());
    EXPECT_TRUE(otherSizeRefused);
    whole.Canvas().StretchMode = smSmooth;
    whole.Canvas().StretchDraw(rect, j);
    EXPECT_EQ(Compare(ToRgb(banded), ToRgb(whole)).over, 0u);
    // Once prepared, every size draws.
    TBitmap other(400, 400, pf32bit);
    EXPECT_NO_THROW(other.Canvas().StretchDraw({0, 0, 400, 307}, j));
}

TEST(JPEGImage, AssignToBitmapAndCopyBetweenJpegs) {
    TJPEGImage j = Load(Encode(Gradient(30, 20)));
    TBitmap b;
    b.Assign(j);
    EXPECT_EQ(b.Width(), 30);
    EXPECT_EQ(b.PixelFormat(), pf24bit);
    TJPEGImage k;
    k.Assign(j);
    EXPECT_EQ(k.Data(), j.Data());
}

TEST(JPEGImage, FreeBitmapKeepsOnlyTheDataWhichSettingsNoLongerRemake) {
    TJPEGImage j;
    j.SetCompressionQuality(80);
    j.AssignBitmap(Gradient(64, 48));
    const std::vector<uint8_t> data = j.Data();
    j.FreeBitmap();
    EXPECT_EQ(j.Data(), data);
    EXPECT_EQ(j.Width(), 64);
    EXPECT_EQ(j.Height(), 48);
    EXPECT_FALSE(j.Empty());
    j.SetCompressionQuality(30);  // nothing left to compress again
    EXPECT_EQ(j.Data(), data);
    TJPEGImage loaded = Load(data);
    EXPECT_EQ(Compare(ToRgb(j.Bitmap()), ToRgb(loaded.Bitmap())).over, 0u);
    TMemoryStream m;
    j.SaveToStream(m);
    EXPECT_EQ(m.Data(), data);
    TJPEGImage empty;
    empty.FreeBitmap();
    EXPECT_TRUE(empty.Empty());
}

TEST(JPEGImage, DrawOnceGivesTheDrawnPixelsInEveryState) {
    const std::vector<uint8_t> bytes = Encode(Gradient(70, 50));
    const std::vector<uint8_t> tiny = Encode(Gradient(1, 1));
    struct Case {
        const char* desc;
        const std::vector<uint8_t>* data;
        std::function<void(TJPEGImage&)> prepare;
        TPixelFormat target;
    };
    const Case cases[] = {
        {"fresh", &bytes, [](TJPEGImage&) {}, pf24bit},
        {"with a kept decode", &bytes, [](TJPEGImage& j) { (void)j.Bitmap(); }, pf24bit},
        {"drawn twice before", &bytes,
         [](TJPEGImage& j) {
             TBitmap t(70, 50, pf24bit);
             t.Canvas().Draw(0, 0, j);
             t.Canvas().Draw(0, 0, j);
         },
         pf24bit},
        {"half scale", &bytes, [](TJPEGImage& j) { j.SetScale(jsHalf); }, pf24bit},
        {"one pixel (reduced decode)", &tiny, [](TJPEGImage&) {}, pf24bit},
        {"32-bit target", &bytes, [](TJPEGImage&) {}, pf32bit},
        {"assigned bitmap", &bytes, [](TJPEGImage& j) { j.AssignBitmap(Gradient(70, 50)); }, pf24bit},
    };
    for (const Case& c : cases) {
        TJPEGImage a = Load(*c.data), b = Load(*c.data);
        c.prepare(a);
        c.prepare(b);
        TBitmap drawn(a.Width() + 4, a.Height() + 4, c.target), once(a.Width() + 4, a.Height() + 4, c.target);
        drawn.Canvas().Draw(2, 3, a);
        b.DrawOnce(once.Canvas(), 2, 3);
        EXPECT_EQ(Compare(ToRgb(drawn), ToRgb(once)).over, 0u) << c.desc;
        EXPECT_EQ(once.PixelColor(0, 0), clWhite) << c.desc;
        // The picture is still whole afterwards.
        EXPECT_EQ(Compare(ToRgb(a.Bitmap()), ToRgb(b.Bitmap())).over, 0u) << c.desc;
    }
}

}  // namespace
