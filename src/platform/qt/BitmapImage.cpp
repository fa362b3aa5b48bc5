#include "platform/qt/BitmapImage.h"

#include <cstring>

#include "platform/graphics/Bitmap.h"

namespace {
// The QImage format whose rows a bitmap's rows are, or Format_Invalid.
QImage::Format ViewFormat(const TBitmap& bmp) {
    switch (bmp.PixelFormat()) {
        case pf24bit: return QImage::Format_BGR888;
        case pf32bit:
        case pfDevice: return QImage::Format_RGB32;
        default: return QImage::Format_Invalid;
    }
}
}  // namespace

QImage BitmapImageView(TBitmap& bmp) {
    const QImage::Format f = ViewFormat(bmp);
    if (f == QImage::Format_Invalid) return {};
    return QImage(bmp.Bits(), bmp.Width(), bmp.Height(), static_cast<qsizetype>(bmp.Stride()), f);
}

QImage BitmapImageView(const TBitmap& bmp) {
    const QImage::Format f = ViewFormat(bmp);
    if (f == QImage::Format_Invalid) return {};
    return QImage(bmp.Bits(), bmp.Width(), bmp.Height(), static_cast<qsizetype>(bmp.Stride()), f);
}

QImage BitmapToQImage(const TBitmap& bmp) {
    TBitmap copy = bmp;
    copy.SetTransparent(false);
    copy.SetPixelFormat(pf32bit);
    // Qt takes the fourth byte of a 32-bit pixel for alpha wherever it
    // composes (the print preview does), and ours is not one: make it opaque.
    for (int y = 0; y < copy.Height(); ++y) {
        auto row = copy.ScanLine(y);
        for (int x = 0; x < copy.Width(); ++x) row[static_cast<size_t>(x) * 4 + 3] = 0xFF;
    }
    return BitmapImageView(copy).copy();
}

TBitmap QImageToBitmap(const QImage& src) {
    QImage img = src.convertToFormat(QImage::Format_RGB32);
    TBitmap b;
    b.SetPixelFormat(pf32bit);
    b.SetSize(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        auto row = b.ScanLine(y);
        std::memcpy(row.data(), img.constScanLine(y), static_cast<size_t>(img.width()) * 4);
        for (int x = 0; x < img.width(); ++x) row[x * 4 + 3] = 0;
    }
    b.SetPixelFormat(pf24bit);
    return b;
}
