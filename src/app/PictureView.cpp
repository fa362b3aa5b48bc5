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
#include "platform/kinds/OleGraphic.h"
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
    // A resize draws the picture again on a decoding thread once the size
    // has stayed a moment.
    redrawTimer_.setSingleShot(true);
    redrawTimer_.setInterval(40);
    connect(&redrawTimer_, &QTimer::timeout, this, &TImageAdapter::RedrawAside);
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
    ++redrawTicket_;
    fullStop_->store(true);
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

// The picture at its own size from a copy of its own, decoded straight
// into the rows of the result when it is a JPEG picture (turned into their
// places when it is turned upright); null when it cannot be made so.
QImage DecodeFull(const TGraphic& g) {
    auto b = std::make_unique<TBitmap>();
    if (auto* upright = dynamic_cast<const TUprightGraphic*>(&g)) {
        if (!upright->UprightCopy(*b)) return {};
        return KeepingBitmap(std::move(b));
    }
    auto* jpeg = dynamic_cast<const TJPEGImage*>(&g);
    if (!jpeg || !jpeg->CanDecodeRows() || jpeg->Scale() != jsFullSize) return {};
    b->SetPixelFormat(pf24bit);
    b->SetSizeForOverwrite(jpeg->Width(), jpeg->Height());
    jpeg->DrawOnce(b->Canvas(), 0, 0);
    return KeepingBitmap(std::move(b));
}

// The picture at its own size for the full-resolution drawing, on a
// decoding thread.
QImage FullSize(const TGraphic& g, TColor bg) {
    QImage full = DecodeFull(g);
    if (!full.isNull()) return full;
    if (!g.Transparent()) {
        // Most kinds give their pixels as a bitmap faster than they draw.
        auto b = std::make_unique<TBitmap>();
        b->Assign(g);
        if (b->Width() == g.Width() && b->Height() == g.Height() && !BitmapImageView(std::as_const(*b)).isNull())
            return KeepingBitmap(std::move(b));
    }
    return DrawWhole(g, g.Width(), g.Height(), bg);
}

// Kinds that keep what they decode as they are drawn, or wrap one: another
// thread works on a copy of their data, never on the picture on show.
bool DecodesAsDrawn(const TGraphic& g) {
    return dynamic_cast<const TJPEGImage*>(&g) || dynamic_cast<const TUprightGraphic*>(&g) ||
           dynamic_cast<const TOleGraphic*>(&g) || g.FrameCount() > 1;
}

// Whether the full decode of a picture on show is made ahead of a zoom: a
// JPEG photo larger than the view, whose decode is the slow part of a zoom,
// and not so large that holding it beside its fitted drawing would weigh.
bool WorthDecodingAhead(const TGraphic& g, int viewW, int viewH) {
    constexpr uint64_t kMostBytesAhead = uint64_t{192} << 20;  // 64 megapixels
    const TGraphic* inner = &g;
    if (auto* upright = dynamic_cast<const TUprightGraphic*>(&g)) inner = &upright->Inner();
    auto* jpeg = dynamic_cast<const TJPEGImage*>(inner);
    if (!jpeg || !jpeg->CanDecodeRows() || g.Transparent() || g.FrameCount() > 1) return false;
    if (g.Width() <= viewW && g.Height() <= viewH) return false;
    return uint64_t(g.Width()) * uint64_t(g.Height()) * 3 <= kMostBytesAhead;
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
    // What is seen once the drawing of the new size is made.
    if (FitStale()) fitValid_ = false;
    const qreal dpr = devicePixelRatioF();
    QImage img(QSize(std::max(width(), 1), std::max(height(), 1)) * dpr, QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    Paint(p);
    return img;
}

QSize TImageAdapter::FitSize() const {
    TZoomState fitted = zoom_;
    fitted.Fit();
    const TZoomState::Rect d = fitted.Drawn();
    const qreal dpr = devicePixelRatioF();
    return {static_cast<int>(std::lround(d.W * dpr)), static_cast<int>(std::lround(d.H * dpr))};
}

bool TImageAdapter::FitStale() const {
    return fitValid_ && !fit_.isNull() && fit_.size() != FitSize() && RedrawnAside();
}

const QImage& TImageAdapter::FitImage() {
    TZoomState fitted = zoom_;
    fitted.Fit();
    const TZoomState::Rect d = fitted.Drawn();
    const qreal dpr = devicePixelRatioF();
    const QSize fitSize = FitSize();
    const int dw = fitSize.width(), dh = fitSize.height();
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

void TImageAdapter::RequestFullResolution(bool ahead) {
    if (fullReady_) return;
    if (fullPending_) {
        // Asked for now: a decode made ahead goes before waiting neighbours.
        if (!ahead && fullAhead_ && !fullStarted_->load()) {
            fullStop_->store(true);
            fullPending_ = false;
        } else {
            return;
        }
    }
    const TGraphic* g = picture_.Graphic();
    if (!g) return;
    if (g->FrameCount() <= 1)
        if (const TBitmap* b = g->PixelsInPlace()) {
            // Already decoded: drawn from its own rows, read in place.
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
    // Every other kind is decoded or converted in full on a decoding thread,
    // the view showing the fitted drawing, enlarged, meanwhile: a kind that
    // decodes as it draws from a copy of its own (its compressed data, a few
    // megabytes), any other from the picture itself, shared.
    fullPending_ = true;
    fullAhead_ = ahead;
    const uint64_t ticket = fullTicket_;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    fullStop_ = stop;
    fullStarted_ = started;
    std::shared_ptr<const TGraphic> source;
    if (DecodesAsDrawn(*g)) {
        std::unique_ptr<TGraphic> copy = g->Clone();
        TDecodeBudget budget = g->Budget();
        budget.stop = stop;  // browsing away stops it at its next row of blocks
        copy->SetBudget(budget);
        if (auto* upright = dynamic_cast<TUprightGraphic*>(copy.get()))
            upright->Inner().SetBudget(budget);
        source = std::move(copy);
    } else {
        source = picture_.Share();
    }
    QPointer<TImageAdapter> self(this);
    const TColor bg = Background();
    auto job = [source, bg, ticket, self, stop, started]() mutable {
        if (stop->load()) return;
        started->store(true);
        QImage img;
        try {
            img = FullSize(*source, bg);
        } catch (const std::exception&) {
            // Left to the fitted drawing (a stopped decode among them).
        }
        source.reset();  // the picture shared is let go here, off the window's thread
        if (stop->load()) return;
        QMetaObject::invokeMethod(
            qApp, [self, ticket, img] { if (self) self->FullResolutionReady(ticket, img); }, Qt::QueuedConnection);
    };
    // Without a worker of the window's (the full-screen view), Qt's pool.
    if (worker_) worker_(std::move(job), !ahead);
    else QThreadPool::globalInstance()->start(std::move(job));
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
        if (FitStale()) {
            // Resized: the drawing of the old size, scaled, until the new one is made.
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(target, fit_, QRectF(0, 0, fit_.width(), fit_.height()));
            if (!redrawTimer_.isActive()) redrawTimer_.start();
            return;
        }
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
    if (SimpleDrawing() && cacheValid_ && cache_.size() != size() && RedrawnAside()) {
        PaintScaled(p);
        if (!redrawTimer_.isActive()) redrawTimer_.start();
    } else if (SimpleDrawing()) {
        p.drawImage(0, 0, Rendered());
    } else {
        Paint(p);
    }
    if (const TGraphic* g = picture_.Graphic()) {
        emit painted();
        // Once the picture is on show (and its neighbours asked for), its
        // full decode, for a zoom to come.
        if (zoom_.Fitting() && !fullReady_ && !fullPending_ && WorthDecodingAhead(*g, width(), height()))
            RequestFullResolution(true);
    }
}

void TImageAdapter::resizeEvent(QResizeEvent*) {
    // The drawing of the old size stays, scaled, until the new one is made
    // (every use of it checks its size).
    SyncView();
    if (picture_.Graphic() && ((SimpleDrawing() && cacheValid_) || (zoom_.Fitting() && FitStale())))
        redrawTimer_.start();
    emit viewChanged();
}

bool TImageAdapter::RedrawnAside() const {
    const TGraphic* g = picture_.Graphic();
    return g && g->FrameCount() <= 1 && !dynamic_cast<const TMetafile*>(g);
}

void TImageAdapter::RedrawAside() {
    const TGraphic* g = picture_.Graphic();
    if (g && !SimpleDrawing() && zoom_.Fitting() && FitStale()) {
        RedrawFitAside();
        return;
    }
    if (!g || !SimpleDrawing() || !cacheValid_ || cache_.size() == size()) return;
    if (!RedrawnAside()) {
        // Animations and metafiles draw here, and quickly.
        update();
        return;
    }
    const uint64_t ticket = ++redrawTicket_;
    // As for the full-resolution drawing: a kind that decodes as it draws
    // from a copy of its own, any other shared.
    std::shared_ptr<const TGraphic> source;
    if (DecodesAsDrawn(*g)) source = g->Clone();
    else source = picture_.Share();
    const int w = std::max(width(), 1), h = std::max(height(), 1);
    const TColor bg = Background();
    QPointer<TImageAdapter> self(this);
    auto job = [source, w, h, bg, ticket, self]() mutable {
        QImage img;
        try {
            img = KeepingBitmap(DrawView(source.get(), w, h, bg));
        } catch (const std::exception&) {
            return;  // drawn here at the next paint instead
        }
        source.reset();
        QMetaObject::invokeMethod(
            qApp, [self, ticket, img] { if (self) self->Redrawn(ticket, img); }, Qt::QueuedConnection);
    };
    if (worker_) worker_(std::move(job), true);
    else QThreadPool::globalInstance()->start(std::move(job));
}

void TImageAdapter::RedrawFitAside() {
    const TGraphic* g = picture_.Graphic();
    const uint64_t ticket = ++redrawTicket_;
    std::shared_ptr<const TGraphic> source;
    if (DecodesAsDrawn(*g)) source = g->Clone();
    else source = picture_.Share();
    const QSize want = FitSize();
    const int turns = zoom_.Rotation();
    const TColor bg = Background();
    QPointer<TImageAdapter> self(this);
    auto job = [source, want, turns, bg, ticket, self]() mutable {
        const bool turned = turns % 2 != 0;
        QImage img = DrawWhole(*source, turned ? want.height() : want.width(), turned ? want.width() : want.height(), bg);
        if (turns != 0) img = img.transformed(QTransform().rotate(90.0 * turns));
        source.reset();
        QMetaObject::invokeMethod(
            qApp, [self, ticket, img] { if (self) self->FitRedrawn(ticket, img); }, Qt::QueuedConnection);
    };
    if (worker_) worker_(std::move(job), true);
    else QThreadPool::globalInstance()->start(std::move(job));
}

void TImageAdapter::FitRedrawn(uint64_t ticket, QImage drawn) {
    if (ticket != redrawTicket_ || !picture_.Graphic() || !zoom_.Fitting() || drawn.size() != FitSize()) return;
    fit_ = std::move(drawn);
    fit_.setDevicePixelRatio(devicePixelRatioF());
    fitValid_ = true;
    update();
}

void TImageAdapter::Redrawn(uint64_t ticket, QImage drawn) {
    if (ticket != redrawTicket_ || drawn.size() != size() || !picture_.Graphic()) return;
    cache_ = std::move(drawn);
    cacheValid_ = true;
    fitValid_ = false;
    update();
}

// The drawing of another size, its picture scaled into where the picture
// goes now: what a resize shows until the picture is drawn again.
void TImageAdapter::PaintScaled(QPainter& p) {
    const TGraphic* g = picture_.Graphic();
    p.fillRect(rect(), palette().color(backgroundRole()));
    const TRect from = DisplayRect(g->Width(), g->Height(), cache_.width(), cache_.height());
    const TRect to = DisplayRect(g->Width(), g->Height(), std::max(width(), 1), std::max(height(), 1));
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(to.Left, to.Top, to.Width(), to.Height()), cache_,
                QRectF(from.Left, from.Top, from.Width(), from.Height()));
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
    ++redrawTicket_;  // a drawing under way is of the other turn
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
