#include "app/PictureView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <optional>

#include "app/DisplayRule.h"
#include "platform/graphics/BandedDrawing.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Canvas.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/UprightGraphic.h"
#include "platform/qt/BitmapImage.h"
#include "platform/qt/Metafile.h"

TImageAdapter::TImageAdapter(QWidget* parent) : QWidget(parent) {
    picture_.OnChange = [this] { PictureChanged(); };
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, &TImageAdapter::NextFrame);
    clickTimer_.setSingleShot(true);
    clickTimer_.setInterval(QApplication::doubleClickInterval());
    connect(&clickTimer_, &QTimer::timeout, this, &TImageAdapter::clicked);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
}

TRect TImageAdapter::DrawRect() const {
    const QRectF r = DrawnRect();
    if (r.isEmpty()) return {};
    const int l = static_cast<int>(std::lround(r.left())), t = static_cast<int>(std::lround(r.top()));
    return {l, t, l + static_cast<int>(std::lround(r.width())), t + static_cast<int>(std::lround(r.height()))};
}

QRectF TImageAdapter::DrawnRect() const {
    if (!picture_.Graphic()) return {};
    TZoomState z = zoom_;
    z.SetView(width(), height(), devicePixelRatioF());
    const TZoomState::Rect d = z.Drawn();
    return {d.X, d.Y, d.W, d.H};
}

void TImageAdapter::SyncView() { zoom_.SetView(width(), height(), devicePixelRatioF()); }

void TImageAdapter::Changed() {
    update();
    emit viewChanged();
}

void TImageAdapter::PictureChanged() {
    cacheValid_ = false;
    fitValid_ = false;
    full_ = QImage();
    fullReady_ = fullPending_ = false;
    ++fullTicket_;  // a decode under way is for another picture
    frameTimer_.stop();
    const TGraphic* g = picture_.Graphic();
    // A picture that only told of a change of its own keeps its zoom and turn.
    if (picture_.Generation() != shownGeneration_ || !g || g->Width() != zoomedWidth_ || g->Height() != zoomedHeight_) {
        shownGeneration_ = picture_.Generation();
        zoomedWidth_ = g ? g->Width() : 0;
        zoomedHeight_ = g ? g->Height() : 0;
        zoom_.SetRotation(0);
        zoom_.SetPicture(zoomedWidth_, zoomedHeight_);
    }
    SyncView();
    if (g && g->FrameCount() > 1) {
        int delay = g->FrameDelayMs(g->CurrentFrame());
        frameTimer_.start(delay <= 10 ? 100 : delay);
    }
    Changed();
}

void TImageAdapter::NextFrame() {
    TGraphic* g = picture_.Graphic();
    if (!g || g->FrameCount() <= 1) return;
    g->SetCurrentFrame((g->CurrentFrame() + 1) % g->FrameCount());
    cacheValid_ = false;
    fitValid_ = false;
    fullReady_ = false;
    if (!zoom_.Fitting()) RequestFullResolution();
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

// An image over a bitmap that it keeps alive.
QImage KeepingBitmap(std::unique_ptr<TBitmap> b) {
    const QImage view = BitmapImageView(std::as_const(*b));
    auto* owner = b.release();
    return QImage(view.constBits(), view.width(), view.height(), view.bytesPerLine(), view.format(),
                  [](void* p) { delete static_cast<TBitmap*>(p); }, owner);
}

// The picture drawn whole at w x h over the background colour (upright).
QImage DrawWhole(const TGraphic& g, int w, int h, TColor bg) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(std::max(w, 1), std::max(h, 1));
    TCanvas& c = b->Canvas();
    c.FillRect({0, 0, b->Width(), b->Height()}, bg);
    c.StretchMode = smSmooth;
    try {
        g.Draw(c, {0, 0, b->Width(), b->Height()});
    } catch (const std::exception&) {
        // Left as the background, as the fitted view does.
    }
    return KeepingBitmap(std::move(b));
}

TColor ToColor(const QColor& c) {
    return RGBColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

// The view's own drawing is 32-bit; the copy outlives the bitmap.
QImage ToImage(const TBitmap& b) { return BitmapImageView(b).copy(); }

// Maps the upright picture of w x h onto its turned form, quarter turns clockwise.
QTransform Turn(int turns, int w, int h) {
    switch (turns) {
    case 1: return QTransform(0, 1, -1, 0, h, 0);
    case 2: return QTransform(-1, 0, 0, -1, w, h);
    case 3: return QTransform(0, -1, 1, 0, 0, w);
    default: return {};
    }
}

// The full decode of a JPEG picture, row by row into a bitmap of its size.
QImage DecodeFull(const TJPEGImage& jpeg) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSizeForOverwrite(jpeg.Width(), jpeg.Height());
    const size_t rowBytes = static_cast<size_t>(jpeg.Width()) * 3;
    TBitmap* target = b.get();
    jpeg.DecodeRows([target, rowBytes](int y, const uint8_t* bgr) {
        if (y >= 0 && y < target->Height()) std::memcpy(target->ScanLine(y).data(), bgr, rowBytes);
    });
    return KeepingBitmap(std::move(b));
}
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

namespace {
// The view's drawing made band by band from the rows of the picture being
// read, as DrawView draws it whole.
struct TFollowedView {
    const TGraphic* reading = nullptr;
    int lastRows = 0;
    bool failed = false;
    std::unique_ptr<TBitmap> back;
    std::optional<TBandedDrawing> band;

    void Rows(const TGraphic& g, int rows, int w, int h, TColor bg) {
        if (failed) return;
        try {
            if (reading != &g || rows < lastRows) {
                // A new picture, or rows taken back: from the background again.
                reading = &g;
                back = DrawView(nullptr, w, h, bg);
                band.emplace(*back, DisplayRect(g.Width(), g.Height(), w, h), smSmooth);
            }
            lastRows = rows;
            band->Advance(g, rows);
        } catch (...) {
            // Drawn whole once read instead, with the errors that brings.
            failed = true;
            back.reset();
        }
    }
    // The drawing of g when it is the picture the rows were of, all drawn.
    std::unique_ptr<TBitmap> Take(const TGraphic& g) {
        if (failed || reading != &g || !band || !band->Complete()) return nullptr;
        return std::move(back);
    }
};
}  // namespace

TRenderFn TImageAdapter::RenderFunction(int w, int h, const QColor& bg, QSize reducedBox) {
    const TColor back = ToColor(bg);
    w = std::max(w, 1), h = std::max(h, 1);
    // Called on the one decoding thread of the load, rows first, then whole.
    auto follow = std::make_shared<TFollowedView>();
    TRenderFn::TWhole whole = [w, h, back, reducedBox, follow](const TGraphic& g) {
        // The view's drawing last: a JPEG picture keeps the reduced decode of its last draw.
        TDrawings d;
        d.Reduced = ReducedCopy(g, reducedBox);
        if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&g)) {
            // Decoded for the view now, its rows told as they come (when the
            // cache follows them): the view is drawn band by band meanwhile.
            const TRect r = DisplayRect(g.Width(), g.Height(), w, h);
            try {
                jpeg->PrepareDraw(r.Width(), r.Height());
            } catch (...) {
                // Drawn whole below, with what that gives.
            }
        }
        d.View = follow->Take(g);
        if (!d.View) d.View = DrawView(&g, w, h, back, true);
        return d;
    };
    TRenderFn::TRows rows = [w, h, back, follow](const TGraphic& g, int n) { follow->Rows(g, n, w, h, back); };
    return TRenderFn(std::move(whole), std::move(rows));
}

TRenderFn TImageAdapter::PrepareFunction(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    TRenderFn::TWhole prepare = [w, h](const TGraphic& g) {
        const TRect r = DisplayRect(g.Width(), g.Height(), w, h);
        if (auto* jpeg = dynamic_cast<const TJPEGImage*>(&g)) {
            jpeg->PrepareDraw(r.Width(), r.Height());
        } else if (auto* up = dynamic_cast<const TUprightGraphic*>(&g);
                   up && dynamic_cast<const TJPEGImage*>(&up->Inner())) {
            // A turned or converted JPEG keeps its drawing of the last size:
            // made once now at the size the view will ask for.
            DrawView(&g, w, h, clWhite, true);
        }
        return TDrawings{};
    };
    return TRenderFn(std::move(prepare), {}, true);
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

// Fitted, upright, one view pixel per device pixel: the drawing of the whole
// view made once (possibly beside the decode) is what is shown.
bool TImageAdapter::SimpleDrawing() const {
    return zoom_.Fitting() && zoom_.Rotation() == 0 && devicePixelRatioF() == 1.0;
}

QImage TImageAdapter::Rendered() {
    SyncView();
    if (SimpleDrawing()) {
        if (!cacheValid_ || cache_.size() != size()) Render();
        return cache_;
    }
    const qreal dpr = devicePixelRatioF();
    QImage img(QSize(std::max(width(), 1), std::max(height(), 1)) * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    Paint(p);
    return img;
}

const QImage& TImageAdapter::FitImage() {
    TZoomState fitted = zoom_;
    fitted.Fit();
    const TZoomState::Rect d = fitted.Drawn();
    const qreal dpr = devicePixelRatioF();
    const int dw = static_cast<int>(std::lround(d.W * dpr)), dh = static_cast<int>(std::lround(d.H * dpr));
    if (fitValid_ && fit_.width() == dw && fit_.height() == dh) return fit_;
    const TGraphic* g = picture_.Graphic();
    const bool turned = zoom_.Rotation() % 2 != 0;
    if (zoom_.Rotation() == 0 && dpr == 1.0 && cacheValid_ && cache_.size() == size()) {
        // The view's drawing already holds it.
        fit_ = cache_.copy(static_cast<int>(d.X), static_cast<int>(d.Y), dw, dh);
    } else {
        fit_ = DrawWhole(*g, turned ? dh : dw, turned ? dw : dh, Background());
        if (zoom_.Rotation() != 0) fit_ = fit_.transformed(QTransform().rotate(90.0 * zoom_.Rotation()));
    }
    fit_.setDevicePixelRatio(dpr);
    fitValid_ = true;
    return fit_;
}

void TImageAdapter::RequestFullResolution() {
    if (fullReady_ || fullPending_) return;
    const TGraphic* g = picture_.Graphic();
    if (!g) return;
    if (auto* b = dynamic_cast<const TBitmap*>(g); b && g->FrameCount() <= 1 && !g->Transparent()) {
        // Already decoded: drawn from its own rows.
        full_ = BitmapImageView(*b);
        if (!full_.isNull()) {
            fullReady_ = true;
            return;
        }
    }
    // Animations (their frames change under the view) and metafiles (played
    // with the window's painter) are drawn here; both are small.
    if (g->FrameCount() > 1 || dynamic_cast<const TMetafile*>(g)) {
        full_ = DrawWhole(*g, g->Width(), g->Height(), Background());
        fullReady_ = true;
        return;
    }
    // Every other kind is decoded or drawn in full on a decoding thread, from
    // a copy of its own; the view goes on showing the fitted drawing,
    // enlarged, meanwhile.
    auto* jpeg = dynamic_cast<const TJPEGImage*>(g);
    const bool rows = jpeg && jpeg->CanDecodeRows() && jpeg->Scale() == jsFullSize;
    {
        fullPending_ = true;
        const uint64_t ticket = fullTicket_;
        std::shared_ptr<const TGraphic> copy(g->Clone());
        QPointer<TImageAdapter> self(this);
        const TColor bg = Background();
        auto make = [copy, rows, bg] {
            try {
                if (rows) return DecodeFull(static_cast<const TJPEGImage&>(*copy));
                if (!copy->Transparent()) {
                    // Most kinds give their pixels as a bitmap faster than they draw.
                    auto b = std::make_unique<TBitmap>();
                    b->Assign(*copy);
                    if (b->Width() == copy->Width() && b->Height() == copy->Height() &&
                        !BitmapImageView(std::as_const(*b)).isNull())
                        return KeepingBitmap(std::move(b));
                }
                return DrawWhole(*copy, copy->Width(), copy->Height(), bg);
            } catch (const std::exception&) {
                return QImage();  // left to the fitted drawing
            }
        };
        auto job = [make, ticket, self] {
            QImage img = make();
            QMetaObject::invokeMethod(
                qApp, [self, ticket, img] { if (self) self->FullResolutionReady(ticket, img); }, Qt::QueuedConnection);
        };
        // Without a worker of the window's (the full-screen view), Qt's pool.
        if (worker_) worker_(std::move(job));
        else QThreadPool::globalInstance()->start(std::move(job));
    }
}

void TImageAdapter::FullResolutionReady(uint64_t ticket, QImage image) {
    if (ticket != fullTicket_) return;
    fullPending_ = false;
    if (image.isNull()) return;
    full_ = std::move(image);
    fullReady_ = true;
    Changed();
}

void TImageAdapter::Paint(QPainter& p) {
    const QColor bg = palette().color(backgroundRole());
    p.fillRect(QRectF(0, 0, width(), height()), bg);
    const TGraphic* g = picture_.Graphic();
    if (!g || !zoom_.HasPicture()) return;
    const TZoomState::Rect d = zoom_.Drawn();
    const QRectF target(d.X, d.Y, d.W, d.H);
    if (zoom_.Fitting()) {
        p.drawImage(target.topLeft(), FitImage());
        return;
    }
    if (!fullReady_) {
        // Until the picture's own pixels are on hand, its fitted drawing enlarged.
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QImage& fit = FitImage();
        p.drawImage(target, fit, QRectF(0, 0, fit.width(), fit.height()));
        return;
    }
    // The picture's pixels, turned and scaled; only the part in the view.
    const double k = d.W / zoom_.ShownWidth();
    const QTransform toView = Turn(zoom_.Rotation(), full_.width(), full_.height()) * QTransform::fromScale(k, k) *
                              QTransform::fromTranslate(d.X, d.Y);
    bool invertible = false;
    const QTransform back = toView.inverted(&invertible);
    if (!invertible) return;
    QRectF source = back.mapRect(QRectF(0, 0, width(), height())).adjusted(-2, -2, 2, 2);
    source = source.intersected(QRectF(0, 0, full_.width(), full_.height()));
    const QRect whole = source.toAlignedRect();
    if (whole.isEmpty()) return;
    p.setTransform(toView, true);
    // Enlarged beyond twice, the pixels show as squares to inspect.
    p.setRenderHint(QPainter::SmoothPixmapTransform, zoom_.Scale() <= 2.0);
    p.drawImage(QRectF(whole), full_, QRectF(whole));
}

void TImageAdapter::paintEvent(QPaintEvent*) {
    SyncView();
    QPainter p(this);
    if (SimpleDrawing()) p.drawImage(0, 0, Rendered());
    else Paint(p);
    if (picture_.Graphic()) emit painted();
}

void TImageAdapter::resizeEvent(QResizeEvent*) {
    cacheValid_ = false;
    fitValid_ = false;
    SyncView();
    emit viewChanged();
}

// ---- zoom, pan and turn

void TImageAdapter::FitToView() {
    if (zoom_.Fitting()) return;
    zoom_.Fit();
    Changed();
}

void TImageAdapter::ToggleActualSize(QPointF at) {
    if (!picture_.Graphic()) return;
    SyncView();
    zoom_.ToggleActualSize(at.x(), at.y());
    if (!zoom_.Fitting()) RequestFullResolution();
    Changed();
}

void TImageAdapter::ActualSize() {
    if (!picture_.Graphic()) return;
    SyncView();
    if (zoom_.FitScale() >= 1.0) zoom_.Fit();
    else zoom_.SetScale(1.0, width() / 2.0, height() / 2.0);
    if (!zoom_.Fitting()) RequestFullResolution();
    Changed();
}

void TImageAdapter::ZoomIn(QPointF at) {
    if (!picture_.Graphic()) return;
    SyncView();
    zoom_.ZoomIn(at.x(), at.y());
    if (!zoom_.Fitting()) RequestFullResolution();
    Changed();
}

void TImageAdapter::ZoomOut(QPointF at) {
    if (!picture_.Graphic() || zoom_.Fitting()) return;
    SyncView();
    zoom_.ZoomOut(at.x(), at.y());
    Changed();
}

bool TImageAdapter::PanStep(int dx, int dy) {
    if (!picture_.Graphic() || zoom_.Fitting()) return false;
    if (zoom_.Pan(-dx * width() / 10.0, -dy * height() / 10.0)) Changed();
    return true;
}

void TImageAdapter::Rotate(int quarterTurns) {
    if (!picture_.Graphic()) return;
    zoom_.SetRotation(zoom_.Rotation() + quarterTurns);
    SyncView();
    fitValid_ = false;
    Changed();
}

// ---- mouse

void TImageAdapter::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    pressed_ = true;
    dragged_ = false;
    pressAt_ = lastDrag_ = e->position();
}

void TImageAdapter::mouseMoveEvent(QMouseEvent* e) {
    if (!pressed_ || zoom_.Fitting()) return;
    const QPointF at = e->position();
    if (!dragged_ && (at - pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    if (!dragged_) setCursor(Qt::ClosedHandCursor);
    dragged_ = true;
    if (zoom_.Pan(at.x() - lastDrag_.x(), at.y() - lastDrag_.y())) Changed();
    lastDrag_ = at;
}

void TImageAdapter::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The release that ends a double click is not a click of its own.
    if (!pressed_) return;
    const bool wasDrag = dragged_;
    pressed_ = dragged_ = false;
    if (wasDrag) {
        unsetCursor();
        return;
    }
    if (rect().contains(e->position().toPoint())) clickTimer_.start();
}

void TImageAdapter::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // The click that began it does not count.
    clickTimer_.stop();
    pressed_ = false;
    ToggleActualSize(e->position());
}

void TImageAdapter::wheelEvent(QWheelEvent* e) {
    e->accept();
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0 || !picture_.Graphic()) return;
    for (int i = 0; i < std::abs(steps); ++i) {
        if (steps > 0) ZoomIn(e->position());
        else ZoomOut(e->position());
    }
}

void TImageAdapter::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    emit contextMenuRequested();
}
