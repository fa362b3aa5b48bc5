#include "app/PictureView.h"

#include <QTest>

#include <gtest/gtest.h>

#include "pictures/PNGTestFiles.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

TEST(PictureView, DrawsCentredAndReducedOnItsBackground) {
    TImageAdapter view;
    view.resize(576, 412);
    auto pic = std::make_unique<TBitmap>(1000, 500, pf24bit);
    pic->Canvas();
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 1000; ++x) pic->SetPixelColor(x, y, clBlack);
    view.Picture().SetGraphic(std::move(pic));
    EXPECT_EQ(view.DrawRect(), (TRect{0, 62, 576, 350}));
    QImage img = view.Rendered();
    EXPECT_EQ(qGray(img.pixel(288, 200)), 0);
    EXPECT_NE(qGray(img.pixel(288, 30)), 0);
    EXPECT_NE(qGray(img.pixel(288, 380)), 0);
}

TEST(PictureView, AnimatedGifAdvancesByItsDelays) {
    std::string dir = MakeTempDir("anim");
    std::string gif = dir + "/anim.gif";
    testing_support::WriteAnimatedGif(gif, 20, 20, {RGBColor(255, 0, 0), RGBColor(0, 128, 0), RGBColor(0, 0, 255)}, 5);
    TImageAdapter view;
    view.resize(100, 100);
    view.Picture().LoadFromFile(gif);
    ASSERT_NE(view.Picture().Graphic(), nullptr);
    ASSERT_EQ(view.Picture().Graphic()->FrameCount(), 3);
    int first = view.Picture().Graphic()->CurrentFrame();
    QRgb before = view.Rendered().pixel(50, 50);
    for (int i = 0; i < 40 && view.Picture().Graphic()->CurrentFrame() == first; ++i) QTest::qWait(25);
    EXPECT_NE(view.Picture().Graphic()->CurrentFrame(), first);
    EXPECT_NE(view.Rendered().pixel(50, 50), before);
}

}  // namespace

namespace {

// A picture much larger than the view shows the same through its reduced
// copy as it does by itself; small, transparent and animated pictures get none.
TEST(PictureView, AReducedCopyShowsAsThePictureDoes) {
    auto big = std::make_unique<TBitmap>(3001, 1999, pf24bit);
    uint32_t seed = 7;
    for (int y = 0; y < big->Height(); ++y) {
        uint8_t* row = big->ScanLine(y).data();
        for (int x = 0; x < big->Width() * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = static_cast<uint8_t>((x / 7 + y / 5 + (seed >> 29)) & 0xFF);
        }
    }
    const QSize box(697, 457);
    auto reduced = TImageAdapter::ReducedCopy(*big, box);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(reduced->Width(), 686);
    EXPECT_EQ(reduced->Height(), 457);
    TImageAdapter direct, viaCopy;
    direct.resize(box);
    viaCopy.resize(box);
    viaCopy.Picture().SetGraphic(std::move(reduced));
    direct.Picture().SetGraphic(std::move(big));
    EXPECT_EQ(direct.DrawRect(), viaCopy.DrawRect());
    EXPECT_TRUE(direct.Rendered() == viaCopy.Rendered());

    EXPECT_EQ(TImageAdapter::ReducedCopy(TBitmap(1394, 914), box), nullptr);  // not twice the box
    TBitmap keyed(3000, 2000);
    keyed.SetTransparent(true);
    EXPECT_EQ(TImageAdapter::ReducedCopy(keyed, box), nullptr);
    EXPECT_EQ(TImageAdapter::ReducedCopy(TBitmap(3000, 2000), QSize()), nullptr);
}

}  // namespace

namespace {

std::vector<uint8_t> ViewBytes(const TBitmap& b) {
    std::vector<uint8_t> v;
    for (int y = 0; y < b.Height(); ++y) {
        auto row = b.ScanLine(y);
        v.insert(v.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(size_t(b.Width()) * 4));
    }
    return v;
}

// The view's drawing made band by band from the rows a reader reports, as
// the picture decodes, is the drawing made from the finished picture: every
// picture of the PNG suite a reader takes (and a larger one, many bands
// high), in views that reduce, enlarge and keep its size.
TEST(PictureView, TheDrawingThatFollowsTheDecodeIsTheViewsDrawing) {
    TTempDir dir("follow");
    std::vector<std::string> files;
    for (const std::string& name : FilesIn(DataPath("png")))
        if (name.size() > 4 && name.substr(name.size() - 4) == ".png" && name[0] != 'x') files.push_back(DataPath("png/" + name));
    // A JPEG tells its rows as the view's drawing decodes it at a reduced
    // size: photos larger than the views, made by ImageMagick.
    const bool jpegs = HaveTool("convert");
    if (jpegs)
        for (const char* opts : {"-quality 90", "-interlace JPEG -quality 85", "-colorspace Gray -quality 90"}) {
            files.push_back(dir / ("photo" + std::to_string(files.size()) + ".jpg"));
            ASSERT_EQ(testing_support::Run("convert -size 300x200 -seed 3 plasma:fractal -resize 1203x797! " +
                                           std::string(opts) + " " + ShellQuote(files.back())),
                      0);
        }
    {
        std::vector<uint8_t> raw;
        for (int y = 0; y < 157; ++y) {
            raw.push_back(static_cast<uint8_t>(y % 5));  // every filter
            for (int x = 0; x < 301 * 3; ++x) raw.push_back(static_cast<uint8_t>(x * 5 + y * 3 + (x * y) % 17));
        }
        files.push_back(dir / "large.png");
        WriteFileBytes(files.back(), pngtest::Simple(301, 157, 8, 2, raw));
        // The same turned a quarter by its EXIF orientation (6): the rows as
        // read are not what is shown.
        const std::vector<uint8_t> exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3,
                                           0,   0,   0, 1,  0, 6, 0, 0, 0, 0, 0,    0,    0, 0};
        files.push_back(dir / "turned.png");
        WriteFileBytes(files.back(), pngtest::Simple(301, 157, 8, 2, raw, {pngtest::Chunk("eXIf", exif)}));
    }
    const QColor bg(236, 233, 216);
    int followed = 0, jpegsFollowed = 0;
    for (const std::string& path : files) {
        for (QSize view : {QSize(576, 412), QSize(13, 9), QSize(31, 64), QSize(100, 29)}) {
            SCOPED_TRACE(path + " in " + std::to_string(view.width()) + " x " + std::to_string(view.height()));
            TRenderFn follow = TImageAdapter::RenderFunction(view.width(), view.height(), bg, {});
            int last = -1;
            TPicture holder;
            holder.OnRows = [&](const TGraphic& g, int rows) {
                last = rows;
                follow.Rows(g, rows);
            };
            try {
                holder.LoadFromFile(path);
            } catch (const std::exception&) {
                continue;  // a picture the reader refuses has no drawing
            }
            const TGraphic& g = *holder.Graphic();
            // As the cache does while it draws: rows told then are followed too.
            holder.Graphic()->OnRows = holder.OnRows;
            TDrawings a = follow(g);
            holder.Graphic()->OnRows = nullptr;
            if (last == g.Height()) ++followed, jpegsFollowed += path.ends_with(".jpg");
            TDrawings b = TImageAdapter::RenderFunction(view.width(), view.height(), bg, {})(g);
            ASSERT_TRUE(a.View && b.View);
            EXPECT_EQ(ViewBytes(*a.View), ViewBytes(*b.View));
        }
    }
    // Most of them were drawn from their rows: the case this is about.
    EXPECT_GT(followed, 200);
    if (jpegs) EXPECT_EQ(jpegsFollowed, 3 * 4);
}

}  // namespace

namespace {

// A JPEG prepared for the first view before there is one (decoded at that
// view's size, or turned and kept) shows as one that was not, in that view
// and in others.
TEST(PictureView, APreparedPictureShowsAsOneThatWasNot) {
    TTempDir dir("prepare");
    std::vector<std::string> files = {DataPath("jpg/baseline.jpg"), DataPath("jpg/progressive.jpg"),
                                      DataPath("jpg/cmyk.jpg")};
    if (HaveTool("convert") && HaveTool("exiftool")) {
        const std::string turned = dir / "turned.jpg";
        ASSERT_EQ(testing_support::Run("convert -size 1200x800 gradient:red-blue -quality 90 " + ShellQuote(turned) +
                      " && exiftool -q -overwrite_original -Orientation#=6 " + ShellQuote(turned)),
                  0);
        files.push_back(turned);
    }
    const QColor bg(236, 233, 216);
    for (const std::string& path : files) {
        for (QSize view : {QSize(576, 412), QSize(97, 61)}) {
            SCOPED_TRACE(path + " in " + std::to_string(view.width()) + " x " + std::to_string(view.height()));
            TPicture prepared, alone;
            prepared.LoadFromFile(path);
            alone.LoadFromFile(path);
            TImageAdapter::PrepareFunction(576, 412)(*prepared.Graphic());
            TDrawings a = TImageAdapter::RenderFunction(view.width(), view.height(), bg, {})(*prepared.Graphic());
            TDrawings b = TImageAdapter::RenderFunction(view.width(), view.height(), bg, {})(*alone.Graphic());
            ASSERT_TRUE(a.View && b.View);
            EXPECT_EQ(ViewBytes(*a.View), ViewBytes(*b.View));
        }
    }
}

}  // namespace
