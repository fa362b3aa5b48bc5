/*
 * Paints a vertical gradient band over the whole widget and, when asked, the logo text on top. The
 * layout is worked out afresh from the widget's current size at each paint, so nothing is cached
 * between paints.
 */
#include "app/Banner.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

TGPanel::TGPanel(QWidget* parent, bool withLogo) : QWidget(parent), withLogo_(withLogo) {}

void TGPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 48, 112));
    g.setColorAt(1, QColor(150, 180, 230));
    p.fillRect(rect(), g);
    if (withLogo_) {
        p.setRenderHint(QPainter::Antialiasing);
        // The wide banner of the main window carries the logo on the left and
        // a subtitle; a narrow one (the about box) only the centred logo.
        const bool wide = width() >= 600;
        QFont f(QStringLiteral("DejaVu Sans"));
        // The text height follows the band: 75 pixels high gives 75 * 9 / 20 = 33, and the floor
        // of 12 keeps a very low band legible.
        f.setPixelSize(std::max(12, height() * 9 / 20));
        f.setBold(true);
        f.setItalic(true);
        p.setFont(f);
        const Qt::Alignment align = Qt::AlignVCenter | (wide ? Qt::AlignLeft : Qt::AlignHCenter);
        QRect r = wide ? rect().adjusted(18, 2, 0, 0) : rect();
        p.setPen(QColor(0, 0, 0, 90));
        // The translucent black copy goes first, two pixels down and right, so that the white text
        // covers it and leaves a shadow.
        p.drawText(r.translated(2, 2), align, QStringLiteral("IMAFOLIO"));
        p.setPen(Qt::white);
        p.drawText(r, align, QStringLiteral("IMAFOLIO"));
        if (wide) {
            QFont small(QStringLiteral("DejaVu Sans"), 9);
            p.setFont(small);
            p.drawText(rect().adjusted(0, 0, -16, 0), Qt::AlignVCenter | Qt::AlignRight,
                       QStringLiteral("Visionneuse d'images et export PDF"));
        }
    }
}
