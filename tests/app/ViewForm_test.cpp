/*
 * Checks the full-screen picture window and the about box through their Qt widgets: geometry,
 * window flags, a signal and the labels' text and fill. Each test builds its own form, so no state
 * passes from one to the next. Signals and mouse events are raised by hand and handled before the
 * call returns, so the result can be checked on the next line.
 */
#include "app/ViewForm.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"

namespace {

TEST(FullScreenView, CoversTheScreenWithTenPixelMargin) {
    TViewForm view;
    TBitmap pic(800, 600, pf24bit);
    view.ShowPicture(&pic);
    view.FormActivate();
    QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(view.geometry(), QRect(QPoint(0, 0), screen));
    // A margin of 10 on both sides takes 20 off each dimension: a 1920 x 1080 screen leaves 1900 x
    // 1060, starting at (10, 10).
    EXPECT_EQ(view.Image1->geometry(), QRect(10, 10, screen.width() - 20, screen.height() - 20));
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(view.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(FullScreenView, RightClickCloses) {
    TViewForm view;
    view.show();
    ASSERT_TRUE(view.isVisible());
    emit view.Image1->contextMenuRequested();
    EXPECT_FALSE(view.isVisible());
}

TEST(AboutBox, SizeAndLinks) {
    TProposForm about;
    EXPECT_EQ(about.size(), QSize(382, 226));
    EXPECT_NE(about.findChild<QWidget*>(QStringLiteral("AsUrlLabel2")), nullptr);
    EXPECT_NE(about.findChild<QWidget*>(QStringLiteral("AsUrlLabel3")), nullptr);
}

// The hover look goes when the mouse leaves, and the labels are tall and wide
// enough for their 16-pixel text, descenders included.
TEST(AboutBox, LinksLookBackOnLeaveAndFitTheirText) {
    TProposForm about;
    struct Case {
        const char* name;
        const char* hoverColour;
    };
    for (const Case& c : {Case{"AsUrlLabel2", "#004080"}, Case{"AsUrlLabel3", "maroon"}}) {
        auto* l = about.findChild<QLabel*>(QString::fromUtf8(c.name));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_GE(l->height(), l->sizeHint().height()) << c.name;
        EXPECT_GE(l->width(), l->sizeHint().width()) << c.name;
        EXPECT_GE(l->height(), l->fontMetrics().height()) << c.name;

        // The resting look is read before the enter event, because the leave event has to bring
        // back exactly this text and fill.
        const QString normal = l->text();
        const bool normalFill = l->autoFillBackground();
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), l->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(l, &enter);
        // The hover look is carried by the label's own text, so the underline and the colour are
        // searched for there and not in its font.
        EXPECT_TRUE(l->text().contains(QStringLiteral("underline"))) << c.name << " " << l->text().toStdString();
        EXPECT_TRUE(l->text().contains(QString::fromUtf8(c.hoverColour))) << c.name;
        EXPECT_TRUE(l->autoFillBackground()) << c.name;
        EXPECT_EQ(l->palette().color(QPalette::Window), l->palette().color(QPalette::Button)) << c.name;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(l, &leave);
        EXPECT_EQ(l->text(), normal) << c.name;
        EXPECT_EQ(l->autoFillBackground(), normalFill) << c.name;
    }
}

}  // namespace
