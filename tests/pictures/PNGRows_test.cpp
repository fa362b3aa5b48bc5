// The rows the PNG reader reports as it decodes (TGraphic::OnRows): only rows
// that are final, taken back when a chunk after the data could change them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictures/PNGObject.h"
#include "pictures/PNGTestFiles.h"
#include "platform/core/Stream.h"
#include "platform/graphics/BandedDrawing.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// 8-bit RGB rows of w x h (filter byte 0), a pattern that differs per row.
std::vector<uint8_t> RgbRows(int w, int h) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w * 3; ++x) raw.push_back(static_cast<uint8_t>(x * 7 + y * 13));
    }
    return raw;
}

std::vector<uint8_t> Bytes(const TBitmap& b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) {
        auto row = b.ScanLine(y);
        v.insert(v.end(), row.begin(), row.end());
    }
    return v;
}

TBitmap Surface(int w, int h) {
    TBitmap t;
    t.SetPixelFormat(pf32bit);
    t.SetSize(w, h);
    t.Canvas().FillRect({0, 0, w, h}, RGBColor(1, 2, 3));
    return t;
}

struct Reported {
    std::vector<int> counts;
    bool sameGraphic = true;
    // The picture drawn at its own size from the rows as reported.
    std::unique_ptr<TBitmap> banded;
    bool matchesFinal = false;
};

Reported Read(const std::vector<uint8_t>& file) {
    Reported r;
    TPNGObject png;
    std::unique_ptr<TBandedDrawing> drawing;
    png.OnRows = [&](const TGraphic& g, int rows) {
        r.sameGraphic = r.sameGraphic && &g == &png;
        if (!drawing || (!r.counts.empty() && rows < r.counts.back())) {
            r.banded = std::make_unique<TBitmap>(Surface(g.Width(), g.Height()));
            drawing = std::make_unique<TBandedDrawing>(*r.banded, TRect{0, 0, g.Width(), g.Height()}, smSmooth);
        }
        r.counts.push_back(rows);
        drawing->Advance(g, rows);
    };
    TSpanStream s(file);
    png.LoadFromStream(s);
    if (drawing && drawing->Complete()) {
        TBitmap whole = Surface(png.Width(), png.Height());
        whole.Canvas().StretchDraw({0, 0, png.Width(), png.Height()}, png);
        r.matchesFinal = Bytes(whole) == Bytes(*r.banded);
    }
    return r;
}

std::vector<uint8_t> FileOf(const std::string& name) { return ReadFileBytes(DataPath("png/" + name)); }

TEST(PNGRows, FinalRowsAreReportedInBandsAndDrawAsTheFinishedPicture) {
    using namespace pngtest;
    const auto rows = RgbRows(5, 70);
    const auto text = Chunk("tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
    struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<int> counts;
    } const cases[] = {
        {"RGB, 8 bits", FileOf("basn2c08.png"), {16, 32}},
        {"palette, 1 bit", FileOf("basn3p01.png"), {16, 32}},
        {"grey and alpha, 8 bits", FileOf("basn4a08.png"), {16, 32}},
        {"a key colour", FileOf("tbbn3p08.png"), {16, 32}},
        {"rows not a multiple of a band, text after the data",
         File({Chunk("IHDR", IHDRData(5, 70, 8, 2)), Chunk("IDAT", Deflate(rows)), text, Chunk("IEND", {})}),
         {16, 32, 48, 64, 70}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reported r = Read(c.file);
        EXPECT_EQ(r.counts, c.counts);
        EXPECT_TRUE(r.sameGraphic);
        EXPECT_TRUE(r.matchesFinal);
    }
}

TEST(PNGRows, RowsThatAreNotFinalAreNotReportedOrAreTakenBack) {
    using namespace pngtest;
    const auto whole = Deflate(RgbRows(5, 40));
    struct {
        const char* name;
        std::vector<uint8_t> file;
        std::vector<int> counts;
    } const cases[] = {
        // Every pass changes rows the earlier ones filled.
        {"interlaced", FileOf("basi2c08.png"), {}},
        // 16-bit samples may still go through a profile once all are read.
        {"16 bits", FileOf("basn2c16.png"), {}},
        // A key colour after the data changes how the rows draw.
        {"a key colour after the data",
         File({Chunk("IHDR", IHDRData(5, 40, 8, 2)), Chunk("IDAT", whole), Chunk("tRNS", BE16({0, 0, 0})),
               Chunk("IEND", {})}),
         {16, 32, 40, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file).counts, c.counts);
    }
}

}  // namespace
