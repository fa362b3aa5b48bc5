// Lines, shapes and paths: figures drawn with the pen and the brush of the
// device context, or gathered into the path between BeginPath and EndPath.
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/kinds/MetafileRecords.h"
#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

// Turns drawing records into painter paths in logical coordinates, then paints or gathers them.
// The record readers take points from the bytes and build a path, which goes to Shape when it
// stands alone or to Continue when it carries on from the current position, dc_.cur. While inPath_
// is set, from BeginPath until DrawPath or AbortPath, both add to path_ instead of painting, and
// needMove_ tells whether the next continued figure must first move to dc_.cur. Otherwise Shape
// applies the clip, charges the work budget and paints. Gradients and single pixels bypass path_
// and paint at once.
QPolygonF Points(const TByteReader& r, size_t off, uint32_t n, bool small) {
    const size_t size = small ? 4 : 8;
    // Checked before the reserve, so that a count the record cannot hold does not size the
    // allocation.
    r.NeedItems(off, n, size);
    QPolygonF pts;
    pts.reserve(static_cast<qsizetype>(n));
    for (size_t o = off; o < off + size_t{n} * size; o += size)
        pts.append(small ? QPointF(r.S16(o), r.S16(o + 2)) : QPointF(r.S32(o), r.S32(o + 4)));
    return pts;
}

// The common end of the figure methods: gathers the path while one is open, otherwise paints it
// with the current brush and pen. It leaves dc_.cur alone; callers that move the position do so
// themselves.
void Player::Shape(QPainterPath path, bool fill, bool stroke) {
    if (inPath_) {
        path_.addPath(path);
        // The added figure stands on its own, so a LineTo after it must start at dc_.cur and not
        // at this figure's last point.
        needMove_ = true;
        return;
    }
    ApplyClip();
    QTransform t = Full();
    const QBrush b = fill ? MakeBrush() : QBrush(Qt::NoBrush);
    const QPen pen = stroke ? MakePen(t) : QPen(Qt::NoPen);
    // Stroke width in output pixels for the cost estimate: a cosmetic pen counts as one pixel
    // whatever the mapping, a geometric one grows with the scale.
    const double penWidth = pen.style() == Qt::NoPen ? 0 : pen.isCosmetic() ? 1 : pen.widthF() * Scale(t);
    if (!Spend(PathCost(path, t, b.style() != Qt::NoBrush, penWidth))) return;
    p_.setTransform(t);
    path.setFillRule(dc_.fill == kAlternate ? Qt::OddEvenFill : Qt::WindingFill);
    if (b.style() != Qt::NoBrush) {
        // In opaque mode the gaps between hatch lines show the background colour, so it goes down
        // before the hatch. The stroke comes last and lies over the fill.
        if (dc_.brush.style == BS_HATCHED && dc_.bkMode == kOpaque) p_.fillPath(path, dc_.bk);
        p_.fillPath(path, b);
    }
    if (pen.style() != Qt::NoPen) p_.strokePath(path, pen);
}

// A figure that continues from the current position (LineTo, PolylineTo...).
void Player::Continue(const QPainterPath& tail) {
    if (inPath_) {
        // Without this move the tail would be joined to whatever path_ ended with. After MoveTo or
        // an earlier continued figure needMove_ is false and the lines run on as one figure.
        if (needMove_ || path_.elementCount() == 0) path_.moveTo(dc_.cur);
        needMove_ = false;
        path_.connectPath(tail);
        return;
    }
    QPainterPath p(dc_.cur);
    p.connectPath(tail);
    Shape(p, false, true);
}

void Player::MoveTo(QPointF pt) {
    dc_.cur = pt;
    if (inPath_) {
        // Starts the subpath here at once, so Continue need not move again.
        path_.moveTo(pt);
        needMove_ = false;
    }
}

void Player::LineTo(QPointF q) {
    QPainterPath t(dc_.cur);
    t.lineTo(q);
    Continue(t);
    // Set only after Continue, which reads dc_.cur as the start of the line.
    dc_.cur = q;
}

void Player::SetPixel(QPointF logical, uint32_t color) {
    ApplyClip();
    // Draws in output pixels, so the dot stays one pixel large at any scale: a point mapped to
    // (10.7, 3.2) fills the pixel at (10, 3).
    p_.setTransform(QTransform());
    QPointF q = Full().map(logical);
    if (!WithinReach(q)) return;
    p_.fillRect(QRectF(std::floor(q.x()), std::floor(q.y()), 1, 1), ColorRef(color));
}

// kind: 0 an open arc, 1 a chord, 2 a pie.
QPainterPath Player::ArcPath(QRectF box, QPointF a, QPointF b, int kind) const {
    box = box.normalized();
    QPainterPath path;
    const double rx = box.width() / 2, ry = box.height() / 2;
    // A box without width or height gives an empty path; EmfArc tests for that before it continues
    // a figure.
    if (rx <= 0 || ry <= 0) return path;
    const QPointF c = box.center();
    // The angle in the ellipse's own parameter, with y turned up, as arcTo counts it. In a 200 by
    // 100 box a point 100 right of and 50 above the centre gives atan2(50 * 100, 100 * 50), 45
    // degrees, where the plain angle would be about 27.
    auto angle = [&](QPointF pt) {
        double dx = pt.x() - c.x(), dy = -(pt.y() - c.y());
        if (dx == 0 && dy == 0) return 0.0;
        return std::atan2(dy * rx, dx * ry) * 180 / std::numbers::pi;
    };
    double a1 = angle(a), a2 = angle(b), sweep = a2 - a1;
    // Arcs go counterclockwise on the device unless the DC says otherwise,
    // whichever way the mapping turns the y axis.
    bool positive = (dc_.arcDir != 2) != (Full().determinant() < 0);
    // Brings the sweep to the wanted sign: from 90 to 0 degrees is -90, which becomes 270 when
    // positive. Equal start and end give a full turn, not an empty arc.
    if (positive) {
        while (sweep <= 0) sweep += 360;
    } else {
        while (sweep >= 0) sweep -= 360;
    }
    if (kind == 2) {
        // Starting at the centre makes arcTo add the first radius; closing the subpath adds the
        // second.
        path.moveTo(c);
        path.arcTo(box, a1, sweep);
        path.closeSubpath();
    } else {
        path.arcMoveTo(box, a1);
        path.arcTo(box, a1, sweep);
        if (kind == 1) path.closeSubpath();
    }
    return path;
}

QPainterPath Player::PolyPath(const QPolygonF& pts, bool close) {
    QPainterPath p;
    if (pts.isEmpty()) return p;
    p.addPolygon(pts);
    if (close) p.closeSubpath();
    return p;
}

// Takes the points in threes, two controls and an end, beginning at index from. Seven points with
// from 1 give two curves; one or two left over at the end are dropped.
QPainterPath Player::BezierPath(const QPolygonF& pts, size_t from, QPointF start) {
    QPainterPath p(start);
    for (size_t i = from; i + 2 < static_cast<size_t>(pts.size()); i += 3)
        p.cubicTo(pts[static_cast<qsizetype>(i)], pts[static_cast<qsizetype>(i + 1)],
                  pts[static_cast<qsizetype>(i + 2)]);
    return p;
}

void Player::DrawRectangle(const QRectF& box) {
    QPainterPath p;
    p.addRect(box);
    Shape(p, true, true);
}

void Player::DrawEllipse(const QRectF& box) {
    QPainterPath p;
    p.addEllipse(box);
    Shape(p, true, true);
}

// rx and ry are the corner radii in logical units, not the full width and height of the corner
// ellipse.
void Player::DrawRoundRect(const QRectF& box, double rx, double ry) {
    QPainterPath p;
    p.addRoundedRect(box, rx, ry);
    Shape(p, true, true);
}

// The point lists of EMF, in 32-bit or (the records numbered from
// PolyBezier16 on) 16-bit coordinates.
void Player::EmfPoly(uint32_t type, const TByteReader& r) {
    using R = TEmfRecord;
    const bool small = type >= static_cast<uint32_t>(R::PolyBezier16) && type <= static_cast<uint32_t>(R::PolyDraw16);
    // The count sits at byte 24 and the points follow at 28, in either coordinate size.
    QPolygonF pts = Points(r, 28, r.U32(24), small);
    if (pts.isEmpty()) return;
    // The 16-bit records come in the order of the 32-bit ones.
    const auto kind = static_cast<R>(small ? type - static_cast<uint32_t>(R::PolyBezier16) +
                                                 static_cast<uint32_t>(R::PolyBezier)
                                           : type);
    switch (kind) {
        // Here the first point is the start of the curve, hence from 1; PolyBezierTo starts at
        // dc_.cur, so its points are controls and ends from index 0.
        case R::PolyBezier: Shape(BezierPath(pts, 1, pts[0]), false, true); break;
        case R::Polygon: Shape(PolyPath(pts, true), true, true); break;
        case R::Polyline: Shape(PolyPath(pts, false), false, true); break;
        case R::PolyBezierTo:
            Continue(BezierPath(pts, 0, dc_.cur));
            dc_.cur = pts.back();
            break;
        case R::PolylineTo: {
            QPainterPath t(dc_.cur);
            for (const QPointF& q : pts) t.lineTo(q);
            Continue(t);
            dc_.cur = pts.back();
            break;
        }
        default: break;
    }
}

void Player::EmfPolyPoly(uint32_t type, const TByteReader& r) {
    using R = TEmfRecord;
    const bool small = type == static_cast<uint32_t>(R::PolyPolyline16) || type == static_cast<uint32_t>(R::PolyPolygon16);
    uint32_t np = r.U32(24), total = r.U32(28);
    r.NeedItems(32, np, 4);
    // The points follow the table of counts: with two figures they start at byte 40.
    size_t ptsOff = 32 + size_t{np} * 4;
    QPolygonF all = Points(r, ptsOff, total, small);
    const bool polygon = type == static_cast<uint32_t>(R::PolyPolygon) || type == static_cast<uint32_t>(R::PolyPolygon16);
    QPainterPath path;
    uint64_t at = 0;
    for (uint32_t i = 0; i < np; ++i) {
        uint32_t n = r.U32(32 + size_t{i} * 4);
        // at is 64 bits wide, so the sum cannot wrap past the test. Counts of 3 and 4 with a total
        // of 7 take points 0 to 2 and 3 to 6; a count beyond the total throws before anything is
        // drawn.
        if (at + n > total) throw TByteRangeError{};
        QPolygonF one(all.begin() + static_cast<qsizetype>(at), all.begin() + static_cast<qsizetype>(at + n));
        path.addPath(PolyPath(one, polygon));
        at += n;
    }
    // The figures go out as one path, so the fill rule works across them and an inner polygon can
    // cut a hole in an outer one.
    Shape(path, polygon, true);
}

void Player::EmfPolyDraw(uint32_t type, const TByteReader& r) {
    // Each point's type: move, line or Bézier, and whether it closes the figure.
    constexpr uint8_t kCloseFigure = 1, kLineTo = 2, kBezierTo = 4, kMoveTo = 6;
    uint32_t n = r.U32(24);
    const bool small = type == static_cast<uint32_t>(TEmfRecord::PolyDraw16);
    QPolygonF pts = Points(r, 28, n, small);
    // One type byte per point, stored after the last point.
    size_t tOff = 28 + size_t{n} * (small ? 4 : 8);
    r.NeedItems(tOff, n, 1);
    // Begins at the current position, so a list that opens with a line or a curve starts there.
    QPainterPath path(dc_.cur);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t t = r.U8(tOff + i);
        QPointF q = pts[static_cast<qsizetype>(i)];
        switch (t & kMoveTo) {
            case kMoveTo: path.moveTo(q); break;
            case kLineTo: path.lineTo(q); break;
            case kBezierTo:
                // A curve uses three points at once. The index then skips to the third, and its
                // type byte is the one tested for closing the figure.
                if (i + 2 < n) {
                    path.cubicTo(q, pts[static_cast<qsizetype>(i + 1)], pts[static_cast<qsizetype>(i + 2)]);
                    i += 2;
                    t = r.U8(tOff + i);
                }
                break;
            default: break;
        }
        if (t & kCloseFigure) path.closeSubpath();
    }
    if (n) dc_.cur = pts.back();
    Shape(path, false, true);
}

void Player::EmfAngleArc(const TByteReader& r) {
    QPointF c(r.S32(8), r.S32(12));
    double rad = r.U32(16);
    double a0 = r.F32(20), sw = r.F32(24);
    // An infinite or undefined angle would spoil the path, and clamp does not catch NaN. The sweep
    // is then held to ten turns either way.
    if (!std::isfinite(a0) || !std::isfinite(sw)) return;
    sw = std::clamp(sw, -3600.0, 3600.0);
    QRectF box(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad);
    QPainterPath arc;
    // This path serves only to find where the arc begins, so that a line can lead there from
    // dc_.cur: centre (100, 100), radius 50 and angle 0 give (150, 100).
    arc.arcMoveTo(box, a0);
    QPainterPath t(dc_.cur);
    t.lineTo(arc.currentPosition());
    t.arcTo(box, a0, sw);
    Continue(t);
    dc_.cur = t.currentPosition();
}

// Arc, Chord and Pie draw on their own; ArcTo continues the current figure.
void Player::EmfArc(uint32_t type, const TByteReader& r) {
    using R = TEmfRecord;
    QRectF box = Rect32(r, 8);
    QPointF a(r.S32(24), r.S32(28)), b(r.S32(32), r.S32(36));
    const auto kind = static_cast<R>(type);
    if (kind == R::ArcTo) {
        QPainterPath arc = ArcPath(box, a, b, 0);
        // An empty box draws nothing and leaves the current position where it was.
        if (arc.elementCount() == 0) return;
        QPainterPath t(dc_.cur);
        t.lineTo(arc.elementAt(0));
        t.connectPath(arc);
        Continue(t);
        dc_.cur = arc.currentPosition();
        return;
    }
    // An open arc is only stroked; chords and pies are closed and take the brush too.
    Shape(ArcPath(box, a, b, kind == R::Arc ? 0 : kind == R::Chord ? 1 : 2), kind != R::Arc, true);
}

void Player::BeginPath() {
    inPath_ = true;
    path_ = QPainterPath();
    needMove_ = true;
}

void Player::CloseFigure() {
    if (!inPath_) return;
    path_.closeSubpath();
    // Makes the next continued figure start at dc_.cur; QPainterPath by itself would go on from
    // the start of the closed one.
    needMove_ = true;
}

void Player::AbortPath() {
    inPath_ = false;
    path_ = QPainterPath();
}

void Player::DrawPath(bool fill, bool stroke) {
    QPainterPath pth = path_;
    // Must be cleared before Shape, which would otherwise add the path to path_ instead of
    // painting it.
    inPath_ = false;
    Shape(pth, fill, stroke);
    path_ = QPainterPath();
}

// Gradient fills: rectangles as linear gradients, triangles with the
// mean of their corners.
void Player::EmfGradient(const TByteReader& r) {
    constexpr uint32_t kRectH = 0, kRectV = 1, kTriangle = 2;
    uint32_t nv = r.U32(24), nt = r.U32(28), mode = r.U32(32);
    r.NeedItems(36, nv, 16);
    // The index lists start after the vertices, which take 16 bytes each.
    size_t idx = 36 + size_t{nv} * 16;
    struct V {
        QPointF p;
        QColor c;
    };
    auto vert = [&](uint32_t i) -> V {
        if (i >= nv) throw TByteRangeError{};
        size_t o = 36 + size_t{i} * 16;
        // Colour channels are 16 bits wide and the high byte is kept: 0x8000 becomes 128.
        return {QPointF(r.S32(o), r.S32(o + 4)), QColor(r.U16(o + 8) >> 8, r.U16(o + 10) >> 8, r.U16(o + 12) >> 8)};
    };
    ApplyClip();
    const QTransform t = Full();
    p_.setTransform(t);
    if (mode == kRectH || mode == kRectV) {
        r.NeedItems(idx, nt, 8);
        for (uint32_t k = 0; k < nt; ++k) {
            V a = vert(r.U32(idx + k * 8)), b = vert(r.U32(idx + k * 8 + 4));
            QRectF rect = QRectF(a.p, b.p).normalized();
            // The fixed 16 charges even rectangles without area, so a long list of them still uses
            // up the budget.
            if (!Spend(2 * AreaOnOutput(t.mapRect(rect)) + 16)) return;
            // Runs from the first vertex to the second along one axis. The rectangle is normalized
            // but the gradient is not, so the first colour stays on its own side when that vertex
            // lies right or below.
            QLinearGradient g(a.p, mode == kRectH ? QPointF(b.p.x(), a.p.y()) : QPointF(a.p.x(), b.p.y()));
            g.setColorAt(0, a.c);
            g.setColorAt(1, b.c);
            p_.fillRect(rect, g);
        }
    } else if (mode == kTriangle) {
        r.NeedItems(idx, nt, 12);
        for (uint32_t k = 0; k < nt; ++k) {
            V a = vert(r.U32(idx + k * 12)), b = vert(r.U32(idx + k * 12 + 4)), c = vert(r.U32(idx + k * 12 + 8));
            // Corners of pure red, green and blue give (85, 85, 85).
            QColor m((a.c.red() + b.c.red() + c.c.red()) / 3, (a.c.green() + b.c.green() + c.c.green()) / 3,
                     (a.c.blue() + b.c.blue() + c.c.blue()) / 3);
            QPainterPath path;
            path.addPolygon(QPolygonF({a.p, b.p, c.p}));
            path.closeSubpath();
            if (!Spend(PathCost(path, t, true, 0))) return;
            p_.fillPath(path, m);
        }
    }
}

void Player::WmfPoly(bool polygon, const TByteReader& r) {
    QPolygonF pts = Points(r, 8, r.U16(6), true);
    if (polygon)
        Shape(PolyPath(pts, true), true, true);
    else
        Shape(PolyPath(pts, false), false, true);
}

void Player::WmfPolyPolygon(const TByteReader& r) {
    uint16_t np = r.U16(6);
    r.NeedItems(8, np, 2);
    // With counts of 3 and 4 the points start at byte 12, and those of the second polygon at 24.
    size_t off = 8 + size_t{np} * 2;
    QPainterPath path;
    for (uint16_t i = 0; i < np; ++i) {
        uint16_t n = r.U16(8 + size_t{i} * 2);
        path.addPath(PolyPath(Points(r, off, n, true), true));
        off += size_t{n} * 4;
    }
    Shape(path, true, true);
}

void Player::WmfArc(uint32_t fn, const TByteReader& r) {
    // Parameters come last argument first: the end point, the start point, then the box, with y
    // before x in each pair.
    QPointF end = Pt(r, 0), start = Pt(r, 2);
    QRectF box = Rect16(r, 4);
    const auto rec = static_cast<TWmfRecord>(fn);
    int kind = rec == TWmfRecord::Arc ? 0 : rec == TWmfRecord::Pie ? 2 : 1;
    Shape(ArcPath(box, start, end, kind), kind != 0, true);
}

}  // namespace mfplay
