// Coordinates and clipping: the page mapping of the map modes, the world
// transform, and the clipping region kept in output pixels.
#include <QBitmap>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

namespace {
// Device coordinates beyond any picture's reach are pulled in: Qt's
// polygon regions misbehave (and leak) with coordinates in the millions.
constexpr double kMaxDevice = 1 << 18;
}  // namespace

QTransform Player::Page() const {
    if (!emf_) {
        double sx = dest_.width() / dc_.winExt.x(), sy = dest_.height() / dc_.winExt.y();
        return QTransform(sx, 0, 0, sy, dest_.left() - dc_.winOrg.x() * sx, dest_.top() - dc_.winOrg.y() * sy);
    }
    double sx = 1, sy = 1;
    const TMetafileHeader& h = mf_.Header;
    auto metric = [&](double unitsPerMm) {
        sx = h.DevCx / (h.MmCx * unitsPerMm);
        sy = -h.DevCy / (h.MmCy * unitsPerMm);
    };
    switch (dc_.mapMode) {
        case MM_LOMETRIC: metric(10); break;
        case MM_HIMETRIC: metric(100); break;
        case MM_LOENGLISH: metric(100 / 25.4); break;
        case MM_HIENGLISH: metric(1000 / 25.4); break;
        case MM_TWIPS: metric(1440 / 25.4); break;
        case MM_ISOTROPIC:
        case MM_ANISOTROPIC:
            sx = dc_.vpExt.x() / dc_.winExt.x();
            sy = dc_.vpExt.y() / dc_.winExt.y();
            if (dc_.mapMode == MM_ISOTROPIC) {
                double m = std::min(std::abs(sx), std::abs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default: break;
    }
    return QTransform(sx, 0, 0, sy, dc_.vpOrg.x() - dc_.winOrg.x() * sx, dc_.vpOrg.y() - dc_.winOrg.y() * sy);
}

double Player::Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

void Player::ApplyClip() {
    if (!clipDirty_) return;
    p_.setTransform(QTransform());
    if (dc_.hasClip)
        p_.setClipRegion(BaseRegion().intersected(dc_.clip));
    else
        p_.setClipRect(base_);
    clipDirty_ = false;
}

QRegion Player::BaseRegion() const { return QRegion(base_.toAlignedRect()); }

int Player::Px(double v) {
    return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -kMaxDevice, kMaxDevice))) : 0;
}

// A region of device pixels: rectangles exactly (right and bottom edges
// outside, as GDI has them), other shapes by their outline.
QRegion Player::RegionOf(const QPolygonF& poly, Qt::FillRule rule) {
    QRectF b = poly.boundingRect();
    if (poly.size() == 4 || poly.size() == 5) {
        bool axis = true;
        for (const QPointF& q : poly)
            axis = axis && (q.x() == b.left() || q.x() == b.right()) && (q.y() == b.top() || q.y() == b.bottom());
        if (axis)
            return QRegion(QRect(QPoint(Px(b.left()), Px(b.top())), QPoint(Px(b.right()) - 1, Px(b.bottom()) - 1)));
    }
    // Other shapes are filled into a one-bit mask of the part of the
    // output they can reach: Qt's polygon regions leak memory on some
    // self-intersecting outlines.
    QRect area = QRect(QPoint(Px(b.left()), Px(b.top())), QPoint(Px(b.right()), Px(b.bottom())))
                     .intersected(dest_.united(base_).toAlignedRect().adjusted(-1, -1, 1, 1));
    if (area.isEmpty()) return QRegion();
    if (!Spend(static_cast<double>(area.width()) * area.height() + 4.0 * static_cast<double>(poly.size()))) return QRegion();
    QImage mask(area.size(), QImage::Format_Mono);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.translate(-area.topLeft());
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::color1);
        QPolygonF clamped;
        clamped.reserve(poly.size());
        for (const QPointF& q : poly) clamped.append(QPointF(Px(q.x()), Px(q.y())));
        p.drawPolygon(clamped, rule);
    }
    return QRegion(QBitmap::fromImage(mask)).translated(area.topLeft());
}

void Player::CombineClip(const QRegion& region, int mode) {
    QRegion cur = dc_.hasClip ? dc_.clip : QRegion(dest_.united(base_).adjusted(-1, -1, 1, 1).toAlignedRect());
    // Combining regions walks the rectangles of both, each about as dear as
    // a pixel: a file of many clip changes over a fragmented region pays
    // for each, and stops once its budget is spent.
    if (!Spend(static_cast<double>(cur.rectCount()) + region.rectCount())) return;
    switch (mode) {
        case RGN_AND: cur = dc_.hasClip ? cur.intersected(region) : region; break;
        case RGN_OR: cur = cur.united(region); break;
        case RGN_XOR: cur = cur.xored(region); break;
        case RGN_DIFF: cur = cur.subtracted(region); break;
        default: cur = region; break;  // RGN_COPY
    }
    dc_.clip = cur;
    dc_.hasClip = true;
    clipDirty_ = true;
}

void Player::IntersectClip(const QRectF& logical, bool exclude) {
    CombineClip(RegionOf(Full().map(QPolygonF(logical.normalized()))), exclude ? RGN_DIFF : RGN_AND);
}

void Player::OffsetClip(QPointF logical) {
    if (!dc_.hasClip) return;
    QTransform t = Full();
    QPointF d = t.map(logical) - t.map(QPointF(0, 0));
    dc_.clip.translate(Px(d.x()), Px(d.y()));
    clipDirty_ = true;
}

void Player::SetMapMode(int m) {
    if (m < MM_TEXT || m > MM_ANISOTROPIC) return;
    const TMetafileHeader& h = mf_.Header;
    if (m == MM_ISOTROPIC || (m == MM_ANISOTROPIC && dc_.mapMode != MM_ANISOTROPIC && dc_.mapMode != MM_TEXT &&
                              dc_.mapMode != MM_ISOTROPIC)) {
        // The extents start as those of a metric mode.
        dc_.winExt = QPointF(h.MmCx * 10, h.MmCy * 10);
        dc_.vpExt = QPointF(h.DevCx, -h.DevCy);
    } else if (m == MM_ANISOTROPIC && dc_.mapMode == MM_TEXT) {
        dc_.winExt = dc_.vpExt = QPointF(1, 1);
    }
    dc_.mapMode = m;
}

bool Player::Scalable() const { return !emf_ || dc_.mapMode == MM_ISOTROPIC || dc_.mapMode == MM_ANISOTROPIC; }

void Player::EmfSetExtent(const TByteReader& r, bool viewport) {
    if (Scalable() && r.S32(8) != 0 && r.S32(12) != 0) (viewport ? dc_.vpExt : dc_.winExt) = Point32(r, 8);
}

void Player::EmfScaleExtent(const TByteReader& r, bool viewport) {
    int32_t xn = r.S32(8), xd = r.S32(12), yn = r.S32(16), yd = r.S32(20);
    if (!Scalable() || xd == 0 || yd == 0 || xn == 0 || yn == 0) return;
    QPointF& e = viewport ? dc_.vpExt : dc_.winExt;
    e = QPointF(e.x() * xn / xd, e.y() * yn / yd);
}

// A world transform; one that is not finite or cannot be inverted is refused with its record.
QTransform Player::Xform(const TByteReader& r, size_t o) {
    double v[6];
    for (size_t i = 0; i < 6; ++i) {
        v[i] = r.F32(o + 4 * i);
        if (!std::isfinite(v[i]) || std::abs(v[i]) > 1e9) throw TByteRangeError{};
    }
    QTransform t(v[0], v[1], v[2], v[3], v[4], v[5]);
    if (!t.isInvertible()) throw TByteRangeError{};
    return t;
}

void Player::EmfSetWorldTransform(const TByteReader& r) { dc_.world = Xform(r, 8); }

void Player::EmfModifyWorldTransform(const TByteReader& r) {
    constexpr uint32_t MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3, MWT_SET = 4;
    QTransform x = Xform(r, 8);
    switch (r.U32(32)) {
        case MWT_IDENTITY: dc_.world = QTransform(); break;
        case MWT_LEFTMULTIPLY: dc_.world = x * dc_.world; break;
        case MWT_RIGHTMULTIPLY: dc_.world = dc_.world * x; break;
        case MWT_SET: dc_.world = x; break;
        default: break;
    }
}

void Player::EmfClipRegion(const TByteReader& r) {
    uint32_t cb = r.U32(8), mode = r.U32(12);
    if (cb < 32) {
        if (mode == RGN_COPY) {
            dc_.hasClip = false;
            clipDirty_ = true;
        }
        return;
    }
    uint32_t count = r.U32(24);
    r.NeedItems(48, count, 16);
    if (!Spend(16.0 * count)) return;
    // Merged pairwise: uniting one rectangle at a time would be quadratic.
    std::vector<QRegion> parts;
    parts.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        parts.push_back(RegionOf(devToOut_.map(QPolygonF(Rect32(r, 48 + size_t{i} * 16).normalized()))));
    while (parts.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].united(parts[i + 1]));
        if (parts.size() % 2) next.push_back(parts.back());
        parts.swap(next);
    }
    CombineClip(parts.empty() ? QRegion() : parts[0], static_cast<int>(mode));
}

void Player::EmfSelectClipPath(const TByteReader& r) {
    const int mode = r.S32(8);
    QPolygonF outline = Full().map(path_).toFillPolygon();
    CombineClip(RegionOf(outline, dc_.fill == kAlternate ? Qt::OddEvenFill : Qt::WindingFill), mode);
    path_ = QPainterPath();
    inPath_ = false;
}

void Player::WmfSetWindowExt(const TByteReader& r) {
    QPointF e = Pt(r, 0);
    if (e.x() != 0 && e.y() != 0) dc_.winExt = e;
}

void Player::WmfScaleWindowExt(const TByteReader& r) {
    int yd = P(r, 0), yn = P(r, 1), xd = P(r, 2), xn = P(r, 3);
    if (xd && yd && xn && yn) dc_.winExt = QPointF(dc_.winExt.x() * xn / xd, dc_.winExt.y() * yn / yd);
}

// Regions are not kept, so selecting one goes back to no clip.
void Player::WmfSelectClipRegion() {
    dc_.hasClip = false;
    clipDirty_ = true;
}

}  // namespace mfplay
