/*
 * Provides two dialogs: a frameless view that covers the screen with a picture, and an about box
 * with a drawn scene and two links. The first places itself on the primary screen at each show,
 * centres its image view and turns keys into calls on it. The about box is laid out once, in its
 * constructor, with helpers that make the text and link labels. Both close on a context-menu
 * event. Child widgets are created with a parent, which deletes them.
 */
#include "app/ViewForm.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include <algorithm>

#include "app/Banner.h"
#include "platform/graphics/Graphic.h"

TViewForm::TViewForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ViewForm"));
    setWindowTitle(QStringLiteral(" Zooms"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_StyledBackground);
    // This size holds only until the first show, when FormActivate takes the screen's. Qt holds
    // back the resize event of a hidden widget, so FormResize does not run before Image1 exists.
    resize(716, 472);
    Image1 = new TImageAdapter(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(9, 7, 697, 457);
    // The window has no frame and so no close button; a context-menu request on the view closes it
    // through this signal.
    connect(Image1, &TImageAdapter::contextMenuRequested, this, &QDialog::close);
}

void TViewForm::ShowPicture(const TGraphic* g) { Image1->Picture().Assign(g); }

void TViewForm::FormActivate() {
    QScreen* s = QGuiApplication::primaryScreen();
    QSize sz = s ? s->geometry().size() : QSize(1024, 768);
    setGeometry(0, 0, sz.width(), sz.height());
    // On a 1920 × 1080 screen the view becomes 1900 × 1060 and FormResize puts it at 10, 10. The
    // centring has to follow this line, because it depends on the view's new size.
    Image1->resize(sz.width() - 20, sz.height() - 20);
    FormResize();
}

void TViewForm::FormResize() {
    Image1->move((width() - Image1->width()) / 2, (height() - Image1->height()) / 2);
}

void TViewForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormActivate();
    // The view gets the focus; keys it ignores go up to its parent, where keyPressEvent handles
    // them.
    Image1->setFocus();
}

void TViewForm::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_F11: close(); return;
    case Qt::Key_1: Image1->ActualSize(); return;
    case Qt::Key_Plus: Image1->ZoomIn(); return;
    case Qt::Key_Minus: Image1->ZoomOut(); return;
    case Qt::Key_R: Image1->Rotate(shift ? -1 : 1); return;
    case Qt::Key_Left: Image1->PanStep(-1, 0); return;
    case Qt::Key_Right: Image1->PanStep(1, 0); return;
    case Qt::Key_Up: Image1->PanStep(0, -1); return;
    case Qt::Key_Down: Image1->PanStep(0, 1); return;
    // QDialog closes on Escape, so passing the other keys on keeps that way out.
    default: QDialog::keyPressEvent(e);
    }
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
        // The positions are fractions of the widget's size, while the circle keeps a radius of 14:
        // at 164 × 109 its centre lies at 123, 32.7.
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor(120, 170, 230));
        sky.setColorAt(1, QColor(230, 240, 250));
        p.fillRect(rect(), sky);
        p.setBrush(QColor(250, 210, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(width() * 0.75, height() * 0.3), 14, 14);
        QPolygonF hills;
        // The outline starts and ends in the bottom corners, so closing it runs along the lower
        // edge.
        hills << QPointF(0, height()) << QPointF(0, height() * 0.7) << QPointF(width() * 0.35, height() * 0.45)
              << QPointF(width() * 0.6, height() * 0.7) << QPointF(width() * 0.8, height() * 0.55)
              << QPointF(width(), height() * 0.75) << QPointF(width(), height());
        p.setBrush(QColor(60, 130, 70));
        p.drawPolygon(hills);
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(Qt::NoBrush);
        // One pixel in, so that the edge of the widget does not cut the 2-pixel pen.
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
};

QLabel* Text(QWidget* parent, const QString& text, QPoint at, bool bold) {
    auto* l = new QLabel(text, parent);
    QFont f(QStringLiteral("Arial"));
    // A pixel size, unlike a point size, does not change with the font DPI, so the text keeps to
    // the fixed layout.
    f.setPixelSize(16);
    f.setBold(bold);
    l->setFont(f);
    l->move(at);
    l->adjustSize();
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

// A link label: opens its target through the desktop when clicked, and shows
// its hover look (underlined in its colour, on the button face) only while
// the mouse is over it. Enter and leave events drive the look, because the
// label's linkHovered("") does not come when the mouse leaves the widget.
class TAsUrlLabel : public QLabel {
public:
    TAsUrlLabel(QWidget* parent, const QString& target, const QString& caption, const QString& hover)
        : QLabel(parent), target_(target), caption_(caption), hover_(hover) {
        QFont f(QStringLiteral("Arial"));
        f.setPixelSize(16);
        setFont(f);
        setOpenExternalLinks(true);
        setCursor(Qt::PointingHandCursor);
        setToolTip(target);
        // Sets the first text, which must be there when Link asks for the size hint.
        ShowLook(false);
    }

protected:
    void enterEvent(QEnterEvent* e) override {
        QLabel::enterEvent(e);
        ShowLook(true);
    }
    void leaveEvent(QEvent* e) override {
        QLabel::leaveEvent(e);
        ShowLook(false);
    }

private:
    void ShowLook(bool hovered) {
        const QString colour = hovered ? hover_ : QStringLiteral("black");
        const QString deco = hovered ? QStringLiteral("underline") : QStringLiteral("none");
        // The four values go in with one arg call, so a percent sign and digit inside a target are
        // not taken for a placeholder. Target and caption are escaped because the label reads this
        // as rich text.
        setText(QStringLiteral("<a href=\"%1\" style=\"color:%3;text-decoration:%4\">%2</a>")
                    .arg(target_.toHtmlEscaped(), caption_.toHtmlEscaped(), colour, deco));
        setAutoFillBackground(hovered);
        if (hovered) {
            QPalette pal = palette();
            // Auto-fill paints with the Window colour, so the button colour is put in that role;
            // the empty palette set on leaving brings back the inherited one.
            pal.setColor(QPalette::Window, pal.color(QPalette::Button));
            setPalette(pal);
        } else {
            setPalette(QPalette());
        }
    }

    QString target_, caption_, hover_;
};

QLabel* Link(QWidget* parent, const char* name, const QString& target, const QString& caption, QRect r,
             const QString& hover) {
    auto* l = new TAsUrlLabel(parent, target, caption, hover);
    l->setObjectName(QString::fromUtf8(name));
    // The design box is too short for the descenders of 16-pixel text in
    // most fonts: it grows to what the text needs.
    QSize need = l->sizeHint();
    l->setGeometry(r.x(), r.y(), std::max(r.width(), need.width()), std::max(r.height(), need.height()));
    return l;
}
}  // namespace

TProposForm::TProposForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProposForm"));
    setWindowTitle(QStringLiteral("ProposForm"));
    // The parts below are placed for this size: upper panel to 55, picture from 59 to 168, lower
    // panel from 171 to 226, with 109 pixels on either side of the picture.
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
    // On a 1920 × 1080 screen with no reserved areas, 959, 539 less 190, 112 puts the corner at
    // 769, 427.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

void TProposForm::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    close();
}
