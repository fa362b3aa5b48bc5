#include "platform/qt/BitmapImage.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

namespace {

constexpr TColor kOrange = RGBColor(255, 128, 0);

// What a painter draws through the view lands in the bitmap's own rows,
// whichever of the formats the view takes.
TEST(BitmapImage, ViewPaintsIntoTheBitmapsRows) {
    for (TPixelFormat pf : {pf24bit, pf32bit, pfDevice}) {
        TBitmap b(7, 3, pf);  // 7 x 3 bytes: rows padded in 24 bits
        b.Canvas().FillRect({0, 0, 7, 3}, clWhite);
        QImage view = BitmapImageView(b);
        ASSERT_FALSE(view.isNull()) << "pf " << pf;
        EXPECT_EQ(view.constBits(), b.Bits()) << "pf " << pf;
        {
            QPainter p(&view);
            p.fillRect(2, 1, 3, 1, QColor(255, 128, 0));
        }
        EXPECT_EQ(b.PixelColor(3, 1), kOrange) << "pf " << pf;
        EXPECT_EQ(b.PixelColor(6, 2), clWhite) << "pf " << pf;
        EXPECT_EQ(b.PixelColor(1, 1), clWhite) << "pf " << pf;
    }
    TBitmap indexed(4, 4, pf8bit);
    EXPECT_TRUE(BitmapImageView(indexed).isNull());
}

// An indexed bitmap comes out in colour, and back as 24 bits.
TEST(BitmapImage, CopiesBothWays) {
    constexpr TColor kRed = RGBColor(255, 0, 0);
    TBitmap b(5, 2, pf8bit);
    b.Canvas().FillRect({0, 0, 5, 2}, clWhite);
    b.Canvas().FillRect({1, 0, 2, 1}, kRed);
    QImage img = BitmapToQImage(b);
    ASSERT_EQ(img.size(), QSize(5, 2));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(4, 1), qRgb(255, 255, 255));
    TBitmap back = QImageToBitmap(img);
    EXPECT_EQ(back.PixelFormat(), pf24bit);
    EXPECT_EQ(back.PixelColor(1, 0), kRed);
    EXPECT_EQ(back.PixelColor(0, 0), clWhite);
}

}  // namespace
