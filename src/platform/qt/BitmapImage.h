#pragma once
#include <QImage>

class TBitmap;

// A QImage over the bitmap's own rows, without a copy, for a QPainter to
// draw into or for a copy to be taken: 32-bit and device bitmaps as RGB32,
// 24-bit ones as BGR888 (both keep their rows 4-byte aligned, as QImage
// wants them). Valid while the bitmap keeps its size and format; other
// formats give a null image.
QImage BitmapImageView(TBitmap& bmp);
// The same over a bitmap that is only read: a read-only image.
QImage BitmapImageView(const TBitmap& bmp);
// An opaque 32-bit copy of a bitmap of any format.
QImage BitmapToQImage(const TBitmap& bmp);
// A 24-bit bitmap of a QImage's colours.
TBitmap QImageToBitmap(const QImage& img);
