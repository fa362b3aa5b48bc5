// The picture view as a photo viewer: its own pixels at 100 %, the full
// decode of a JPEG picture, turns, and enlargements without smoothing.
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "app/PictureView.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// Mixes both coordinates into one 32-bit value by wrapping unsigned multiplication and takes its
// low three bytes as red, green and blue. The same x and y give the same colour again, so a test
// can work out the expected colour without keeping the picture. Noise(1, 0) is 0x9E3779B1, which
// gives red 0xB1, green 0x79 and blue 0x37. Neighbours differ sharply, so a drawing that is off by
// one pixel or smoothed shows up as wrong colours.
TColor Noise(int x, int y) {
    const uint32_t h = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    return RGBColor(static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), static_cast<uint8_t>(h >> 16));
}

// The caller owns the bitmap and normally moves it straight into SetGraphic. Checks then compare
// the view with Noise itself, not with this bitmap.
std::unique_ptr<TBitmap> NoisePicture(int w, int h) {
    auto b = std::make_unique<TBitmap>(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->SetPixelColor(x, y, Noise(x, y));
    return b;
}

// TColor keeps red in its lowest byte and QRgb keeps blue there, so the channels are taken apart
// and put together again. qRgb also sets the alpha to 255, as QImage::pixel gives for an opaque
// pixel.
QRgb Rgb(TColor c) { return qRgb(RedOf(c), GreenOf(c), BlueOf(c)); }

// The picture pixel (turned coordinates) a view pixel shows.
QPoint PictureAt(const TImageAdapter& v, QPoint viewPixel) {
    // Undoes the view's drawing: take away the rectangle's origin, then divide by the scale found
    // from the drawn width. ShownWidth has to be the width after turning, to match that rectangle.
    // The 0.5 aims at the middle of the view pixel. With the picture drawn at x = -312 and scale
    // 1, view pixel 0 gives 312.5, so picture column 312. Nothing is clamped: floor gives a
    // negative number for a point left of the picture.
    const QRectF d = v.DrawnRect();
    const double k = d.width() / v.Zoom().ShownWidth();
    return {static_cast<int>(std::floor((viewPixel.x() + 0.5 - d.x()) / k)),
            static_cast<int>(std::floor((viewPixel.y() + 0.5 - d.y()) / k))};
}

// The 1200 x 900 picture is larger than the view both ways, so each sampled view pixel falls on
// the picture and none on the background.
TEST(PhotoView, AtActualSizeEveryViewPixelIsAPicturePixel) {
    TImageAdapter view;
    view.resize(576, 412);
    view.Picture().SetGraphic(NoisePicture(1200, 900));
    view.ActualSize();
    ASSERT_FALSE(view.Fitting());
    EXPECT_DOUBLE_EQ(view.Zoom().Scale(), 1.0);
    const QImage img = view.Rendered();
    int wrong = 0;
    // Steps of 7 and 5 sample the whole view cheaply. Mismatches are counted, so a bad drawing
    // gives one failure with a total instead of thousands of messages.
    for (int y = 0; y < 412; y += 7)
        for (int x = 0; x < 576; x += 5) {
            const QPoint p = PictureAt(view, {x, y});
            if (img.pixel(x, y) != Rgb(Noise(p.x(), p.y()))) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // Panned by a drag-sized step, still exact.
    view.PanStep(1, 1);
    // The position is worked out again from the rectangle after the pan, so this check holds
    // whatever the length or direction of the step.
    const QImage moved = view.Rendered();
    const QPoint p = PictureAt(view, {10, 10});
    EXPECT_EQ(moved.pixel(10, 10), Rgb(Noise(p.x(), p.y())));
}

// Uses a worker that only queues its jobs, so the test decides when the decode runs and can look
// at the view before and after it.
TEST(PhotoView, AJpegAtActualSizeIsDrawnFromItsFullDecodeOnceReady) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    TTempDir dir("photoview");
    const std::string jpg = dir / "photo.jpg";
    // The fixed seed makes plasma draw the same picture on each run. At 2400 x 1600 it is far
    // larger than the view, so the fitted drawing cannot stand in for the full decode.
    ASSERT_EQ(testing_support::Run("convert -size 2400x1600 -seed 7 plasma:fractal -quality 92 " + ShellQuote(jpg)), 0);
    TImageAdapter view;
    view.resize(576, 412);
    std::deque<std::function<void()>> jobs;
    view.SetWorker([&](std::function<void()> job, bool) { jobs.push_back(std::move(job)); });
    view.Picture().LoadFromFile(jpg);
    ASSERT_NE(view.Picture().Graphic(), nullptr);
    view.ActualSize();
    // The decode waits on its thread: the enlarged fitted drawing shows meanwhile.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(view.FullResolutionShown());
    // Draws once while the decode is still pending, to show that the view can paint without it.
    // The image itself is not looked at.
    view.Rendered();
    // Runs the decode here, on the test's own thread. The events are processed before the flag is
    // checked, so that a result posted back to the view can arrive.
    jobs.front()();
    jobs.pop_front();
    QCoreApplication::processEvents();
    ASSERT_TRUE(view.FullResolutionShown());
    const RgbImage ref = DecodeWithImageMagick(jpg);
    const QImage img = view.Rendered();
    // Holds the largest difference found in any single channel, so one bad pixel is enough to fail
    // and cannot be averaged away.
    int worst = 0;
    for (int y = 0; y < 412; y += 3)
        for (int x = 0; x < 576; x += 3) {
            const QPoint p = PictureAt(view, {x, y});
            const QRgb c = img.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(c) - ref.at(p.x(), p.y(), 0)),
                              std::abs(qGreen(c) - ref.at(p.x(), p.y(), 1)), std::abs(qBlue(c) - ref.at(p.x(), p.y(), 2))});
        }
    // JPEG decoders may round differently, so up to 3 levels are allowed. An enlarged fitted
    // drawing would be much further off on detail this fine.
    EXPECT_LE(worst, 3);
    // Another picture drops a decode under way for the old one.
    view.ZoomIn();
    // The zoom just before this makes sure the view is not fitted, so the next check proves that a
    // new picture brings fitting back.
    view.Picture().SetGraphic(NoisePicture(50, 50));
    EXPECT_TRUE(view.Fitting());
    EXPECT_EQ(view.RotationDegrees(), 0);
}

// What a view at 100 % shows against ImageMagick's decode of the file.
int WorstDifference(TImageAdapter& view, const RgbImage& ref) {
    const QImage img = view.Rendered();
    int worst = 0;
    // Samples are not checked against the bounds of ref, so the picture must cover the whole view.
    // The 1600 x 1200 and 2400 x 1600 pictures used here do so at 100 % in a 576 x 412 view.
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            const QPoint p = PictureAt(view, {x, y});
            const QRgb c = img.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(c) - ref.at(p.x(), p.y(), 0)),
                              std::abs(qGreen(c) - ref.at(p.x(), p.y(), 1)), std::abs(qBlue(c) - ref.at(p.x(), p.y(), 2))});
        }
    return worst;
}

TEST(PhotoView, ADecodedPngAtActualSizeIsDrawnFromItsOwnRowsAtOnce) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    TTempDir dir("photoview");
    const std::string png = dir / "photo.png";
    // The PNG24 prefix asks for plain 8-bit RGB. The gamma, chromaticity and background chunks are
    // left out so that no decoder has a reason to adjust the colours, which the exact comparison
    // below depends on.
    ASSERT_EQ(testing_support::Run("convert -size 1600x1200 -seed 3 plasma:fractal -define png:exclude-chunk=gAMA,cHRM,bKGD " + ShellQuote("PNG24:" + png)), 0);
    TImageAdapter view;
    view.resize(576, 412);
    std::deque<std::function<void()>> jobs;
    view.SetWorker([&](std::function<void()> job, bool) { jobs.push_back(std::move(job)); });
    view.Picture().LoadFromFile(png);
    ASSERT_NE(view.Picture().Graphic(), nullptr);
    view.ActualSize();
    // No copy and no job: its rows are what is drawn.
    EXPECT_TRUE(jobs.empty());
    // No events are processed between ActualSize and this check: the full resolution must be there
    // as soon as the call returns.
    ASSERT_TRUE(view.FullResolutionShown());
    EXPECT_EQ(WorstDifference(view, DecodeWithImageMagick(png)), 0);
}

TEST(PhotoView, ALargeJpegOnShowIsDecodedAheadAfterTheWaitingWork) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is missing";
    TTempDir dir("photoview");
    const std::string jpg = dir / "photo.jpg";
    ASSERT_EQ(testing_support::Run("convert -size 2400x1600 -seed 7 plasma:fractal -quality 92 " + ShellQuote(jpg)), 0);
    TImageAdapter view;
    view.resize(576, 412);
    // Keeps the urgency flag beside each job, because this test is about which decodes may wait
    // and which may not.
    std::deque<std::pair<std::function<void()>, bool>> jobs;
    view.SetWorker([&](std::function<void()> job, bool urgent) { jobs.emplace_back(std::move(job), urgent); });
    view.Picture().LoadFromFile(jpg);
    // Painted fitted: its full decode is asked for, behind the neighbours.
    (void)view.grab();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(jobs.front().second);
    jobs.front().first();
    jobs.pop_front();
    QCoreApplication::processEvents();
    // 100 % then needs no decode of its own.
    view.ActualSize();
    EXPECT_TRUE(jobs.empty());
    ASSERT_TRUE(view.FullResolutionShown());
    EXPECT_LE(WorstDifference(view, DecodeWithImageMagick(jpg)), 3);

    // A decode ahead that has not begun gives way to an urgent one at 100 %.
    view.Picture().LoadFromFile(jpg);
    (void)view.grab();
    // Loading the same path again starts afresh: the full decode made earlier is not reused, so a
    // new one is queued.
    ASSERT_EQ(jobs.size(), 1u);
    view.ActualSize();
    // The earlier job cannot be taken out of the worker's queue, so both are there. The older one
    // must notice by itself, when it runs, that it has been replaced.
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_TRUE(jobs.back().second);
    jobs.front().first();  // stopped before it began
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.FullResolutionShown());
    jobs.back().first();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.FullResolutionShown());
    jobs.clear();

    // A worker that leaves work for later undone (no decoding threads): 100 %
    // still asks for the decode, now.
    TImageAdapter other;
    other.resize(576, 412);
    std::deque<std::function<void()>> urgent;
    // Jobs that are not urgent are dropped here without being run, so the view must not count on
    // the decode it asked for while fitted.
    other.SetWorker([&](std::function<void()> job, bool now) {
        if (now) urgent.push_back(std::move(job));
    });
    other.Picture().LoadFromFile(jpg);
    (void)other.grab();
    other.ActualSize();
    ASSERT_EQ(urgent.size(), 1u);
    urgent.front()();
    QCoreApplication::processEvents();
    EXPECT_TRUE(other.FullResolutionShown());
}

// Pixels of two drawings of the same size that differ.
int Differing(const QImage& a, const QImage& b) {
    // Both go to RGB32 first, so that a different storage format or alpha does not count as a
    // difference in the drawing.
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    // -1 satisfies neither the check for more than 1000 nor the one for exactly 0, so a wrong size
    // fails both.
    if (x.size() != y.size()) return -1;
    int n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// A resize shows the old drawing scaled, with no drawing of the picture on
// the window's thread, and the exact one once its worker has made it;
// upright or turned.
TEST(PhotoView, AResizedViewIsDrawnAgainOnItsWorker) {
    // Runs once upright and once turned a quarter. Upright, the 1200 x 800 picture fills both view
    // sizes exactly, at scales 0.25 and 0.375.
    for (int turns : {0, 1}) {
        SCOPED_TRACE(turns);
        TImageAdapter view;
        view.resize(300, 200);
        std::deque<std::function<void()>> jobs;
        view.SetWorker([&](std::function<void()> job, bool) { jobs.push_back(std::move(job)); });
        view.Picture().SetGraphic(NoisePicture(1200, 800));
        view.Rotate(turns);
        (void)view.grab();
        // Drops whatever the first painting queued, so that the job waited for further down comes
        // from the resize.
        jobs.clear();
        view.resize(450, 300);
        const QImage interim = view.grab().toImage();
        // A second view with no worker set gives the drawing to compare with.
        TImageAdapter exact;
        exact.resize(450, 300);
        exact.Picture().SetGraphic(NoisePicture(1200, 800));
        exact.Rotate(turns);
        const QImage want = exact.Rendered();
        // The scaled old drawing has lost detail, so on noise it must differ widely from the exact
        // one. Few differences would mean that the picture had been drawn anew during the paint.
        EXPECT_GT(Differing(interim, want), 1000);
        // The job may be queued some time after the resize, so this waits up to two seconds for
        // it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !jobs.empty(); }, 2000));
        jobs.front()();
        jobs.pop_front();
        QCoreApplication::processEvents();
        EXPECT_EQ(Differing(view.grab().toImage(), want), 0);
    }
}

TEST(PhotoView, TurnsMoveTheCornersAsThePictureTurns) {
    // 40 x 20, red at the top-left corner, blue at the bottom-left.
    auto b = std::make_unique<TBitmap>(40, 20, pf24bit);
    b->Canvas().FillRect({0, 0, 40, 20}, clWhite);
    b->Canvas().FillRect({0, 0, 10, 5}, RGBColor(255, 0, 0));
    b->Canvas().FillRect({0, 15, 10, 20}, RGBColor(0, 0, 255));
    TImageAdapter view;
    view.resize(200, 200);
    view.Picture().SetGraphic(std::move(b));
    // Each QPoint names a corner by its sides: x is 1 for right, y is 1 for bottom. The turns add
    // up from case to case: after the first, red is at {1, 0}, top right, and blue at {0, 0}, top
    // left. Four turns clockwise bring the start back, and the last case goes one turn the other
    // way.
    struct Case {
        int turns;
        QPoint red, blue;  // corners of the drawn rectangle: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
    } cases[] = {{1, {1, 0}, {0, 0}}, {1, {1, 1}, {1, 0}}, {1, {0, 1}, {1, 1}}, {1, {0, 0}, {0, 1}}, {-1, {0, 1}, {1, 1}}};
    int turns = 0;
    for (const Case& c : cases) {
        view.Rotate(c.turns);
        turns += c.turns;
        const QRect d = view.DrawnRect().toRect();
        // After an odd number of quarter turns the 40 x 20 picture is 20 wide. It is not enlarged
        // to fill the 200 x 200 view.
        EXPECT_EQ(d.width(), turns % 2 ? 20 : 40);
        const QImage img = view.Rendered();
        auto corner = [&](QPoint which) {
            // Looks one pixel inside the edge. QRect::right() is already the last column, so
            // right() - 1 is the one before it, still well within the coloured patch.
            return img.pixel(which.x() ? d.right() - 1 : d.left() + 1, which.y() ? d.bottom() - 1 : d.top() + 1);
        };
        EXPECT_EQ(corner(c.red), qRgb(255, 0, 0)) << turns;
        EXPECT_EQ(corner(c.blue), qRgb(0, 0, 255)) << turns;
    }
}

TEST(PhotoView, EnlargementsBeyondTwiceShowSquarePixels) {
    // Black and white columns one pixel wide.
    auto b = std::make_unique<TBitmap>(60, 40, pf24bit);
    // With black and white columns side by side, any blending between neighbours gives a grey,
    // which the count below finds.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) b->SetPixelColor(x, y, x % 2 ? clWhite : clBlack);
    TImageAdapter view;
    view.resize(200, 200);
    view.Picture().SetGraphic(std::move(b));
    while (view.Zoom().Scale() < 4) view.ZoomIn();
    const QImage img = view.Rendered();
    int grey = 0;
    // At scale 4 or more the 60 columns cover at least 240 view pixels, so the row crosses the
    // picture from edge to edge and no background is counted.
    for (int x = 0; x < 200; ++x) {
        const int g = qGray(img.pixel(x, 100));
        if (g > 10 && g < 245) ++grey;
    }
    EXPECT_EQ(grey, 0);
}

TEST(PhotoView, WheelAndDoubleClickZoomAroundThePointer) {
    TImageAdapter view;
    view.resize(576, 412);
    view.Picture().SetGraphic(NoisePicture(2000, 1500));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QPointF at(100, 100);
    // The picture pixel under the pointer is noted before zooming, and must still be there
    // afterwards.
    const QPoint before = PictureAt(view, at.toPoint());
    // A wheel notch is 120 units, so 240 is two notches and the scale grows by kStep twice.
    QWheelEvent up(at, view.mapToGlobal(at), {}, {0, 240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &up);
    EXPECT_FALSE(view.Fitting());
    EXPECT_NEAR(view.Zoom().Scale(), view.Zoom().FitScale() * TZoomState::kStep * TZoomState::kStep, 1e-9);
    const QPoint after = PictureAt(view, at.toPoint());
    // At the fit scale of 412 / 1500, about 0.27, one view pixel spans about 3.6 picture pixels,
    // so 2 is less than one view pixel of drift.
    EXPECT_LE(std::abs(after.x() - before.x()), 2);
    EXPECT_LE(std::abs(after.y() - before.y()), 2);
    // Five notches the other way, more than the two made before, must end in fitting and not below
    // it. Ctrl held down must not stop the zoom.
    QWheelEvent down(at, view.mapToGlobal(at), {}, {0, -600}, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                     false);
    QApplication::sendEvent(&view, &down);
    EXPECT_TRUE(view.Fitting());
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_DOUBLE_EQ(view.Zoom().Scale(), 1.0);
    // A drag pans the zoomed picture; the click it ends with is not one.
    int clicks = 0;
    QObject::connect(&view, &TImageAdapter::clicked, [&] { ++clicks; });
    const QRectF start = view.DrawnRect();
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 200));
    // Built by hand so that it carries the left button as held down, which marks the move as a
    // drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 170), view.mapToGlobal(QPointF(250, 170)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(250, 170));
    EXPECT_EQ(view.DrawnRect().x(), start.x() - 50);
    EXPECT_EQ(view.DrawnRect().y(), start.y() - 30);
    // A single click can be told from a double click only once the double-click time has passed,
    // so counting earlier could miss one.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_EQ(clicks, 0);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_TRUE(view.Fitting());
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 60));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    // One click in all: neither the drag nor the double click just before added to the count.
    EXPECT_EQ(clicks, 1);
}

}  // namespace
