#include "app/PictureView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "app/DisplayRule.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "platform/qt/BitmapImage.h"

TImageAdapter::TImageAdapter(QWidget* parent) : QWidget(parent) {
    picture_.OnChange = [this] { PictureChanged(); };
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &TImageAdapter::NextFrame);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TRect TImageAdapter::DrawRect() const {
    const TGraphic* g = picture_.Graphic();
    if (!g) return {};
    return DisplayRect(g->Width(), g->Height(), width(), height());
}

void TImageAdapter::PictureChanged() {
    cacheValid_ = false;
    frameTimer_.stop();
    const TGraphic* g = picture_.Graphic();
    if (g && g->FrameCount() > 1) {
        int delay = g->FrameDelayMs(g->CurrentFrame());
        frameTimer_.start(delay <= 10 ? 100 : delay);
    }
    update();
}

void TImageAdapter::NextFrame() {
    TGraphic* g = picture_.Graphic();
    if (!g || g->FrameCount() <= 1) return;
    g->SetCurrentFrame((g->CurrentFrame() + 1) % g->FrameCount());
    cacheValid_ = false;
    int delay = g->FrameDelayMs(g->CurrentFrame());
    frameTimer_.start(delay <= 10 ? 100 : delay);
    update();
}

namespace {
// A picture whose data turns out invalid when decoded fails the drawing
// with its error when invalidFails, else leaves the view empty.
std::unique_ptr<TBitmap> DrawView(const TGraphic* g, int w, int h, TColor bg, bool invalidFails = false) {
    auto back = std::make_unique<TBitmap>();
    back->SetPixelFormat(pf32bit);
    back->SetSize(w, h);
    TCanvas& c = back->Canvas();
    c.FillRect({0, 0, w, h}, bg);
    if (g) {
        c.StretchMode = smSmooth;
        try {
            g->Draw(c, DisplayRect(g->Width(), g->Height(), w, h));
        } catch (const EInvalidGraphic&) {
            if (invalidFails) throw;
        } catch (const std::exception&) {
            // A picture that cannot draw itself leaves the view empty.
        }
    }
    return back;
}

TColor ToColor(const QColor& c) {
    return RGBColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// The view's own drawing is 32-bit; the copy outlives the bitmap.
QImage ToImage(const TBitmap& b) { return BitmapImageView(b).copy(); }
}  // namespace

TColor TImageAdapter::Background() const { return ToColor(palette().color(backgroundRole())); }

void TImageAdapter::Render() {
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    cache_ = ToImage(*DrawView(picture_.Graphic(), w, h, Background()));
    cacheValid_ = true;
}

TRenderFn TImageAdapter::RenderFunction(QSize reducedBox) const {
    return RenderFunction(width(), height(), palette().color(backgroundRole()), reducedBox);
}

TRenderFn TImageAdapter::RenderFunction(int w, int h, const QColor& bg, QSize reducedBox) {
    const TColor back = ToColor(bg);
    w = std::max(w, 1), h = std::max(h, 1);
    return [w, h, back, reducedBox](const TGraphic& g) {
        // The view's drawing last: a JPEG picture keeps the reduced decode of its last draw.
        TDrawings d;
        d.Reduced = ReducedCopy(g, reducedBox);
        d.View = DrawView(&g, w, h, back, true);
        return d;
    };
}

std::unique_ptr<TBitmap> TImageAdapter::ReducedCopy(const TGraphic& g, QSize box) {
    // Twice the box each way: below that a reduction costs little per paint.
    if (box.isEmpty() || g.Transparent() || g.FrameCount() > 1 ||
        (g.Width() <= 2 * box.width() && g.Height() <= 2 * box.height()))
        return nullptr;
    const TRect r = DisplayRect(g.Width(), g.Height(), box.width(), box.height());
    auto copy = std::make_unique<TBitmap>();
    copy->SetPixelFormat(pf24bit);
    copy->SetSize(r.Width(), r.Height());
    copy->Canvas().StretchMode = smSmooth;
    g.Draw(copy->Canvas(), {0, 0, r.Width(), r.Height()});
    return copy;
}

void TImageAdapter::OfferRendering(const TBitmap& drawn) {
    if (!picture_.Graphic() || drawn.Width() != std::max(width(), 1) || drawn.Height() != std::max(height(), 1)) return;
    cache_ = ToImage(drawn);
    cacheValid_ = true;
}

std::unique_ptr<TBitmap> TImageAdapter::TakeRendering() const {
    if (!cacheValid_ || cache_.isNull() || cache_.size() != size() || cache_.format() != QImage::Format_RGB32)
        return nullptr;
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf32bit);
    b->SetSizeForOverwrite(cache_.width(), cache_.height());
    const size_t rowBytes = static_cast<size_t>(cache_.width()) * 4;
    for (int y = 0; y < cache_.height(); ++y) std::memcpy(b->ScanLine(y).data(), cache_.constScanLine(y), rowBytes);
    return b;
}

QImage TImageAdapter::Rendered() {
    if (!cacheValid_ || cache_.size() != size()) Render();
    return cache_;
}

void TImageAdapter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Rendered());
    if (picture_.Graphic()) emit painted();
}

void TImageAdapter::resizeEvent(QResizeEvent*) { cacheValid_ = false; }

void TImageAdapter::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TImageAdapter::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    emit contextMenuRequested();
}
