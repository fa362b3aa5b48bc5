/*
 * Keeps a hollow overlay, a child of the window, on top of the focused control. The application's
 * focus signal chooses the target, and event filters on the window and on the target report later
 * changes; all of them end in Follow, which places the frame or hides it.
 */
#include "app/FocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

TFocusRing::TFocusRing(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("FocusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

void TFocusRing::FocusChanged(QWidget* now) {
    // The filter leaves the old control before target_ changes, so only the current one is
    // watched. A destroyed control has already made the QPointer null.
    if (target_) target_->removeEventFilter(this);
    // Focus on the window itself, or in another window such as a dialog, counts as no target and
    // hides the frame.
    target_ = now && now != parentWidget() && now->window() == parentWidget() ? now : nullptr;
    if (target_) target_->installEventFilter(this);
    Follow();
}

void TFocusRing::Follow() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    // The control may sit inside nested containers, so its corner is converted to the window's
    // coordinates, which are those of the frame.
    const QRect r(target_->mapTo(parentWidget(), QPoint(0, 0)), target_->size());
    setGeometry(r);
    // Only the frame's edges are drawn into; the rest lets the control show.
    setMask(QRegion(rect()).subtracted(QRegion(rect().adjusted(2, 2, -2, -2))));
    raise();
    show();
    update();
}

bool TFocusRing::eventFilter(QObject* watched, QEvent* event) {
    // The window lays its controls out again on a resize, after this filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        QMetaObject::invokeMethod(this, &TFocusRing::Follow, Qt::QueuedConnection);
    if (watched == target_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide: Follow(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFocusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Highlight));
}
