// Bitmaps: the device-independent bitmaps the records carry, and the
// bit-block transfers that draw them or fill without a source.
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/kinds/MetafileRecords.h"
#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

namespace {
// The compressions of a bitmap header.
constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3, BI_JPEG = 4, BI_PNG = 5;
}  // namespace

// A device-independent bitmap; bits empty means they follow the colour
// table. Only the rows its data holds are made: a header may claim far
// more than the record carries.
DibBits Player::Dib(std::span<const uint8_t> bmi, std::span<const uint8_t> bits) {
    TByteReader r(bmi);
    if (!r.Has(0, 12)) return {};
    uint32_t hs = r.U32(0);
    int64_t w, h;
    int bpp;
    uint32_t comp = BI_RGB, used = 0;
    size_t entry = 4;
    if (hs == 12) {
        w = r.U16(4);
        h = r.S16(6);
        bpp = r.U16(10);
        entry = 3;
    } else if (hs >= 40 && r.Has(0, 40)) {
        w = r.S32(4);
        h = r.S32(8);
        bpp = r.U16(14);
        comp = r.U32(16);
        used = r.U32(32);
    } else {
        return {};
    }
    const bool topDown = h < 0;
    h = std::abs(h);
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536 || static_cast<uint64_t>(w * h) > maxDibPixels_) return {};
    size_t pos = hs;
    if (comp == BI_JPEG || comp == BI_PNG) {
        std::span<const uint8_t> data = bits.empty() ? bmi.subspan(std::min(pos, bmi.size())) : bits;
        QImage img = QImage::fromData(data.data(), static_cast<int>(std::min<size_t>(data.size(), INT32_MAX)));
        if (img.isNull()) return {};
        return {img.convertToFormat(QImage::Format_ARGB32), img.width(), img.height(), 0};
    }
    const bool rle = (comp == BI_RLE8 && bpp == 8) || (comp == BI_RLE4 && bpp == 4);
    if (comp != BI_RGB && comp != BI_BITFIELDS && !rle) return {};
    uint32_t masks[3] = {0, 0, 0};
    if (comp == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return {};
        if (hs == 40) {
            masks[0] = r.U32(40);
            masks[1] = r.U32(44);
            masks[2] = r.U32(48);
            pos += 12;
        } else {
            masks[0] = r.U32(40);
            masks[1] = r.U32(44);
            masks[2] = r.U32(48);
        }
    } else if (bpp == 16) {
        masks[0] = 0x7C00;
        masks[1] = 0x03E0;
        masks[2] = 0x001F;
    }
    std::vector<QRgb> colors;
    if (bpp <= 8) {
        if (bpp != 1 && bpp != 4 && bpp != 8) return {};
        size_t n = used ? std::min<uint32_t>(used, 256) : (size_t{1} << bpp);
        for (size_t i = 0; i < n; ++i) {
            if (!r.Has(pos + i * entry, 3)) break;
            colors.push_back(qRgb(r.U8(pos + i * entry + 2), r.U8(pos + i * entry + 1), r.U8(pos + i * entry)));
        }
        pos += (used ? used : (size_t{1} << bpp)) * entry;
    } else if (bpp != 16 && bpp != 24 && bpp != 32) {
        return {};
    }
    if (bits.empty()) bits = bmi.subspan(std::min(pos, bmi.size()));
    if (rle) {
        // Pixels no run reaches take the first colour, so a short run-length
        // stream can claim any size: it gets what an end-of-line escape per
        // row of a wide bitmap could describe.
        constexpr uint64_t kFreePixels = uint64_t{1} << 22, kPixelsPerByte = 2048;
        if (static_cast<uint64_t>(w * h) > kFreePixels + kPixelsPerByte * bits.size()) return {};
        if (!Spend(static_cast<double>(w * h))) return {};
        QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
        if (img.isNull()) return {};
        DecodeRle(bits, bpp, static_cast<int>(w), static_cast<int>(h), colors, img);
        return {img, static_cast<int>(w), static_cast<int>(h), 0};
    }
    const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + 31) / 32) * 4;
    const size_t rows = std::min<size_t>(static_cast<size_t>(h), bits.size() / stride);
    if (rows == 0) return {QImage(), static_cast<int>(w), static_cast<int>(h), 0};
    if (!Spend(static_cast<double>(w) * static_cast<double>(rows))) return {};
    // Rows are stored from the bottom unless the height is negative; those
    // the data holds are the first ones stored.
    const int top = topDown ? 0 : static_cast<int>(h - static_cast<int64_t>(rows));
    QImage img(static_cast<int>(w), static_cast<int>(rows), QImage::Format_RGB32);
    if (img.isNull()) return {};
    DecodeRows(bits, stride, topDown, bpp, comp == BI_BITFIELDS, masks, colors, img);
    return {img, static_cast<int>(w), static_cast<int>(h), top};
}

// Uncompressed rows of 1 to 32 bits a pixel, as many as img has.
void Player::DecodeRows(std::span<const uint8_t> bits, size_t stride, bool topDown, int bpp, bool bitfields,
                        const uint32_t (&masks)[3], const std::vector<QRgb>& colors, QImage& img) {
    const size_t rows = static_cast<size_t>(img.height());
    const int64_t w = img.width();
    auto field = [](uint32_t v, uint32_t m) -> int {
        if (m == 0) return 0;
        int shift = std::countr_zero(m);
        uint32_t f = (v & m) >> shift, max = m >> shift;
        return static_cast<int>(f * 255 / max);
    };
    for (size_t fy = 0; fy < rows; ++fy) {
        const uint8_t* s = bits.data() + fy * stride;
        int y = topDown ? static_cast<int>(fy) : static_cast<int>(rows - 1 - fy);
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int64_t x = 0; x < w; ++x) {
            QRgb c;
            if (bpp <= 8) {
                size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bpp);
                unsigned idx = (s[bit / 8] >> (8 - bpp - static_cast<int>(bit % 8))) & ((1u << bpp) - 1);
                c = idx < colors.size() ? colors[idx] : qRgb(0, 0, 0);
            } else if (bpp == 24) {
                const uint8_t* q = s + x * 3;
                c = qRgb(q[2], q[1], q[0]);
            } else if (bpp == 16) {
                uint32_t v = s[x * 2] | (s[x * 2 + 1] << 8);
                c = qRgb(field(v, masks[0]), field(v, masks[1]), field(v, masks[2]));
            } else {
                const uint8_t* q = s + x * 4;
                uint32_t v = q[0] | (q[1] << 8) | (q[2] << 16) | (uint32_t{q[3]} << 24);
                c = bitfields ? qRgb(field(v, masks[0]), field(v, masks[1]), field(v, masks[2]))
                              : qRgb(q[2], q[1], q[0]);
            }
            d[x] = c;
        }
    }
}

// Run-length bitmaps (8 and 4 bits): runs, end-of-line, end, delta and
// literal escapes, rows from the bottom. Pixels no run reaches keep the
// first colour.
void Player::DecodeRle(std::span<const uint8_t> d, int bpp, int w, int h, const std::vector<QRgb>& colors,
                      QImage& img) {
    auto color = [&](unsigned idx) { return idx < colors.size() ? colors[idx] : qRgb(0, 0, 0); };
    img.fill(color(0));
    int x = 0, y = 0;
    auto put = [&](unsigned idx) {
        if (x < w && y < h) reinterpret_cast<QRgb*>(img.scanLine(h - 1 - y))[x] = color(idx);
        ++x;
    };
    size_t i = 0;
    while (i + 1 < d.size() && y < h) {
        const unsigned n = d[i], v = d[i + 1];
        i += 2;
        if (n > 0) {
            for (unsigned k = 0; k < n && x < w; ++k)
                put(bpp == 8 ? v : (k % 2 == 0 ? v >> 4 : v & 15));
            continue;
        }
        if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            if (i + 1 >= d.size()) break;
            x = std::min(x + d[i], w);
            y = std::min(y + d[i + 1], h);
            i += 2;
        } else {
            const size_t bytes = bpp == 8 ? v : (v + 1) / 2;
            if (i + bytes > d.size()) break;
            for (unsigned k = 0; k < v; ++k)
                put(bpp == 8 ? d[i + k] : (k % 2 == 0 ? d[i + k / 2] >> 4 : d[i + k / 2] & 15));
            i += (bytes + 1) & ~size_t{1};
        }
    }
}

// Whether the part of a bitmap mapped by m lands on the device at a sane
// place and size: finite, and within the reach of any output.
bool Player::Drawable(const QTransform& m, const QRectF& part) {
    const double v[] = {m.m11(), m.m12(), m.m13(), m.m21(), m.m22(), m.m23(), m.m31(), m.m32(), m.m33()};
    for (double e : v)
        if (!std::isfinite(e)) return false;
    const QRectF d = m.mapRect(part);
    return WithinReach(d.topLeft()) && WithinReach(d.bottomRight());
}

void Player::Blit(QRectF dst, const DibBits& bmp, QRectF src, uint32_t rop) {
    if (inPath_) return;
    ApplyClip();
    const QTransform t = Full();
    if (bmp.isNull()) {
        // Operations without a source.
        p_.setTransform(t);
        QRectF r = dst.normalized();
        if (!Spend(AreaOnOutput(t.mapRect(r)))) return;
        if (rop == BLACKNESS)
            p_.fillRect(r, Qt::black);
        else if (rop == WHITENESS)
            p_.fillRect(r, Qt::white);
        else if (rop == PATCOPY)
            p_.fillRect(r, MakeBrush());
        else if (rop == DSTINVERT && rasterOps_) {
            p_.setCompositionMode(QPainter::RasterOp_NotDestination);
            p_.fillRect(r, Qt::white);
        }
        return;
    }
    if (src.width() == 0 || src.height() == 0 || dst.width() == 0 || dst.height() == 0) return;
    // Maps the source rectangle of the image onto dst, mirrored when the
    // extents are negative.
    QTransform m = QTransform::fromTranslate(-src.left(), -src.top()) *
                   QTransform::fromScale(dst.width() / src.width(), dst.height() / src.height()) *
                   QTransform::fromTranslate(dst.left(), dst.top()) * t;
    QRectF drawn = src.normalized().intersected(QRectF(0, 0, bmp.width, bmp.height));
    if (!Drawable(m, drawn)) {
        // Only the part that can reach the output is drawn: the raster
        // engine cannot take a bitmap spread over billions of pixels.
        if (!m.isInvertible()) return;
        drawn = drawn.intersected(m.inverted().mapRect(QRectF(base_).adjusted(-2, -2, 2, 2)));
        if (drawn.isEmpty() || !Drawable(m, drawn)) return;
        src = drawn;
    }
    if (!Spend(2 * AreaOnOutput(m.mapRect(drawn)))) return;
    p_.setTransform(m);
    if (rasterOps_) {
        switch (rop) {
            case SRCAND: p_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
            case SRCPAINT: p_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
            case SRCINVERT: p_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
            case NOTSRCCOPY: p_.setCompositionMode(QPainter::RasterOp_NotSource); break;
            default: break;
        }
    }
    p_.save();
    p_.setRenderHint(QPainter::SmoothPixmapTransform, dc_.stretchMode == 4);
    p_.setClipRect(src.normalized(), Qt::IntersectClip);
    const int rows = bmp.img.isNull() ? 0 : bmp.img.height();
    if (bmp.top > 0) p_.fillRect(QRectF(0, 0, bmp.width, bmp.top), Qt::white);
    if (bmp.top + rows < bmp.height) p_.fillRect(QRectF(0, bmp.top + rows, bmp.width, bmp.height - bmp.top - rows), Qt::white);
    if (rows > 0) p_.drawImage(QPointF(0, bmp.top), bmp.img);
    p_.restore();
}

DibBits Player::EmfDib(const TByteReader& r, size_t offBmiAt) {
    uint32_t offBmi = r.U32(offBmiAt), cbBmi = r.U32(offBmiAt + 4), offBits = r.U32(offBmiAt + 8),
             cbBits = r.U32(offBmiAt + 12);
    if (cbBmi == 0) return {};
    return Dib(r.Bytes(offBmi, cbBmi), r.Bytes(offBits, cbBits));
}

// The source transform maps the blit's source into the bitmap; a blit
// without a bitmap fills with its raster operation, or with the brush.
void Player::EmfBitBlt(uint32_t type, const TByteReader& r) {
    using R = TEmfRecord;
    QRectF dst(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
    uint32_t rop = r.U32(40);
    double xs = r.S32(44), ys = r.S32(48);
    DibBits img = EmfDib(r, 84);
    const bool bitBlt = type == static_cast<uint32_t>(R::BitBlt);
    if (img.isNull()) {
        Blit(dst, {}, QRectF(), bitBlt ? rop : PATCOPY);
        return;
    }
    // Only a blit with a bitmap uses its transform: one that is not finite,
    // absurd or flat leaves the record out.
    const QTransform xf = Xform(r, 52);
    double ws = bitBlt ? dst.width() : r.S32(100), hs = bitBlt ? dst.height() : r.S32(104);
    QRectF src = xf.isIdentity() ? QRectF(xs, ys, ws, hs) : xf.mapRect(QRectF(xs, ys, ws, hs));
    const bool copy = type == static_cast<uint32_t>(R::AlphaBlend) || type == static_cast<uint32_t>(R::TransparentBlt);
    Blit(dst, img, src, copy ? SRCCOPY : rop);
}

void Player::EmfDibits(uint32_t type, const TByteReader& r) {
    double xd = r.S32(8 + 16), yd = r.S32(12 + 16);
    double xs = r.S32(32), ys = r.S32(36), ws = r.S32(40), hs = r.S32(44);
    DibBits img = Dib(r.Bytes(r.U32(48), r.U32(52)), r.Bytes(r.U32(56), r.U32(60)));
    if (img.isNull()) return;
    double wd = ws, hd = hs;
    uint32_t rop = SRCCOPY;
    if (type == static_cast<uint32_t>(TEmfRecord::StretchDIBits)) {
        rop = r.U32(68);
        wd = r.S32(72);
        hd = r.S32(76);
    }
    // Source rows count from the bottom of the bitmap.
    QRectF src(xs, img.height - ys - hs, ws, hs);
    Blit(QRectF(xd, yd, wd, hd), img, src, rop);
}

// The bitmap records of WMF come with or without a DIB; the short form
// has as many parameter words as the high byte of the function says.
void Player::WmfBlit(uint32_t fn, const TByteReader& r) {
    const bool withBitmap = r.Size() / 2 != (fn >> 8) + 3;
    const uint32_t rop = r.U32(6);
    using R = TWmfRecord;
    const auto rec = static_cast<R>(fn);
    if (rec == R::PatBlt) {
        QRectF dst(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
        Blit(dst, {}, QRectF(), rop);
        return;
    }
    if (rec == R::DibStretchBlt || rec == R::StretchBlt) {
        QRectF src(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
        size_t d = withBitmap ? 6 : 7;
        QRectF dst(P(r, d + 3), P(r, d + 2), P(r, d + 1), P(r, d));
        if (!withBitmap || rec == R::StretchBlt) {
            Blit(dst, {}, QRectF(), rop);
            return;
        }
        Blit(dst, Dib(r.Bytes(26, r.Size() - 26), {}), src, rop);
        return;
    }
    if (rec == R::DibBitBlt || rec == R::BitBlt) {
        QPointF s(P(r, 3), P(r, 2));
        size_t d = withBitmap ? 4 : 5;
        QRectF dst(P(r, d + 3), P(r, d + 2), P(r, d + 1), P(r, d));
        if (!withBitmap || rec == R::BitBlt) {
            Blit(dst, {}, QRectF(), rop);
            return;
        }
        Blit(dst, Dib(r.Bytes(22, r.Size() - 22), {}), QRectF(s.x(), s.y(), dst.width(), dst.height()), rop);
        return;
    }
    if (rec == R::StretchDib) {
        DibBits img = Dib(r.Bytes(28, r.Size() - 28), {});
        if (img.isNull()) return;
        double hs = P(r, 3), ws = P(r, 4), ys = P(r, 5), xs = P(r, 6);
        QRectF dst(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
        Blit(dst, img, QRectF(xs, img.height - ys - hs, ws, hs), rop);
        return;
    }
    if (rec == R::SetDibToDev) {
        DibBits img = Dib(r.Bytes(24, r.Size() - 24), {});
        if (img.isNull()) return;
        double ys = P(r, 3), xs = P(r, 4), h = P(r, 5), w = P(r, 6);
        QRectF dst(P(r, 8), P(r, 7), w, h);
        Blit(dst, img, QRectF(xs, img.height - ys - h, w, h), SRCCOPY);
    }
}

}  // namespace mfplay
