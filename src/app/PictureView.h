#pragma once
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "browse/PictureCache.h"
#include "platform/photo/Picture.h"

// The picture view: shows its picture holder centred, reduced to fit, never
// enlarged; a multi-frame picture advances by its frames' delays.
class TImageAdapter : public QWidget {
    Q_OBJECT
public:
    explicit TImageAdapter(QWidget* parent = nullptr);

    TPicture& Picture() { return picture_; }
    // The rectangle the picture is drawn into, in widget coordinates.
    TRect DrawRect() const;
    // The widget as the user sees it (for tests and screenshots).
    QImage Rendered();

    // What this view would draw for a picture, as a function that another
    // thread can run before the picture is handed over. It fails with the
    // picture's error when the picture's data turns out invalid as it is
    // drawn.
    TRenderFn RenderFunction(QSize reducedBox = {}) const;
    // The same for a view of w x h on the background colour bg, before there
    // is one. Both also make the reduced copy a view of reducedBox shows.
    static TRenderFn RenderFunction(int w, int h, const QColor& bg, QSize reducedBox);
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

signals:
    void clicked();
    void contextMenuRequested();
    // After a paint that showed a picture.
    void painted();

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void PictureChanged();
    void Render();
    TColor Background() const;
    void NextFrame();

    TPicture picture_;
    QImage cache_;
    bool cacheValid_ = false;
    QTimer frameTimer_;
};
