#include "app/ViewForm.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "platform/Bitmap.h"

namespace {

TEST(FullScreenView, CoversTheScreenWithTenPixelMargin) {
    TViewForm view;
    TBitmap pic(800, 600, pf24bit);
    view.ShowPicture(&pic);
    view.FormActivate();
    QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(view.geometry(), QRect(QPoint(0, 0), screen));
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

}  // namespace
