#include "app/PictureView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include "app/DisplayRule.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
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

void TImageAdapter::Render() {
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    QColor bg = palette().color(backgroundRole());
    TBitmap back;
    back.SetPixelFormat(pf32bit);
    back.SetSize(w, h);
    TCanvas& c = back.Canvas();
    c.FillRect({0, 0, w, h}, RGBColor(static_cast<uint8_t>(bg.red()), static_cast<uint8_t>(bg.green()),
                                      static_cast<uint8_t>(bg.blue())));
    if (const TGraphic* g = picture_.Graphic()) {
        c.StretchMode = smSmooth;
        try {
            g->Draw(c, DrawRect());
        } catch (const std::exception&) {
            // A picture that cannot draw itself leaves the view empty.
        }
    }
    cache_ = BitmapImageView(back).copy();
    cacheValid_ = true;
}

QImage TImageAdapter::Rendered() {
    if (!cacheValid_ || cache_.size() != size()) Render();
    return cache_;
}

void TImageAdapter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, Rendered());
}

void TImageAdapter::resizeEvent(QResizeEvent*) { cacheValid_ = false; }

void TImageAdapter::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void TImageAdapter::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    emit contextMenuRequested();
}
