#include "app/Banner.h"

#include <QLinearGradient>
#include <QPainter>

TGPanel::TGPanel(QWidget* parent, bool withLogo) : QWidget(parent), withLogo_(withLogo) {}

void TGPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(16, 48, 112));
    g.setColorAt(1, QColor(150, 180, 230));
    p.fillRect(rect(), g);
    if (withLogo_) {
        p.setRenderHint(QPainter::Antialiasing);
        QFont f(QStringLiteral("DejaVu Sans"), 26, QFont::Bold);
        f.setItalic(true);
        p.setFont(f);
        p.setPen(QColor(0, 0, 0, 90));
        QRect r = rect().adjusted(18, 2, 0, 0);
        p.drawText(r.translated(2, 2), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("IMAFOLIO"));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("IMAFOLIO"));
        QFont small(QStringLiteral("DejaVu Sans"), 9);
        p.setFont(small);
        p.drawText(rect().adjusted(0, 0, -16, 0), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("Visionneuse d'images et export PDF"));
    }
}
