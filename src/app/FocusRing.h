#pragma once
#include <QPointer>
#include <QWidget>

// A clear frame around the control that has the keyboard focus in a window,
// whatever the style draws itself: two pixels of the highlight colour just
// inside the control's edges, never in the way of the mouse.
class TFocusRing : public QWidget {
    Q_OBJECT
public:
    explicit TFocusRing(QWidget* window);
    // The control framed now (null when none of the window has the focus).
    QWidget* Target() const { return target_; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FocusChanged(QWidget* now);
    void Follow();

    QPointer<QWidget> target_;
};
