#include "platform/qt/Metafile.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <algorithm>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/qt/BitmapImage.h"
#include "platform/qt/MetafilePlayer.h"

#if defined(__SANITIZE_ADDRESS__)
#define IMAFOLIO_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAFOLIO_LSAN 1
#endif
#endif
#ifdef IMAFOLIO_LSAN
// fontconfig keeps its configuration until the process ends; Qt never
// calls FcFini, so the leak checker would blame every program that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
#endif

namespace {
// Text needs Qt's font database, which lives in a QGuiApplication. The
// window has one; the command-line tool and the tests get an offscreen one
// the first time a metafile is drawn.
bool EnsureFonts() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "imafolio";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app != nullptr;
}
}  // namespace

void TMetafile::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty() || rect.Width() == 0 || rect.Height() == 0) return;
    TRect clip = IntersectRect(canvas.ClipRect(), {std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom),
                                                   std::max(rect.Left, rect.Right), std::max(rect.Top, rect.Bottom)});
    if (clip.IsEmpty()) return;
    TBitmap& target = canvas.Bitmap();
    const TPixelFormat pf = target.PixelFormat();
    const QRectF dest(rect.Left, rect.Top, rect.Width(), rect.Height());
    const uint64_t maxDib = Budget().maxPixels;
    const bool text = EnsureFonts();

    if (pf == pf32bit || pf == pfDevice || pf == pf24bit) {
        // Paint straight into the bitmap's rows.
        QImage img = BitmapImageView(target);
        QPainter p(&img);
        PlayMetafile(parsed_, data_, p, dest, QRectF(clip.Left, clip.Top, clip.Width(), clip.Height()),
                     pf != pf24bit, maxDib, text);
        p.end();
        return;
    }
    // Other formats: play into a 32-bit copy of the area and write it back.
    TBitmap surface = canvas.CopyToSurface(clip);
    {
        QImage img = BitmapImageView(surface);
        QPainter p(&img);
        QRectF local = dest.translated(-clip.Left, -clip.Top);
        PlayMetafile(parsed_, data_, p, local, QRectF(0, 0, clip.Width(), clip.Height()), true, maxDib, text);
    }
    canvas.CopyFromSurface(clip, surface);
}
