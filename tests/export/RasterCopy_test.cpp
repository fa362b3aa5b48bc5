#include "export/RasterCopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/ExportPage.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "platform/photo/UprightGraphic.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "pictures/WebPGraphic.h"
#include "support/PeakMemory.h"
#include "support/WebPBuilder.h"
#include "support/TestSupport.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;

TBitmap Pattern(int w, int h) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5),
                                           static_cast<uint8_t>((x ^ y) * 3)));
    return b;
}

std::vector<uint8_t> JpegBytes(const TBitmap& b) {
    TJPEGImage j;
    j.Assign(b);
    TMemoryStream m;
    j.SaveToStream(m);
    return m.Data();
}

TJPEGImage LoadJpeg(const std::vector<uint8_t>& bytes) {
    TJPEGImage j;
    TMemoryStream m(bytes);
    j.LoadFromStream(m);
    return j;
}

// The copy as a white 24-bit picture with the graphic drawn on it.
TBitmap WhiteBacked(const TGraphic& g) {
    TBitmap b(g.Width(), g.Height(), pf24bit);
    b.Canvas().Draw(0, 0, g);
    return b;
}

bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        auto ra = a.ScanLine(y), rb = b.ScanLine(y);
        if (!std::equal(ra.begin(), ra.end(), rb.begin())) return false;
    }
    return true;
}

struct JpegState {
    const char* desc;
    std::function<void(TJPEGImage&)> prepare;
};

const std::vector<JpegState>& JpegStates() {
    static const std::vector<JpegState> states = {
        {"fresh", [](TJPEGImage&) {}},
        {"with a kept decode", [](TJPEGImage& j) { (void)j.Bitmap(); }},
        {"drawn twice", [](TJPEGImage& j) {
             TBitmap t(j.Width(), j.Height(), pf24bit);
             t.Canvas().Draw(0, 0, j);
             t.Canvas().Draw(0, 0, j);
         }},
        {"quarter scale", [](TJPEGImage& j) { j.SetScale(jsQuarter); }},
        {"assigned bitmap", [](TJPEGImage& j) { j.AssignBitmap(Pattern(37, 23)); }},
    };
    return states;
}

TEST(RasterCopy, JpegPicturesCopyAsDrawnOnWhiteInEveryState) {
    // 37 x 23: rows of 111 bytes, padded to 112 (10 x 6 at a quarter: 30, to 32).
    const std::vector<uint8_t> bytes = JpegBytes(Pattern(37, 23));
    for (const JpegState& s : JpegStates()) {
        TJPEGImage a = LoadJpeg(bytes), b = LoadJpeg(bytes);
        s.prepare(a);
        s.prepare(b);
        const TBitmap copy = MakeRasterCopy(a);
        const TBitmap expect = WhiteBacked(b);
        EXPECT_TRUE(SamePixels(copy, expect)) << s.desc;
        for (int y = 0; y < copy.Height(); ++y)
            for (size_t i = static_cast<size_t>(copy.Width()) * 3; i < copy.Stride(); ++i)
                EXPECT_EQ(copy.ScanLine(y)[i], 0xFF) << s.desc << " padding of row " << y;
        // Copying again gives the same, and the picture can still be drawn.
        EXPECT_TRUE(SamePixels(MakeRasterCopy(a), expect)) << s.desc;
        EXPECT_TRUE(SamePixels(WhiteBacked(a), expect)) << s.desc;
    }
}

TEST(RasterCopy, TransparentPicturesKeepWhiteUnderThem) {
    TBitmap key = Pattern(20, 10);
    key.Canvas().FillRect({0, 0, 10, 10}, RGBColor(1, 2, 3));
    key.SetTransparentColor(RGBColor(1, 2, 3));
    key.SetTransparent(true);
    TBitmap copy = MakeRasterCopy(key);
    EXPECT_EQ(copy.PixelColor(0, 0), clWhite);
    EXPECT_EQ(copy.PixelColor(9, 9), clWhite);
    EXPECT_EQ(copy.PixelColor(15, 5), key.PixelColor(15, 5));

    // A JPEG marked transparent goes the white way too, and looks the same.
    TJPEGImage j = LoadJpeg(JpegBytes(Pattern(20, 10))), k = LoadJpeg(JpegBytes(Pattern(20, 10)));
    j.SetTransparent(true);
    EXPECT_TRUE(SamePixels(MakeRasterCopy(j), WhiteBacked(k)));
}

TEST(RasterCopy, ExportEmbedsTheCopyCompressedAtQuality80) {
    const std::vector<uint8_t> bytes = JpegBytes(Pattern(37, 23));
    const std::string dir = MakeTempDir("raster_copy_export");
    for (const JpegState& s : JpegStates()) {
        TJPEGImage a = LoadJpeg(bytes), b = LoadJpeg(bytes);
        s.prepare(a);
        s.prepare(b);
        TJPEGImage reference;
        reference.SetCompressionQuality(80);
        reference.Assign(WhiteBacked(b));
        const std::vector<uint8_t>& want = reference.Data();

        TExportPage page;
        page.Export(a, dir + "/out.pdf");
        const std::vector<uint8_t> pdf = ReadFileBytes(dir + "/out.pdf");
        const std::string text(pdf.begin(), pdf.end());
        const std::string wanted(want.begin(), want.end());
        EXPECT_NE(text.find("stream\r\n" + wanted + "\nendstream"), std::string::npos) << s.desc;
        // The exported picture is left as it was.
        EXPECT_TRUE(SamePixels(WhiteBacked(a), WhiteBacked(b))) << s.desc;
    }
}

}  // namespace
#include "export/RasterCopy.h"

#include <gtest/gtest.h>

#include "platform/kinds/GIFImage.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

TEST(RasterCopy, AnAnimationIsCopiedFromItsFirstFrame) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    std::string dir = MakeTempDir("raster-anim");
    ASSERT_EQ(testing_support::Run("convert -delay 5 -size 8x8 xc:red xc:blue " + ShellQuote(dir + "/a.gif")), 0);
    TGIFImage gif;
    gif.LoadFromFile(dir + "/a.gif");
    ASSERT_EQ(gif.FrameCount(), 2);
    gif.SetCurrentFrame(1);
    TBitmap copy = MakeRasterCopy(gif);
    EXPECT_EQ(copy.PixelColor(4, 4), RGBColor(255, 0, 0));
    EXPECT_EQ(gif.CurrentFrame(), 1);
}

}  // namespace

namespace {

// The PPM bytes a picture of these pixels must give, built the plain way.
std::vector<uint8_t> ExpectedPpm(TBitmap& b) {
    std::string head = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            TColor c = b.Canvas().Pixel(x, y);
            out.insert(out.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    return out;
}

TEST(WritePpm, RowsGoStraightToTheFileWithTheBytesOfThePicture) {
    const std::string dir = testing_support::MakeTempDir("ppm_rows");
    struct Case {
        const char* desc;
        int w, h;
        TPixelFormat pf;
    } cases[] = {{"odd width, padded rows", 7, 5, pf24bit}, {"32-bit", 6, 3, pf32bit}, {"palette", 5, 4, pf8bit},
                 {"one pixel", 1, 1, pf24bit}};
    for (const Case& c : cases) {
        TBitmap b(c.w, c.h, c.pf);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                b.Canvas().SetPixel(x, y, RGBColor(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 60), 200));
        const std::string path = dir + "/out.ppm";
        WritePpm(b, path);
        EXPECT_EQ(testing_support::ReadFileBytes(path), ExpectedPpm(b)) << c.desc;
    }
}

TEST(WritePpm, AFailedWriteKeepsWhatWasThereAndLeavesNoTemporary) {
    const std::string dir = testing_support::MakeTempDir("ppm_fail");
    EXPECT_THROW(WritePpm(TBitmap(4, 4), dir + "/missing/x.ppm"), EFCreateError);
    // A folder in the way: the rows are written, the final rename is refused.
    const std::string taken = dir + "/taken.ppm";
    std::filesystem::create_directory(taken);
    testing_support::WriteFileBytes(taken + "/inside", {'o', 'l', 'd'});
    EXPECT_THROW(WritePpm(TBitmap(4, 4), taken), EFCreateError);
    EXPECT_EQ(testing_support::ReadFileBytes(taken + "/inside"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace

namespace {

// The raster command's rows, from the picture's pixels or straight from the
// JPEG decoder, are the bytes of the raster copy drawn on white.
TEST(WriteRasterPpm, SameBytesAsTheRasterCopyForJpegFiles) {
    const std::string dir = testing_support::MakeTempDir("ppm_jpeg");
    for (const char* name : {"444.jpg", "baseline.jpg", "cmyk.jpg", "grey.jpg", "progressive.jpg"}) {
        TJPEGImage jpeg;
        TMemoryStream m;
        m.LoadFromFile(testing_support::DataPath(std::string("jpg/") + name));
        jpeg.LoadFromStream(m);
        ASSERT_TRUE(jpeg.CanDecodeRows()) << name;
        WriteRasterPpm(jpeg, dir + "/rows.ppm");
        WritePpm(MakeRasterCopy(jpeg), dir + "/copy.ppm");
        EXPECT_EQ(testing_support::ReadFileBytes(dir + "/rows.ppm"), testing_support::ReadFileBytes(dir + "/copy.ppm"))
            << name;
        jpeg.SetScale(jsHalf);
        WriteRasterPpm(jpeg, dir + "/rows.ppm");
        WritePpm(MakeRasterCopy(jpeg), dir + "/copy.ppm");
        EXPECT_EQ(testing_support::ReadFileBytes(dir + "/rows.ppm"), testing_support::ReadFileBytes(dir + "/copy.ppm"))
            << name << " at half size";
    }
    // A picture assigned from a bitmap has no rows to decode: drawn instead.
    TJPEGImage assigned;
    assigned.AssignBitmap(TBitmap(5, 3));
    EXPECT_FALSE(assigned.CanDecodeRows());
    EXPECT_THROW(assigned.DecodeRows([](int, const uint8_t*) {}), EInvalidOperation);
    WriteRasterPpm(assigned, dir + "/assigned.ppm");
    EXPECT_EQ(testing_support::ReadFileBytes(dir + "/assigned.ppm").size(), std::string("P6\n5 3\n255\n").size() + 45);
}

// A picture of no width (a damaged file may give one) is written as the
// header of a PPM with empty rows.
TEST(WritePpm, APictureOfNoWidthGivesItsHeaderOnly) {
    const std::string dir = testing_support::MakeTempDir("ppm_empty");
    TBitmap b(0, 5, pf24bit);
    WritePpm(b, dir + "/empty.ppm");
    const auto bytes = testing_support::ReadFileBytes(dir + "/empty.ppm");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "P6\n0 5\n255\n");
}

// A placeable WMF of 300 x 260 pixels whose hatched, outlined shapes and
// text cross the edges of 64-row bands.
std::vector<uint8_t> BandCrossingWmf() {
    std::vector<uint8_t> recs, b;
    auto put16 = [](std::vector<uint8_t>& v, int x) { v.push_back(static_cast<uint8_t>(x)), v.push_back(static_cast<uint8_t>(x >> 8)); };
    auto put32 = [&](std::vector<uint8_t>& v, int64_t x) { put16(v, static_cast<int>(x & 0xFFFF)), put16(v, static_cast<int>(x >> 16)); };
    auto record = [&](int fn, std::vector<int> words) {
        put32(recs, 3 + static_cast<int64_t>(words.size()));
        put16(recs, fn);
        for (int w : words) put16(recs, w);
    };
    record(0x02FC, {2, 0x00FF, 0x0080, 5});  // hatched brush, diagonal cross
    record(0x012D, {0});
    record(0x02FA, {0, 3, 0, 0xFF00, 0});    // solid green pen, 3 wide
    record(0x012D, {1});
    record(0x0418, {250, 280, 10, 20});       // ellipse
    record(0x041B, {190, 200, 60, 100});      // rectangle
    record(0x0325, {3, 0, 255, 299, 0, 150, 128});  // polyline
    record(0x0521, {4, 'B' | ('a' << 8), 'n' | ('d' << 8), 120, 40});  // text at (40, 120)
    record(0, {});
    put32(b, 0x9AC6CDD7);
    put16(b, 0);
    for (int v : {0, 0, 300, 260, 96}) put16(b, v);
    put32(b, 0);
    put16(b, 0);
    for (int v : {1, 9, 0x300}) put16(b, v);
    put32(b, 9 + static_cast<int64_t>(recs.size() / 2));
    put16(b, 2);
    put32(b, 8);
    put16(b, 0);
    b.insert(b.end(), recs.begin(), recs.end());
    return b;
}

// A large drawn copy is written in bands of rows: the bytes are those of the
// whole copy, for a metafile (a hatch, text and shapes across band edges), a
// transparent picture and an animation in progress.
TEST(WriteRasterPpm, BandsGiveTheBytesOfTheWholeCopy) {
    RegisterPictureFormats();
    const std::string dir = testing_support::MakeTempDir("ppm_bands");
    {
        TFileStream f(dir + "/shapes.wmf", TFileMode::fmCreate);
        const auto wmf = BandCrossingWmf();
        f.WriteBuffer(wmf.data(), static_cast<int64_t>(wmf.size()));
    }
    for (const std::string path : {dir + "/shapes.wmf", testing_support::DataPath("gif/transparent.gif"),
                                   testing_support::DataPath("gif/animated.gif")}) {
        TPicture pic;
        pic.LoadFromFile(path);
        TGraphic& g = *pic.Graphic();
        if (g.FrameCount() > 1) g.SetCurrentFrame(1);
        WritePpm(MakeRasterCopy(g), dir + "/copy.ppm");
        const auto whole = testing_support::ReadFileBytes(dir + "/copy.ppm");
        // Bands of 64 rows, of 128, and one band for the whole picture.
        for (uint64_t bandBytes : {uint64_t{1}, uint64_t{TBitmap::StrideFor(g.Width(), pf24bit)} * 128, uint64_t{1} << 40}) {
            WriteRasterPpm(g, dir + "/bands.ppm", bandBytes);
            EXPECT_EQ(testing_support::ReadFileBytes(dir + "/bands.ppm"), whole) << path << " in bands of " << bandBytes << " bytes";
        }
    }
}

// A picture that is not a raster picture (as a PNG or a JPEG picture is
// not), counting the pixels it is asked to draw.
class TCountingPicture : public TGraphicKind<TCountingPicture> {
public:
    TCountingPicture() = default;
    TCountingPicture(TBitmap pixels, bool holes) : pixels_(std::move(pixels)), holes_(holes) { SetTransparent(holes); }
    const char* ClassName() const override { return "TCountingPicture"; }
    int Width() const override { return pixels_.Width(); }
    int Height() const override { return pixels_.Height(); }
    void LoadFromStream(TStream&) override {}
    void Draw(TCanvas& canvas, const TRect& rect) const override {
        const TRect shown = IntersectRect(rect, canvas.ClipRect());
        if (!shown.IsEmpty()) *drawn_ += static_cast<uint64_t>(shown.Width()) * static_cast<uint64_t>(shown.Height());
        // With holes, the picture's black pixels let what is under them show.
        const TColor key = clBlack;
        canvas.StretchBitmap(rect, pixels_, smNearest, holes_ ? &key : nullptr);
    }
    uint64_t Drawn() const { return *drawn_; }

private:
    TBitmap pixels_;
    bool holes_ = false;
    std::shared_ptr<uint64_t> drawn_ = std::make_shared<uint64_t>(0);
};

// A picture turned by its orientation is written band by band from the
// part of it each band comes from: the bytes are those of the picture
// turned whole, and it is drawn about once in all, not once for each band.
TEST(WriteRasterPpm, ATurnedPictureIsDrawnOnceNotOnceForEachBand) {
    const std::string dir = testing_support::MakeTempDir("ppm_turned");
    TBitmap pattern = Pattern(150, 333);
    for (int y = 0; y < pattern.Height(); y += 7) pattern.SetPixelColor(y % 150, y, clBlack);
    for (bool holes : {false, true}) {
        for (int o = 1; o <= 8; ++o) {
            TBitmap source = pattern;
            // What a copy shows: the picture turned, black holes white.
            TBitmap turned;
            OrientBitmap(source, turned, o);
            if (holes)
                for (int y = 0; y < turned.Height(); ++y)
                    for (int x = 0; x < turned.Width(); ++x)
                        if (turned.PixelColor(x, y) == clBlack) turned.SetPixelColor(x, y, clWhite);
            WritePpm(turned, dir + "/expected.ppm");
            auto inner = std::make_unique<TCountingPicture>(source, holes);
            const TCountingPicture* counted = inner.get();
            TUprightGraphic upright(std::move(inner), o, std::shared_ptr<const TColorTransform>());
            ASSERT_EQ(upright.Width(), turned.Width());
            // Bands of 64 rows.
            WriteRasterPpm(upright, dir + "/bands.ppm", 1);
            EXPECT_EQ(testing_support::ReadFileBytes(dir + "/bands.ppm"), testing_support::ReadFileBytes(dir + "/expected.ppm"))
                << "orientation " << o << (holes ? " with holes" : "");
            const uint64_t area = uint64_t{150} * 333;
            EXPECT_LE(counted->Drawn(), 2 * area) << "orientation " << o << (holes ? " with holes" : "");
        }
    }
}

// A large drawn picture is exported band by band as it is drawn: the JPEG
// data is that of its whole raster copy, and the picture is drawn about once.
TEST(ExportPage, ALargeDrawnPictureIsCompressedAsItsBandsAreDrawn) {
    const int w = 6000, h = 6000;  // 108 MB, more than the 64 MB of a band
    TBitmap pattern(w, h, pf24bit);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = pattern.ScanLine(y).data();
        for (int x = 0; x < w; ++x) row[x * 3] = static_cast<uint8_t>(x), row[x * 3 + 1] = static_cast<uint8_t>(y), row[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
    }
    auto inner = std::make_unique<TCountingPicture>(pattern, false);
    const TCountingPicture* counted = inner.get();
    TUprightGraphic upright(std::move(inner), 6, std::shared_ptr<const TColorTransform>());
    TJPEGImage whole;
    whole.SetCompressionQuality(80);
    whole.SetGrayscale(false);
    {
        whole.CompressFrom(MakeRasterCopy(upright));
    }
    const uint64_t drawnForTheCopy = counted->Drawn();
    const bool peaks = testing_support::ResetPeakResident();
    const uint64_t before = testing_support::ResidentBytes();
    const auto exported = TExportPage::Encode(upright);
    const uint64_t peak = testing_support::PeakResidentBytes();
    EXPECT_TRUE(exported->Data() == whole.Data());
    EXPECT_LE(counted->Drawn() - drawnForTheCopy, 2 * uint64_t{w} * h);
    // A band of 64 MB and the parts it is made from, not the whole copy.
    if (peaks) EXPECT_LE(peak - std::min(peak, before), uint64_t{w} * h * 3);
}

// A WebP picture with alpha holds opaque 32-bit pixels over white: the raster
// copy and the export take its rows as they are, the same as its copy drawn
// on white.
TEST(RasterCopy, AWebPPictureWithAlphaGivesItsOwnRows) {
    const std::string dir = testing_support::MakeTempDir("webp_rows");
    TWebPGraphic g;
    const auto bytes = testing_support::webp::Still(37, 21, 0x80C06030, true);
    TSpanStream in(bytes);
    g.LoadFromStream(in);
    ASSERT_EQ(OwnOpaqueRows(g), &g);
    WritePpm(MakeRasterCopy(g), dir + "/drawn.ppm");
    WriteRasterPpm(g, dir + "/own.ppm");
    EXPECT_EQ(ReadFileBytes(dir + "/own.ppm"), ReadFileBytes(dir + "/drawn.ppm"));
    TJPEGImage drawn;
    drawn.SetCompressionQuality(80);
    drawn.SetGrayscale(false);
    drawn.CompressFrom(MakeRasterCopy(g));
    EXPECT_TRUE(TExportPage::Encode(g)->Data() == drawn.Data());
}

}  // namespace
