#pragma once
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

#include "app/ZoomState.h"
#include "browse/PictureCache.h"
#include "platform/photo/Picture.h"

// The picture view: shows its picture holder centred, reduced to fit, never
// enlarged; a multi-frame picture advances by its frames' delays. The user
// may zoom it (the wheel, a double click, the window's keys), pan it by
// dragging, and turn it by quarter turns; a new picture is shown fitted and
// upright again.
class TImageAdapter : public QWidget {
    Q_OBJECT
public:
    explicit TImageAdapter(QWidget* parent = nullptr);

    TPicture& Picture() { return picture_; }
    const TPicture& Picture() const { return picture_; }
    // The rectangle the picture is drawn into, in widget coordinates.
    TRect DrawRect() const;
    // The same before rounding (the picture may lie partly outside the view).
    QRectF DrawnRect() const;
    // The widget as the user sees it (for tests and screenshots), at its
    // device pixel ratio.
    QImage Rendered();

    // What this view would draw for a picture, as a function that another
    // thread can run before the picture is handed over. It fails with the
    // picture's error when the picture's data turns out invalid as it is
    // drawn.
    TRenderFn RenderFunction(QSize reducedBox = {}) const;
    // The same for a view of w x h on the background colour bg, before there
    // is one. Both also make the reduced copy a view of reducedBox shows.
    static TRenderFn RenderFunction(int w, int h, const QColor& bg, QSize reducedBox);
    // A provisional drawing for before there is a view, for a view of w x h
    // expected: a JPEG picture (turned or not), decoded only when drawn, is
    // decoded for such a view and keeps it, so that the view's own drawing
    // has only the rest to do. It draws nothing itself.
    static TRenderFn PrepareFunction(int w, int h);
    // For a still, opaque picture much larger than a view of box: the picture
    // reduced once to what that view shows of it, with the smooth reduction,
    // so that such a view draws it without going over all its pixels. Null
    // for any other picture.
    static std::unique_ptr<TBitmap> ReducedCopy(const TGraphic& g, QSize box);
    // A drawing made by RenderFunction for the picture now held; kept when it
    // still fits the view.
    void OfferRendering(const TBitmap& drawn);
    // The drawing of the picture on show, when there is a current one.
    std::unique_ptr<TBitmap> TakeRendering() const;

    // Where slow work runs (the full-resolution drawing of a picture that is
    // not a plain bitmap); by default on Qt's global thread pool.
    // An urgent job goes before the jobs that wait.
    using TWorker = std::function<void(std::function<void()>, bool urgent)>;
    void SetWorker(TWorker worker) { worker_ = std::move(worker); }

    // Zoom and turn. The anchor of a zoom is a point of the view; without
    // one, its centre.
    const TZoomState& Zoom() const { return zoom_; }
    bool Fitting() const { return zoom_.Fitting(); }
    void FitToView();
    void ToggleActualSize(QPointF at);
    void ActualSize();
    void ZoomIn(QPointF at);
    void ZoomOut(QPointF at);
    void ZoomIn() { ZoomIn(Centre()); }
    void ZoomOut() { ZoomOut(Centre()); }
    // Moves a zoomed picture by a step (a tenth of the view) in the
    // direction of the signs; false when the picture fits, which leaves the
    // key to browsing.
    bool PanStep(int dx, int dy);
    // Quarter turns, clockwise for a positive count.
    void Rotate(int quarterTurns);
    int RotationDegrees() const { return zoom_.RotationDegrees(); }
    // The full-resolution drawing of a zoomed picture is on hand.
    bool FullResolutionShown() const { return !zoom_.Fitting() && fullReady_; }

signals:
    void clicked();
    void contextMenuRequested();
    // After a paint that showed a picture.
    void painted();
    // The zoom, the position or the turn of the picture on show changed.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void PictureChanged();
    void Render();
    TColor Background() const;
    void NextFrame();
    QPointF Centre() const { return {width() / 2.0, height() / 2.0}; }
    bool SimpleDrawing() const;
    void SyncView();
    void Changed();
    void Paint(QPainter& p);
    const QImage& FitImage();
    // Ahead: for a zoom to come, only when slow work is to be done, and after
    // the work that waits.
    void RequestFullResolution(bool ahead = false);
    void FullResolutionReady(uint64_t ticket, QImage image);
    // After a resize: the view's drawing made again at the new size on a
    // decoding thread, the old one scaled meanwhile.
    bool RedrawnAside() const;
    void RedrawAside();
    void Redrawn(uint64_t ticket, QImage drawn);
    // The same for the fitted drawing of a turned picture or one at device
    // pixels other than the view's.
    QSize FitSize() const;
    bool FitStale() const;
    void RedrawFitAside();
    void FitRedrawn(uint64_t ticket, QImage drawn);
    void PaintScaled(QPainter& p);

    TPicture picture_;
    QImage cache_;
    bool cacheValid_ = false;
    QTimer frameTimer_;
    QTimer redrawTimer_;
    uint64_t redrawTicket_ = 0;

    TZoomState zoom_;
    uint64_t shownGeneration_ = ~uint64_t{0};
    int zoomedWidth_ = 0, zoomedHeight_ = 0;
    TWorker worker_;
    // The fitted drawing of the turned picture at device pixels.
    QImage fit_;
    bool fitValid_ = false;
    // The picture's own pixels, upright as read (not turned).
    QImage full_;
    bool fullReady_ = false, fullPending_ = false, fullAhead_ = false;
    uint64_t fullTicket_ = 0;
    // The decode under way: told to stop, and whether it began.
    std::shared_ptr<std::atomic<bool>> fullStop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> fullStarted_ = std::make_shared<std::atomic<bool>>(false);
    // A left click waits for the double-click interval before it counts.
    QTimer clickTimer_;
    bool pressed_ = false, dragged_ = false;
    QPointF pressAt_, lastDrag_;
};
