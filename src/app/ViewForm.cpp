#include "app/ViewForm.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "app/Banner.h"
#include "platform/Graphic.h"

TViewForm::TViewForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ViewForm"));
    setWindowTitle(QStringLiteral(" Zooms"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_StyledBackground);
    resize(716, 472);
    Image1 = new TImageAdapter(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(9, 7, 697, 457);
    connect(Image1, &TImageAdapter::contextMenuRequested, this, &QDialog::close);
}

void TViewForm::ShowPicture(const TGraphic* g) { Image1->Picture().Assign(g); }

void TViewForm::FormActivate() {
    QScreen* s = QGuiApplication::primaryScreen();
    QSize sz = s ? s->geometry().size() : QSize(1024, 768);
    setGeometry(0, 0, sz.width(), sz.height());
    Image1->resize(sz.width() - 20, sz.height() - 20);
    FormResize();
}

void TViewForm::FormResize() {
    Image1->move((width() - Image1->width()) / 2, (height() - Image1->height()) / 2);
}

void TViewForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
}

void TViewForm::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FormResize();
}

void TViewForm::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    close();
}

// ---- about box

const char* const TProposForm::kMail = "contact@imafolio.example";
const char* const TProposForm::kWeb = "https://imafolio.example/";

namespace {
class AboutPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(1, QColor(230, 240, 250));
        p.fillRect(rect(), sky);
        p.setBrush(QColor(250, 210, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(width() * 0.75, height() * 0.3), 14, 14);
        QPolygonF hills;
        hills << QPointF(0, height()) << QPointF(0, height() * 0.7) << QPointF(width() * 0.35, height() * 0.45)
              << QPointF(width() * 0.6, height() * 0.7) << QPointF(width() * 0.8, height() * 0.55)
              << QPointF(width(), height() * 0.75) << QPointF(width(), height());
        p.setBrush(QColor(60, 130, 70));
        p.drawPolygon(hills);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

QLabel* Text(QWidget* parent, const QString& text, QPoint at, bool bold) {
    auto* l = new QLabel(text, parent);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(bold);
    l->setFont(f);
    l->move(at);
    l->adjustSize();
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

QLabel* Link(QWidget* parent, const char* name, const QString& target, const QString& caption, QRect r,
             const QString& hover) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    l->setFont(f);
    l->setText(QStringLiteral("<a href=\"%1\" style=\"color:black;text-decoration:none\">%2</a>").arg(target, caption));
    l->setOpenExternalLinks(true);
    l->setCursor(Qt::PointingHandCursor);
    l->setGeometry(r);
    l->setToolTip(target);
    l->setStyleSheet(QStringLiteral("QLabel:hover { background: palette(button); }"));
    QObject::connect(l, &QLabel::linkHovered, l, [l, target, caption, hover](const QString& link) {
        QString color = link.isEmpty() ? QStringLiteral("black") : hover;
        QString deco = link.isEmpty() ? QStringLiteral("none") : QStringLiteral("underline");
        l->setText(QStringLiteral("<a href=\"%1\" style=\"color:%3;text-decoration:%4\">%2</a>")
                       .arg(target, caption, color, deco));
    });
    return l;
}
}  // namespace

TProposForm::TProposForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProposForm"));
    setWindowTitle(QStringLiteral("ProposForm"));
    setFixedSize(382, 226);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto* top = new TGPanel(this, true);
    top->setGeometry(0, 0, 382, 55);
    auto* pic = new AboutPicture(this);
    pic->setGeometry(109, 59, 164, 109);
    auto* bottom = new TGPanel(this, false);
    bottom->setGeometry(0, 171, 382, 55);
    Text(bottom, QStringLiteral("E mail :"), {67, 8}, true)->setObjectName(QStringLiteral("Label1"));
    Link(bottom, "AsUrlLabel2", QStringLiteral("mailto:") + QString::fromUtf8(kMail), QString::fromUtf8(kMail),
         {127, 8, 192, 18}, QStringLiteral("#004080"));
    Text(bottom, QStringLiteral("Site Web :"), {52, 27}, true)->setObjectName(QStringLiteral("Label4"));
    Link(bottom, "AsUrlLabel3", QString::fromUtf8(kWeb), QString::fromUtf8(kWeb), {134, 27, 206, 19},
         QStringLiteral("maroon"));
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TProposForm::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    close();
}
