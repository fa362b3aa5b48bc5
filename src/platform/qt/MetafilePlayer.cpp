#include "platform/qt/MetafilePlayer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QBitmap>
#include <QImage>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// GDI constants the records use.
enum : int {
    MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC
};
constexpr int kOpaque = 2;  // background mode; 1 is transparent
constexpr int kAlternate = 1;
constexpr uint32_t TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
constexpr int BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6;
constexpr int PS_NULL = 5;
constexpr uint32_t SRCCOPY = 0x00CC0020, SRCPAINT = 0x00EE0086, SRCAND = 0x008800C6, SRCINVERT = 0x00660046,
                   NOTSRCCOPY = 0x00330008, PATCOPY = 0x00F00021, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062,
                   DSTINVERT = 0x00550009;

QColor ColorRef(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

struct PenV {
    bool null = false;
    int style = 0;
    double width = 0;
    bool cosmetic = true;
    QColor color = Qt::black;
    int cap = 0, join = 0;
};
struct BrushV {
    bool null = false;
    int style = BS_SOLID;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
};
struct FontV {
    double height = 0;
    double width = 0;
    int esc = 0;
    int weight = 400;
    bool italic = false, underline = false, strike = false;
    int charset = 0;
    QString face;
};
enum ObjKind { okNone, okPen, okBrush, okFont, okOther };
struct Obj {
    ObjKind kind = okNone;
    PenV pen;
    BrushV brush;
    FontV font;
};

struct DC {
    int mapMode = MM_TEXT;
    QPointF winOrg{0, 0}, winExt{1, 1}, vpOrg{0, 0}, vpExt{1, 1};
    QTransform world;
    PenV pen;
    BrushV brush;
    FontV font;
    QColor text = Qt::black, bk = Qt::white;
    int bkMode = kOpaque;
    uint32_t align = 0;
    int fill = kAlternate;
    int arcDir = 1;
    QPointF cur;
    bool hasClip = false;
    QRegion clip;  // in output pixels, as GDI keeps regions in device pixels
    double charExtra = 0;
    int stretchMode = 1;  // BLACKONWHITE: whole pixels, as all but HALFTONE
};

// Windows-1252 for the byte strings of WMF text records.
QString FromAnsi(std::span<const uint8_t> s, int charset) {
    static const char16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                     0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (uint8_t c : s) {
        if (charset == 2)  // symbol fonts take their bytes as they are
            out.append(QChar(static_cast<char16_t>(c)));
        else if (c >= 0x80 && c < 0xA0)
            out.append(QChar(k80[c - 0x80]));
        else
            out.append(QChar(static_cast<char16_t>(c)));
    }
    return out;
}

class Player {
public:
    Player(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& p, const QRectF& dest,
           const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText)
        : mf_(mf), bytes_(bytes), p_(p), dest_(dest), base_(dest.intersected(clip)), rasterOps_(rasterOps),
          maxDibPixels_(maxDibPixels), drawText_(drawText) {
        const TMetafileHeader& h = mf.Header;
        emf_ = h.Kind == TMetafileKind::mkEmf;
        objects_.resize(std::min<size_t>(h.NumObjects, 65535));
        if (emf_) {
            const double px = h.DevCx / (h.MmCx * 100.0), py = h.DevCy / (h.MmCy * 100.0);
            double fl = h.FrameL * px, fr = h.FrameR * px;
            double ft = h.FrameT * py, fb = h.FrameB * py;
            if (!(fr > fl) || !(fb > ft)) {
                fl = h.BoundsL;
                ft = h.BoundsT;
                fr = h.BoundsR + 1.0;
                fb = h.BoundsB + 1.0;
            }
            double sx = dest.width() / (fr - fl), sy = dest.height() / (fb - ft);
            devToOut_ = QTransform(sx, 0, 0, sy, dest.left() - fl * sx, dest.top() - ft * sy);
        } else {
            dc_.winOrg = QPointF(h.Left, h.Top);
            dc_.winExt = QPointF(h.Right - h.Left, h.Bottom - h.Top);
            if (dc_.winExt.x() == 0) dc_.winExt.setX(1);
            if (dc_.winExt.y() == 0) dc_.winExt.setY(1);
        }
        // GDI's default font when none is selected: small and plain.
        dc_.font.height = 0;
    }

    void Play() {
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setRenderHint(QPainter::TextAntialiasing, true);
        p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
        clipDirty_ = true;
        for (const TMetaRecord& rec : mf_.Records) {
            TByteReader r(bytes_.subspan(rec.Offset, rec.Size));
            try {
                if (emf_)
                    Emf(rec.Type, r);
                else
                    Wmf(rec.Type, r);
            } catch (const TByteRangeError&) {
                // A record whose counts do not fit it is left out.
            }
            p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        p_.restore();
    }

private:
    // ---- coordinates -------------------------------------------------------
    QTransform Page() const {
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
    QTransform Full() const { return emf_ ? dc_.world * Page() * devToOut_ : Page(); }
    static double Scale(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

    void ApplyClip() {
        if (!clipDirty_) return;
        p_.setTransform(QTransform());
        if (dc_.hasClip)
            p_.setClipRegion(BaseRegion().intersected(dc_.clip));
        else
            p_.setClipRect(base_);
        clipDirty_ = false;
    }
    QRegion BaseRegion() const { return QRegion(base_.toAlignedRect()); }
    // Device coordinates beyond any picture's reach are pulled in: Qt's
    // polygon regions misbehave (and leak) with coordinates in the millions.
    static constexpr double kMaxDevice = 1 << 18;
    static int Px(double v) { return std::isfinite(v) ? static_cast<int>(std::lround(std::clamp(v, -kMaxDevice, kMaxDevice))) : 0; }
    // A region of device pixels: rectangles exactly (right and bottom edges
    // outside, as GDI has them), other shapes by their outline.
    QRegion RegionOf(const QPolygonF& poly, Qt::FillRule rule = Qt::OddEvenFill) const {
        QRectF b = poly.boundingRect();
        if (poly.size() == 4 || poly.size() == 5) {
            bool axis = true;
            for (const QPointF& q : poly)
                axis = axis && (q.x() == b.left() || q.x() == b.right()) && (q.y() == b.top() || q.y() == b.bottom());
            if (axis) return QRegion(QRect(QPoint(Px(b.left()), Px(b.top())), QPoint(Px(b.right()) - 1, Px(b.bottom()) - 1)));
        }
        // Other shapes are filled into a one-bit mask of the part of the
        // output they can reach: Qt's polygon regions leak memory on some
        // self-intersecting outlines.
        QRect area = QRect(QPoint(Px(b.left()), Px(b.top())), QPoint(Px(b.right()), Px(b.bottom())))
                         .intersected(dest_.united(base_).toAlignedRect().adjusted(-1, -1, 1, 1));
        if (area.isEmpty()) return QRegion();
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
    void CombineClip(const QRegion& region, int mode) {
        QRegion cur = dc_.hasClip ? dc_.clip : QRegion(dest_.united(base_).adjusted(-1, -1, 1, 1).toAlignedRect());
        switch (mode) {
            case 1: cur = dc_.hasClip ? cur.intersected(region) : region; break;  // AND
            case 2: cur = cur.united(region); break;                              // OR
            case 3: cur = cur.xored(region); break;
            case 4: cur = cur.subtracted(region); break;  // DIFF
            default: cur = region; break;                 // COPY
        }
        dc_.clip = cur;
        dc_.hasClip = true;
        clipDirty_ = true;
    }
    void IntersectClip(const QRectF& logical, bool exclude) {
        CombineClip(RegionOf(Full().map(QPolygonF(logical.normalized()))), exclude ? 4 : 1);
    }

    // ---- pens and brushes --------------------------------------------------
    QPen MakePen(const QTransform& t) const {
        const PenV& pv = dc_.pen;
        if (pv.null || pv.style == PS_NULL) return QPen(Qt::NoPen);
        QPen pen(pv.color);
        double w = pv.width;
        if (pv.cosmetic || w * Scale(t) < 1.0) {
            // GDI never draws a line thinner than one pixel.
            pen.setCosmetic(true);
            pen.setWidthF(1.0);
        } else {
            pen.setWidthF(w);
        }
        switch (pv.style) {
            case 1: pen.setStyle(Qt::DashLine); break;
            case 2: pen.setStyle(Qt::DotLine); break;
            case 3: pen.setStyle(Qt::DashDotLine); break;
            case 4: pen.setStyle(Qt::DashDotDotLine); break;
            default: pen.setStyle(Qt::SolidLine); break;
        }
        pen.setCapStyle(pv.cap == 1 ? Qt::SquareCap : pv.cap == 2 ? Qt::FlatCap : Qt::RoundCap);
        pen.setJoinStyle(pv.join == 1 ? Qt::BevelJoin : pv.join == 2 ? Qt::MiterJoin : Qt::RoundJoin);
        return pen;
    }
    QBrush MakeBrush() const {
        const BrushV& b = dc_.brush;
        if (b.null || b.style == BS_NULL) return QBrush(Qt::NoBrush);
        if (b.style == BS_HATCHED) {
            static const Qt::BrushStyle hs[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hs[b.hatch] : Qt::SolidPattern);
        }
        if ((b.style == BS_PATTERN || b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT) && !b.pattern.isNull())
            return QBrush(b.pattern);
        return QBrush(b.color);
    }

    // ---- drawing -----------------------------------------------------------
    void Shape(QPainterPath path, bool fill, bool stroke) {
        if (inPath_) {
            path_.addPath(path);
            needMove_ = true;
            return;
        }
        ApplyClip();
        QTransform t = Full();
        p_.setTransform(t);
        path.setFillRule(dc_.fill == kAlternate ? Qt::OddEvenFill : Qt::WindingFill);
        if (fill) {
            QBrush b = MakeBrush();
            if (b.style() != Qt::NoBrush) {
                if (dc_.brush.style == BS_HATCHED && dc_.bkMode == kOpaque) p_.fillPath(path, dc_.bk);
                p_.fillPath(path, b);
            }
        }
        if (stroke) {
            QPen pen = MakePen(t);
            if (pen.style() != Qt::NoPen) p_.strokePath(path, pen);
        }
    }
    // A figure that continues from the current position (LineTo, PolylineTo...).
    void Continue(const QPainterPath& tail) {
        if (inPath_) {
            if (needMove_ || path_.elementCount() == 0) path_.moveTo(dc_.cur);
            needMove_ = false;
            path_.connectPath(tail);
            return;
        }
        QPainterPath p(dc_.cur);
        p.connectPath(tail);
        Shape(p, false, true);
    }
    void MoveTo(QPointF pt) {
        dc_.cur = pt;
        if (inPath_) {
            path_.moveTo(pt);
            needMove_ = false;
        }
    }

    QPainterPath ArcPath(QRectF box, QPointF a, QPointF b, int kind) const {
        box = box.normalized();
        QPainterPath path;
        const double rx = box.width() / 2, ry = box.height() / 2;
        if (rx <= 0 || ry <= 0) return path;
        const QPointF c = box.center();
        auto angle = [&](QPointF pt) {
            double dx = pt.x() - c.x(), dy = -(pt.y() - c.y());
            if (dx == 0 && dy == 0) return 0.0;
            return std::atan2(dy * rx, dx * ry) * 180 / std::numbers::pi;
        };
        double a1 = angle(a), a2 = angle(b), sweep = a2 - a1;
        // Arcs go counterclockwise on the device unless the DC says otherwise,
        // whichever way the mapping turns the y axis.
        bool positive = (dc_.arcDir != 2) != (Full().determinant() < 0);
        if (positive) {
            while (sweep <= 0) sweep += 360;
        } else {
            while (sweep >= 0) sweep -= 360;
        }
        if (kind == 2) {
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

    static QPainterPath PolyPath(const QPolygonF& pts, bool close) {
        QPainterPath p;
        if (pts.isEmpty()) return p;
        p.addPolygon(pts);
        if (close) p.closeSubpath();
        return p;
    }
    static QPainterPath BezierPath(const QPolygonF& pts, size_t from, QPointF start) {
        QPainterPath p(start);
        for (size_t i = from; i + 2 < static_cast<size_t>(pts.size()); i += 3)
            p.cubicTo(pts[static_cast<qsizetype>(i)], pts[static_cast<qsizetype>(i + 1)],
                      pts[static_cast<qsizetype>(i + 2)]);
        return p;
    }

    void Text(QPointF ref, const QString& text, const std::vector<double>& dx, uint32_t options, QRectF rect,
              bool hasRect) {
        if (inPath_) return;
        ApplyClip();
        const QTransform t = Full();
        if (hasRect && (options & ETO_OPAQUE)) {
            p_.setTransform(t);
            p_.fillRect(rect.normalized(), dc_.bk);
        }
        if (text.isEmpty() || !drawText_) return;
        const bool update = dc_.align & TA_UPDATECP;
        const QPointF origin = t.map(update ? dc_.cur : ref);
        const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
        const double axis = std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi;
        const FontV& fv = dc_.font;

        QFont f(fv.face.isEmpty() ? QStringLiteral("Sans Serif") : fv.face);
        double hdev = fv.height == 0 ? 16.0 : std::abs(fv.height) * sy;
        hdev = std::clamp(hdev, 0.5, 4000.0);
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(hdev))));
        if (fv.height > 0) {
            // A positive height is the whole cell, not the em.
            QFontMetricsF fm0(f);
            double cell = fm0.ascent() + fm0.descent();
            if (cell > 0) f.setPixelSize(std::max(1, static_cast<int>(std::lround(hdev * hdev / cell))));
        }
        int w = (std::clamp(fv.weight, 100, 900) + 50) / 100 * 100;
        f.setWeight(static_cast<QFont::Weight>(fv.weight == 0 ? 400 : w));
        f.setItalic(fv.italic);
        f.setUnderline(fv.underline);
        f.setStrikeOut(fv.strike);
        if (fv.width > 0) {
            QFontMetricsF fm0(f);
            double avg = fm0.averageCharWidth();
            if (avg > 0) f.setStretch(std::clamp(static_cast<int>(std::lround(100 * fv.width * sx / avg)), 1, 4000));
        }
        QFontMetricsF fm(f);

        std::vector<double> pos(static_cast<size_t>(text.size()) + 1, 0.0);
        const bool useDx = dx.size() >= static_cast<size_t>(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            double adv = useDx ? dx[static_cast<size_t>(i)] * sx : fm.horizontalAdvance(text[i]) + dc_.charExtra * sx;
            pos[static_cast<size_t>(i) + 1] = pos[static_cast<size_t>(i)] + adv;
        }
        const double width = useDx ? pos.back() : fm.horizontalAdvance(text) + dc_.charExtra * sx * static_cast<double>(text.size());
        double x0 = 0;
        if ((dc_.align & TA_CENTER) == TA_CENTER)
            x0 = -width / 2;
        else if (dc_.align & TA_RIGHT)
            x0 = -width;
        double y0 = fm.ascent();
        if ((dc_.align & TA_BASELINE) == TA_BASELINE)
            y0 = 0;
        else if (dc_.align & TA_BOTTOM)
            y0 = -fm.descent();

        QTransform local;
        local.translate(origin.x(), origin.y());
        local.rotate(axis - fv.esc / 10.0);
        if (hasRect && (options & ETO_CLIPPED)) {
            p_.setTransform(t);
            p_.setClipRect(rect.normalized(), Qt::IntersectClip);
            clipDirty_ = true;
        }
        p_.setTransform(local);
        if (dc_.bkMode == kOpaque) p_.fillRect(QRectF(x0, y0 - fm.ascent(), width, fm.ascent() + fm.descent()), dc_.bk);
        p_.setFont(f);
        p_.setPen(dc_.text);
        if (useDx) {
            for (qsizetype i = 0; i < text.size(); ++i)
                p_.drawText(QPointF(x0 + pos[static_cast<size_t>(i)], y0), QString(text[i]));
        } else {
            p_.drawText(QPointF(x0, y0), text);
        }
        if (update) {
            QTransform inv = t.inverted();
            dc_.cur = inv.map(local.map(QPointF(x0 + width, 0)) - QPointF(0, 0));
            if ((dc_.align & TA_CENTER) != 0) dc_.cur = inv.map(origin);
        }
    }

    // ---- bitmaps -----------------------------------------------------------
    // A device-independent bitmap; bits empty means they follow the colour table.
    QImage Dib(std::span<const uint8_t> bmi, std::span<const uint8_t> bits) const {
        TByteReader r(bmi);
        if (!r.Has(0, 12)) return {};
        uint32_t hs = r.U32(0);
        int64_t w, h;
        int bpp;
        uint32_t comp = 0, used = 0;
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
        if (comp == 4 || comp == 5) {  // embedded JPEG or PNG
            std::span<const uint8_t> data = bits.empty() ? bmi.subspan(std::min(pos, bmi.size())) : bits;
            QImage img = QImage::fromData(data.data(), static_cast<int>(std::min<size_t>(data.size(), INT32_MAX)));
            return img.convertToFormat(QImage::Format_ARGB32);
        }
        const bool rle = (comp == 1 && bpp == 8) || (comp == 2 && bpp == 4);
        if (comp != 0 && comp != 3 && !rle) return {};
        uint32_t masks[3] = {0, 0, 0};
        if (comp == 3) {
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
        QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_RGB32);
        img.fill(Qt::white);
        if (rle) {
            DecodeRle(bits, bpp, static_cast<int>(w), static_cast<int>(h), colors, img);
            return img;
        }
        const size_t stride = ((static_cast<size_t>(w) * static_cast<size_t>(bpp) + 31) / 32) * 4;
        const size_t rows = std::min<size_t>(static_cast<size_t>(h), bits.size() / stride);
        auto field = [](uint32_t v, uint32_t m) -> int {
            if (m == 0) return 0;
            int shift = std::countr_zero(m);
            uint32_t f = (v & m) >> shift, max = m >> shift;
            return static_cast<int>(f * 255 / max);
        };
        for (size_t fy = 0; fy < rows; ++fy) {
            const uint8_t* s = bits.data() + fy * stride;
            int y = topDown ? static_cast<int>(fy) : static_cast<int>(h - 1 - static_cast<int64_t>(fy));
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
                    c = comp == 3 ? qRgb(field(v, masks[0]), field(v, masks[1]), field(v, masks[2]))
                                  : qRgb(q[2], q[1], q[0]);
                }
                d[x] = c;
            }
        }
        return img;
    }

    // Run-length bitmaps (8 and 4 bits): runs, end-of-line, end, delta and
    // literal escapes, rows from the bottom. Pixels no run reaches keep the
    // first colour.
    static void DecodeRle(std::span<const uint8_t> d, int bpp, int w, int h, const std::vector<QRgb>& colors,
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

    void Blit(QRectF dst, const QImage& img, QRectF src, uint32_t rop) {
        if (inPath_) return;
        ApplyClip();
        const QTransform t = Full();
        if (img.isNull()) {
            // Operations without a source.
            p_.setTransform(t);
            QRectF r = dst.normalized();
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
        p_.drawImage(QPointF(0, 0), img);
        p_.restore();
    }

    // Gradient fills: rectangles as linear gradients, triangles with the
    // mean of their corners.
    void Gradient(const TByteReader& r) {
        uint32_t nv = r.U32(24), nt = r.U32(28), mode = r.U32(32);
        r.NeedItems(36, nv, 16);
        size_t idx = 36 + size_t{nv} * 16;
        struct V {
            QPointF p;
            QColor c;
        };
        auto vert = [&](uint32_t i) -> V {
            if (i >= nv) throw TByteRangeError{};
            size_t o = 36 + size_t{i} * 16;
            return {QPointF(r.S32(o), r.S32(o + 4)), QColor(r.U16(o + 8) >> 8, r.U16(o + 10) >> 8, r.U16(o + 12) >> 8)};
        };
        ApplyClip();
        p_.setTransform(Full());
        if (mode == 0 || mode == 1) {
            r.NeedItems(idx, nt, 8);
            for (uint32_t k = 0; k < nt; ++k) {
                V a = vert(r.U32(idx + k * 8)), b = vert(r.U32(idx + k * 8 + 4));
                QRectF rect = QRectF(a.p, b.p).normalized();
                QLinearGradient g(a.p, mode == 0 ? QPointF(b.p.x(), a.p.y()) : QPointF(a.p.x(), b.p.y()));
                g.setColorAt(0, a.c);
                g.setColorAt(1, b.c);
                p_.fillRect(rect, g);
            }
        } else if (mode == 2) {
            r.NeedItems(idx, nt, 12);
            for (uint32_t k = 0; k < nt; ++k) {
                V a = vert(r.U32(idx + k * 12)), b = vert(r.U32(idx + k * 12 + 4)), c = vert(r.U32(idx + k * 12 + 8));
                QColor m((a.c.red() + b.c.red() + c.c.red()) / 3, (a.c.green() + b.c.green() + c.c.green()) / 3,
                         (a.c.blue() + b.c.blue() + c.c.blue()) / 3);
                QPainterPath path;
                path.addPolygon(QPolygonF({a.p, b.p, c.p}));
                path.closeSubpath();
                p_.fillPath(path, m);
            }
        }
    }

    // ---- objects -----------------------------------------------------------
    void Select(const Obj& o) {
        switch (o.kind) {
            case okPen: dc_.pen = o.pen; break;
            case okBrush: dc_.brush = o.brush; break;
            case okFont: dc_.font = o.font; break;
            default: break;
        }
    }
    void SelectStock(uint32_t i) {
        Obj o;
        switch (i) {
            case 0: case 1: case 2: case 3: case 4: {
                static const int g[] = {255, 192, 128, 64, 0};
                o.kind = okBrush;
                o.brush.color = QColor(g[i], g[i], g[i]);
                break;
            }
            case 5: o.kind = okBrush; o.brush.null = true; break;
            case 6: o.kind = okPen; o.pen.color = Qt::white; break;
            case 7: o.kind = okPen; break;
            case 8: o.kind = okPen; o.pen.null = true; break;
            case 10: case 11: case 12: case 13: case 14: case 16: case 17:
                o.kind = okFont;
                o.font.face = (i == 10 || i == 11 || i == 16) ? QStringLiteral("Monospace") : QString();
                break;
            default: return;
        }
        Select(o);
    }
    Obj* Slot(size_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }
    // WMF objects take the lowest free slot of the table.
    void AddWmfObject(Obj o) {
        for (Obj& s : objects_)
            if (s.kind == okNone) {
                s = std::move(o);
                return;
            }
        if (objects_.size() < 65535) objects_.push_back(std::move(o));
    }
    void SaveDC() {
        if (stack_.size() < 4096) stack_.push_back(dc_);
    }
    void RestoreDC(int n) {
        size_t target;
        if (n < 0) {
            if (static_cast<size_t>(-static_cast<int64_t>(n)) > stack_.size()) return;
            target = stack_.size() - static_cast<size_t>(-static_cast<int64_t>(n));
        } else {
            if (n == 0 || static_cast<size_t>(n) > stack_.size()) return;
            target = static_cast<size_t>(n) - 1;
        }
        dc_ = stack_[target];
        stack_.resize(target);
        clipDirty_ = true;
    }
    void SetMapMode(int m) {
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
    bool Scalable() const { return !emf_ || dc_.mapMode == MM_ISOTROPIC || dc_.mapMode == MM_ANISOTROPIC; }

    FontV ReadLogFont(const TByteReader& r, size_t o, bool wide) const {
        FontV f;
        f.height = r.S32(o);
        f.width = std::abs(static_cast<double>(r.S32(o + 4)));
        f.esc = r.S32(o + 8);
        f.weight = r.S32(o + 16);
        f.italic = r.U8(o + 20) != 0;
        f.underline = r.U8(o + 21) != 0;
        f.strike = r.U8(o + 22) != 0;
        f.charset = r.U8(o + 23);
        size_t fo = o + 28;
        for (size_t i = 0; i < 32; ++i) {
            if (wide) {
                if (!r.Has(fo + i * 2, 2)) break;
                char16_t c = r.U16(fo + i * 2);
                if (c == 0) break;
                f.face.append(QChar(c));
            } else {
                if (!r.Has(fo + i, 1)) break;
                uint8_t c = r.U8(fo + i);
                if (c == 0) break;
                f.face.append(QChar(static_cast<char16_t>(c)));
            }
        }
        return f;
    }

    // ---- EMF ---------------------------------------------------------------
    QPolygonF Points32(const TByteReader& r, size_t off, uint32_t n) const {
        r.NeedItems(off, n, 8);
        QPolygonF pts;
        pts.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) pts.append(QPointF(r.S32(off + i * 8), r.S32(off + i * 8 + 4)));
        return pts;
    }
    QPolygonF Points16(const TByteReader& r, size_t off, uint32_t n) const {
        r.NeedItems(off, n, 4);
        QPolygonF pts;
        pts.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) pts.append(QPointF(r.S16(off + i * 4), r.S16(off + i * 4 + 2)));
        return pts;
    }
    QRectF Rect32(const TByteReader& r, size_t o) const {
        return QRectF(QPointF(r.S32(o), r.S32(o + 4)), QPointF(r.S32(o + 8), r.S32(o + 12)));
    }
    // A world transform; one that is not finite or cannot be inverted is refused with its record.
    static QTransform Xform(const TByteReader& r, size_t o) {
        double v[6];
        for (size_t i = 0; i < 6; ++i) {
            v[i] = r.F32(o + 4 * i);
            if (!std::isfinite(v[i]) || std::abs(v[i]) > 1e9) throw TByteRangeError{};
        }
        QTransform t(v[0], v[1], v[2], v[3], v[4], v[5]);
        if (!t.isInvertible()) throw TByteRangeError{};
        return t;
    }
    QImage EmfDib(const TByteReader& r, size_t offBmiAt) const {
        uint32_t offBmi = r.U32(offBmiAt), cbBmi = r.U32(offBmiAt + 4), offBits = r.U32(offBmiAt + 8),
                 cbBits = r.U32(offBmiAt + 12);
        if (cbBmi == 0) return {};
        return Dib(r.Bytes(offBmi, cbBmi), r.Bytes(offBits, cbBits));
    }

    void EmfPoly(uint32_t type, const TByteReader& r) {
        const bool small = type >= 85 && type <= 92;
        QPolygonF pts = small ? Points16(r, 28, r.U32(24)) : Points32(r, 28, r.U32(24));
        if (pts.isEmpty()) return;
        switch (small ? type - 83 : type) {
            case 2: Shape(BezierPath(pts, 1, pts[0]), false, true); break;      // POLYBEZIER
            case 3: Shape(PolyPath(pts, true), true, true); break;              // POLYGON
            case 4: Shape(PolyPath(pts, false), false, true); break;            // POLYLINE
            case 5:                                                             // POLYBEZIERTO
                Continue(BezierPath(pts, 0, dc_.cur));
                dc_.cur = pts.back();
                break;
            case 6: {  // POLYLINETO
                QPainterPath t(dc_.cur);
                for (const QPointF& q : pts) t.lineTo(q);
                Continue(t);
                dc_.cur = pts.back();
                break;
            }
            default: break;
        }
    }
    void EmfPolyPoly(uint32_t type, const TByteReader& r) {
        const bool small = type == 90 || type == 91;
        uint32_t np = r.U32(24), total = r.U32(28);
        r.NeedItems(32, np, 4);
        size_t ptsOff = 32 + size_t{np} * 4;
        QPolygonF all = small ? Points16(r, ptsOff, total) : Points32(r, ptsOff, total);
        const bool polygon = type == 8 || type == 91;
        QPainterPath path;
        uint64_t at = 0;
        for (uint32_t i = 0; i < np; ++i) {
            uint32_t n = r.U32(32 + size_t{i} * 4);
            if (at + n > total) throw TByteRangeError{};
            QPolygonF one(all.begin() + static_cast<qsizetype>(at), all.begin() + static_cast<qsizetype>(at + n));
            path.addPath(PolyPath(one, polygon));
            at += n;
        }
        Shape(path, polygon, true);
    }
    void EmfPolyDraw(uint32_t type, const TByteReader& r) {
        uint32_t n = r.U32(24);
        const bool small = type == 92;
        QPolygonF pts = small ? Points16(r, 28, n) : Points32(r, 28, n);
        size_t tOff = 28 + size_t{n} * (small ? 4 : 8);
        r.NeedItems(tOff, n, 1);
        QPainterPath path(dc_.cur);
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t t = r.U8(tOff + i);
            QPointF q = pts[static_cast<qsizetype>(i)];
            switch (t & 6) {
                case 6: path.moveTo(q); break;
                case 2: path.lineTo(q); break;
                case 4:
                    if (i + 2 < n) {
                        path.cubicTo(q, pts[static_cast<qsizetype>(i + 1)], pts[static_cast<qsizetype>(i + 2)]);
                        i += 2;
                        t = r.U8(tOff + i);
                    }
                    break;
                default: break;
            }
            if (t & 1) path.closeSubpath();
        }
        if (n) dc_.cur = pts.back();
        Shape(path, false, true);
    }
    void EmfText(uint32_t type, const TByteReader& r) {
        const size_t e = 36;
        QPointF ref(r.S32(e), r.S32(e + 4));
        uint32_t n = r.U32(e + 8), offStr = r.U32(e + 12), options = r.U32(e + 16);
        QRectF rect = Rect32(r, e + 20);
        uint32_t offDx = r.U32(e + 36);
        QString s;
        if (type == 84) {
            r.NeedItems(offStr, n, 2);
            s.reserve(static_cast<qsizetype>(n));
            for (uint32_t i = 0; i < n; ++i) s.append(QChar(static_cast<char16_t>(r.U16(offStr + i * 2))));
        } else {
            s = FromAnsi(r.Bytes(offStr, n), dc_.font.charset);
        }
        std::vector<double> dx;
        if (offDx != 0 && r.Has(offDx, size_t{n} * 4)) {
            dx.resize(n);
            for (uint32_t i = 0; i < n; ++i) dx[i] = r.S32(offDx + i * 4);
        }
        Text(ref, s, dx, options, rect, !(options & ETO_NO_RECT) && rect.width() != 0);
    }
    void EmfClipRegion(const TByteReader& r) {
        uint32_t cb = r.U32(8), mode = r.U32(12);
        if (cb < 32) {
            if (mode == 5) {
                dc_.hasClip = false;
                clipDirty_ = true;
            }
            return;
        }
        uint32_t count = r.U32(24);
        r.NeedItems(48, count, 16);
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

    void Emf(uint32_t type, const TByteReader& r) {
        switch (type) {
            case 2: case 3: case 4: case 5: case 6:
            case 85: case 86: case 87: case 88: case 89:
                EmfPoly(type, r);
                break;
            case 7: case 8: case 90: case 91: EmfPolyPoly(type, r); break;
            case 56: case 92: EmfPolyDraw(type, r); break;
            case 9:  // SETWINDOWEXTEX
                if (Scalable() && r.S32(8) != 0 && r.S32(12) != 0) dc_.winExt = QPointF(r.S32(8), r.S32(12));
                break;
            case 10: dc_.winOrg = QPointF(r.S32(8), r.S32(12)); break;
            case 11:
                if (Scalable() && r.S32(8) != 0 && r.S32(12) != 0) dc_.vpExt = QPointF(r.S32(8), r.S32(12));
                break;
            case 12: dc_.vpOrg = QPointF(r.S32(8), r.S32(12)); break;
            case 31: case 32: {  // SCALEVIEWPORTEXTEX, SCALEWINDOWEXTEX
                int32_t xn = r.S32(8), xd = r.S32(12), yn = r.S32(16), yd = r.S32(20);
                if (!Scalable() || xd == 0 || yd == 0 || xn == 0 || yn == 0) break;
                QPointF& e = type == 31 ? dc_.vpExt : dc_.winExt;
                e = QPointF(e.x() * xn / xd, e.y() * yn / yd);
                break;
            }
            case 15: {  // SETPIXELV
                ApplyClip();
                p_.setTransform(QTransform());
                QPointF q = Full().map(QPointF(r.S32(8), r.S32(12)));
                p_.fillRect(QRectF(std::floor(q.x()), std::floor(q.y()), 1, 1), ColorRef(r.U32(16)));
                break;
            }
            case 17: SetMapMode(r.S32(8)); break;
            case 18: dc_.bkMode = r.S32(8); break;
            case 19: dc_.fill = r.S32(8); break;
            case 21: dc_.stretchMode = r.S32(8); break;
            case 22: dc_.align = r.U32(8); break;
            case 24: dc_.text = ColorRef(r.U32(8)); break;
            case 25: dc_.bk = ColorRef(r.U32(8)); break;
            case 26: {  // OFFSETCLIPRGN
                if (!dc_.hasClip) break;
                QTransform t = Full();
                QPointF d = t.map(QPointF(r.S32(8), r.S32(12))) - t.map(QPointF(0, 0));
                dc_.clip.translate(Px(d.x()), Px(d.y()));
                clipDirty_ = true;
                break;
            }
            case 27: MoveTo(QPointF(r.S32(8), r.S32(12))); break;
            case 29: IntersectClip(Rect32(r, 8), true); break;
            case 30: IntersectClip(Rect32(r, 8), false); break;
            case 33: SaveDC(); break;
            case 34: RestoreDC(r.S32(8)); break;
            case 35:
                dc_.world = Xform(r, 8);
                break;
            case 36: {
                QTransform x = Xform(r, 8);
                switch (r.U32(32)) {
                    case 1: dc_.world = QTransform(); break;
                    case 2: dc_.world = x * dc_.world; break;
                    case 3: dc_.world = dc_.world * x; break;
                    case 4: dc_.world = x; break;
                    default: break;
                }
                break;
            }
            case 37: {  // SELECTOBJECT
                uint32_t i = r.U32(8);
                if (i & 0x80000000u)
                    SelectStock(i & 0x7FFFFFFFu);
                else if (Obj* o = Slot(i))
                    Select(*o);
                break;
            }
            case 38: {  // CREATEPEN
                Obj* o = Slot(r.U32(8));
                if (!o) break;
                Obj n;
                n.kind = okPen;
                uint32_t style = r.U32(12);
                n.pen.style = static_cast<int>(style & 0xF);
                n.pen.width = r.S32(16);
                n.pen.cosmetic = n.pen.width <= 0;
                n.pen.color = ColorRef(r.U32(24));
                *o = n;
                break;
            }
            case 95: {  // EXTCREATEPEN
                Obj* o = Slot(r.U32(8));
                if (!o) break;
                Obj n;
                n.kind = okPen;
                uint32_t style = r.U32(28);
                n.pen.style = static_cast<int>(style & 0xF);
                n.pen.cap = static_cast<int>((style >> 8) & 0xF);
                n.pen.join = static_cast<int>((style >> 12) & 0xF);
                n.pen.width = r.U32(32);
                n.pen.cosmetic = (style & 0x000F0000u) == 0 || n.pen.width == 0;
                n.pen.color = ColorRef(r.U32(40));
                if (r.U32(36) == BS_NULL) n.pen.null = true;
                *o = n;
                break;
            }
            case 39: {  // CREATEBRUSHINDIRECT
                Obj* o = Slot(r.U32(8));
                if (!o) break;
                Obj n;
                n.kind = okBrush;
                n.brush.style = static_cast<int>(r.U32(12));
                n.brush.color = ColorRef(r.U32(16));
                n.brush.hatch = static_cast<int>(r.U32(20));
                *o = n;
                break;
            }
            case 93: case 94: {  // CREATEMONOBRUSH, CREATEDIBPATTERNBRUSHPT
                Obj* o = Slot(r.U32(8));
                if (!o) break;
                Obj n;
                n.kind = okBrush;
                n.brush.style = BS_DIBPATTERNPT;
                n.brush.color = Qt::black;
                n.brush.pattern = Dib(r.Bytes(r.U32(16), r.U32(20)), r.Bytes(r.U32(24), r.U32(28)));
                *o = n;
                break;
            }
            case 82: {  // EXTCREATEFONTINDIRECTW
                Obj* o = Slot(r.U32(8));
                if (!o) break;
                Obj n;
                n.kind = okFont;
                n.font = ReadLogFont(r, 12, true);
                *o = n;
                break;
            }
            case 49: {  // CREATEPALETTE
                if (Obj* o = Slot(r.U32(8))) o->kind = okOther;
                break;
            }
            case 40: {  // DELETEOBJECT
                if (Obj* o = Slot(r.U32(8))) *o = Obj{};
                break;
            }
            case 41: {  // ANGLEARC
                QPointF c(r.S32(8), r.S32(12));
                double rad = r.U32(16);
                double a0 = r.F32(20), sw = r.F32(24);
                if (!std::isfinite(a0) || !std::isfinite(sw)) break;
                sw = std::clamp(sw, -3600.0, 3600.0);
                QRectF box(c.x() - rad, c.y() - rad, 2 * rad, 2 * rad);
                QPainterPath arc;
                arc.arcMoveTo(box, a0);
                QPainterPath t(dc_.cur);
                t.lineTo(arc.currentPosition());
                t.arcTo(box, a0, sw);
                Continue(t);
                dc_.cur = t.currentPosition();
                break;
            }
            case 42: {
                QPainterPath p;
                p.addEllipse(Rect32(r, 8).normalized());
                Shape(p, true, true);
                break;
            }
            case 43: {
                QPainterPath p;
                p.addRect(Rect32(r, 8).normalized());
                Shape(p, true, true);
                break;
            }
            case 44: {
                QPainterPath p;
                p.addRoundedRect(Rect32(r, 8).normalized(), std::abs(r.S32(24) / 2.0), std::abs(r.S32(28) / 2.0));
                Shape(p, true, true);
                break;
            }
            case 45: case 46: case 47: case 55: {  // ARC, CHORD, PIE, ARCTO
                QRectF box = Rect32(r, 8);
                QPointF a(r.S32(24), r.S32(28)), b(r.S32(32), r.S32(36));
                if (type == 55) {
                    QPainterPath arc = ArcPath(box, a, b, 0);
                    if (arc.elementCount() == 0) break;
                    QPainterPath t(dc_.cur);
                    t.lineTo(arc.elementAt(0));
                    t.connectPath(arc);
                    Continue(t);
                    dc_.cur = arc.currentPosition();
                } else {
                    Shape(ArcPath(box, a, b, type == 45 ? 0 : type == 46 ? 1 : 2), type != 45, true);
                }
                break;
            }
            case 54: {  // LINETO
                QPointF q(r.S32(8), r.S32(12));
                QPainterPath t(dc_.cur);
                t.lineTo(q);
                Continue(t);
                dc_.cur = q;
                break;
            }
            case 57: dc_.arcDir = r.S32(8); break;
            case 59:  // BEGINPATH
                inPath_ = true;
                path_ = QPainterPath();
                needMove_ = true;
                break;
            case 60: inPath_ = false; break;
            case 61:
                if (inPath_) {
                    path_.closeSubpath();
                    needMove_ = true;
                }
                break;
            case 68:  // ABORTPATH
                inPath_ = false;
                path_ = QPainterPath();
                break;
            case 62: case 63: case 64: {  // FILLPATH, STROKEANDFILLPATH, STROKEPATH
                QPainterPath pth = path_;
                inPath_ = false;
                Shape(pth, type != 64, type != 62);
                path_ = QPainterPath();
                break;
            }
            case 67: {  // SELECTCLIPPATH
                const int mode = r.S32(8);
                QPolygonF outline = Full().map(path_).toFillPolygon();
                CombineClip(RegionOf(outline, dc_.fill == kAlternate ? Qt::OddEvenFill : Qt::WindingFill), mode);
                path_ = QPainterPath();
                inPath_ = false;
                break;
            }
            case 75: EmfClipRegion(r); break;
            case 76: case 77: case 114: case 116: {  // BITBLT, STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
                QRectF dst(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
                uint32_t rop = r.U32(40);
                double xs = r.S32(44), ys = r.S32(48);
                // The source transform maps the blit's source into the bitmap.
                QTransform xf(r.F32(52), r.F32(56), r.F32(60), r.F32(64), r.F32(68), r.F32(72));
                QImage img = EmfDib(r, 84);
                if (img.isNull()) {
                    Blit(dst, img, QRectF(), type == 76 ? rop : PATCOPY);
                    break;
                }
                double ws = type == 76 ? dst.width() : r.S32(100), hs = type == 76 ? dst.height() : r.S32(104);
                QRectF src = xf.isIdentity() ? QRectF(xs, ys, ws, hs) : xf.mapRect(QRectF(xs, ys, ws, hs));
                Blit(dst, img, src, type == 114 || type == 116 ? SRCCOPY : rop);
                break;
            }
            case 80: case 81: {  // SETDIBITSTODEVICE, STRETCHDIBITS
                double xd = r.S32(8 + 16), yd = r.S32(12 + 16);
                double xs = r.S32(32), ys = r.S32(36), ws = r.S32(40), hs = r.S32(44);
                QImage img = Dib(r.Bytes(r.U32(48), r.U32(52)), r.Bytes(r.U32(56), r.U32(60)));
                if (img.isNull()) break;
                double wd = ws, hd = hs;
                uint32_t rop = SRCCOPY;
                if (type == 81) {
                    rop = r.U32(68);
                    wd = r.S32(72);
                    hd = r.S32(76);
                }
                // Source rows count from the bottom of the bitmap.
                QRectF src(xs, img.height() - ys - hs, ws, hs);
                Blit(QRectF(xd, yd, wd, hd), img, src, rop);
                break;
            }
            case 83: case 84: EmfText(type, r); break;
            case 108: {  // SMALLTEXTOUT
                QPointF ref(r.S32(8), r.S32(12));
                uint32_t n = r.U32(16), options = r.U32(20);
                size_t o = 36;
                QRectF rect;
                bool hasRect = !(options & ETO_NO_RECT);
                if (hasRect) {
                    rect = Rect32(r, o);
                    o += 16;
                }
                QString s;
                if (options & ETO_SMALL_CHARS) {
                    s = FromAnsi(r.Bytes(o, n), dc_.font.charset);
                } else {
                    r.NeedItems(o, n, 2);
                    for (uint32_t i = 0; i < n; ++i) s.append(QChar(static_cast<char16_t>(r.U16(o + i * 2))));
                }
                Text(ref, s, {}, options, rect, hasRect);
                break;
            }
            case 118: Gradient(r); break;
            default: break;  // comments (EMF+ included), palettes, colour management...
        }
    }

    // ---- WMF ---------------------------------------------------------------
    // WMF parameters are 16-bit words after the 6-byte record header,
    // mostly in reverse order of the call's arguments.
    static int16_t P(const TByteReader& r, size_t i) { return r.S16(6 + 2 * i); }
    QPointF Pt(const TByteReader& r, size_t iy) const { return QPointF(P(r, iy + 1), P(r, iy)); }
    QRectF Rect16(const TByteReader& r, size_t ib) const {  // bottom, right, top, left
        return QRectF(QPointF(P(r, ib + 3), P(r, ib + 2)), QPointF(P(r, ib + 1), P(r, ib))).normalized();
    }
    QPolygonF WmfPoints(const TByteReader& r, size_t off, uint32_t n) const {
        r.NeedItems(off, n, 4);
        QPolygonF pts;
        pts.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) pts.append(QPointF(r.S16(off + i * 4), r.S16(off + i * 4 + 2)));
        return pts;
    }
    void WmfText(const TByteReader& r, bool ext) {
        if (!ext) {
            uint16_t n = r.U16(6);
            size_t strOff = 8;
            size_t after = strOff + ((size_t{n} + 1) & ~size_t{1});
            QPointF ref(r.S16(after + 2), r.S16(after));
            Text(ref, FromAnsi(r.Bytes(strOff, n), dc_.font.charset), {}, 0, QRectF(), false);
            return;
        }
        QPointF ref(P(r, 1), P(r, 0));
        uint16_t n = r.U16(10), options = r.U16(12);
        size_t off = 14;
        QRectF rect;
        bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
        if (hasRect) {
            rect = QRectF(QPointF(r.S16(14), r.S16(16)), QPointF(r.S16(18), r.S16(20)));
            off += 8;
        }
        QString s = FromAnsi(r.Bytes(off, n), dc_.font.charset);
        size_t dxOff = off + ((size_t{n} + 1) & ~size_t{1});
        std::vector<double> dx;
        if (r.Has(dxOff, size_t{n} * 2)) {
            dx.resize(n);
            for (size_t i = 0; i < n; ++i) dx[i] = r.S16(dxOff + i * 2);
        }
        Text(ref, s, dx, options, rect, hasRect);
    }
    // The bitmap records of WMF come with or without a DIB; the short form
    // has as many parameter words as the high byte of the function says.
    void WmfBlit(uint32_t fn, const TByteReader& r) {
        const bool withBitmap = r.Size() / 2 != (fn >> 8) + 3;
        const uint32_t rop = r.U32(6);
        if (fn == 0x061D) {  // PATBLT
            QRectF dst(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
            Blit(dst, QImage(), QRectF(), rop);
            return;
        }
        if (fn == 0x0B41 || fn == 0x0B23) {  // DIBSTRETCHBLT
            QRectF src(P(r, 5), P(r, 4), P(r, 3), P(r, 2));
            size_t d = withBitmap ? 6 : 7;
            QRectF dst(P(r, d + 3), P(r, d + 2), P(r, d + 1), P(r, d));
            if (!withBitmap || fn == 0x0B23) {
                Blit(dst, QImage(), QRectF(), rop);
                return;
            }
            Blit(dst, Dib(r.Bytes(26, r.Size() - 26), {}), src, rop);
            return;
        }
        if (fn == 0x0940 || fn == 0x0922) {  // DIBBITBLT
            QPointF s(P(r, 3), P(r, 2));
            size_t d = withBitmap ? 4 : 5;
            QRectF dst(P(r, d + 3), P(r, d + 2), P(r, d + 1), P(r, d));
            if (!withBitmap || fn == 0x0922) {
                Blit(dst, QImage(), QRectF(), rop);
                return;
            }
            Blit(dst, Dib(r.Bytes(22, r.Size() - 22), {}), QRectF(s.x(), s.y(), dst.width(), dst.height()), rop);
            return;
        }
        if (fn == 0x0F43) {  // STRETCHDIB
            QImage img = Dib(r.Bytes(28, r.Size() - 28), {});
            if (img.isNull()) return;
            double hs = P(r, 3), ws = P(r, 4), ys = P(r, 5), xs = P(r, 6);
            QRectF dst(P(r, 10), P(r, 9), P(r, 8), P(r, 7));
            Blit(dst, img, QRectF(xs, img.height() - ys - hs, ws, hs), rop);
            return;
        }
        if (fn == 0x0D33) {  // SETDIBTODEV
            QImage img = Dib(r.Bytes(24, r.Size() - 24), {});
            if (img.isNull()) return;
            double ys = P(r, 3), xs = P(r, 4), h = P(r, 5), w = P(r, 6);
            QRectF dst(P(r, 8), P(r, 7), w, h);
            Blit(dst, img, QRectF(xs, img.height() - ys - h, w, h), SRCCOPY);
        }
    }

    void Wmf(uint32_t fn, const TByteReader& r) {
        switch (fn) {
            case 0x001E: SaveDC(); break;
            case 0x0127: RestoreDC(P(r, 0)); break;
            case 0x0102: dc_.bkMode = r.U16(6); break;
            case 0x0103: break;  // the window always fills the picture
            case 0x0106: dc_.fill = r.U16(6); break;
            case 0x0107: dc_.stretchMode = P(r, 0); break;
            case 0x0108: dc_.charExtra = P(r, 0); break;
            case 0x012E: dc_.align = r.U16(6); break;
            case 0x0201: dc_.bk = ColorRef(r.U32(6)); break;
            case 0x0209: dc_.text = ColorRef(r.U32(6)); break;
            case 0x020B: dc_.winOrg = Pt(r, 0); break;
            case 0x020C: {
                QPointF e = Pt(r, 0);
                if (e.x() != 0 && e.y() != 0) dc_.winExt = e;
                break;
            }
            case 0x020F: dc_.winOrg += Pt(r, 0); break;
            case 0x0410: {  // SCALEWINDOWEXT
                int yd = P(r, 0), yn = P(r, 1), xd = P(r, 2), xn = P(r, 3);
                if (xd && yd && xn && yn) dc_.winExt = QPointF(dc_.winExt.x() * xn / xd, dc_.winExt.y() * yn / yd);
                break;
            }
            case 0x0213: {  // LINETO
                QPointF q = Pt(r, 0);
                QPainterPath t(dc_.cur);
                t.lineTo(q);
                Continue(t);
                dc_.cur = q;
                break;
            }
            case 0x0214: MoveTo(Pt(r, 0)); break;
            case 0x0220: {
                if (!dc_.hasClip) break;
                QTransform t = Full();
                QPointF d = t.map(Pt(r, 0)) - t.map(QPointF(0, 0));
                dc_.clip.translate(Px(d.x()), Px(d.y()));
                clipDirty_ = true;
                break;
            }
            case 0x0415: IntersectClip(Rect16(r, 0), true); break;
            case 0x0416: IntersectClip(Rect16(r, 0), false); break;
            case 0x012C:  // SELECTCLIPREGION: regions are not kept, so back to no clip
                dc_.hasClip = false;
                clipDirty_ = true;
                break;
            case 0x012D: {
                if (Obj* o = Slot(r.U16(6))) Select(*o);
                break;
            }
            case 0x01F0: {
                if (Obj* o = Slot(r.U16(6))) *o = Obj{};
                break;
            }
            case 0x02FA: {  // CREATEPENINDIRECT
                Obj n;
                n.kind = okPen;
                uint16_t style = r.U16(6);
                n.pen.style = style & 0xF;
                n.pen.cap = (style >> 8) & 0xF;
                n.pen.join = (style >> 12) & 0xF;
                n.pen.width = std::abs(P(r, 1));
                n.pen.cosmetic = n.pen.width == 0;
                n.pen.color = ColorRef(r.U32(12));
                AddWmfObject(n);
                break;
            }
            case 0x02FC: {  // CREATEBRUSHINDIRECT
                Obj n;
                n.kind = okBrush;
                n.brush.style = r.U16(6);
                n.brush.color = ColorRef(r.U32(8));
                n.brush.hatch = r.U16(12);
                AddWmfObject(n);
                break;
            }
            case 0x0142: {  // DIBCREATEPATTERNBRUSH
                Obj n;
                n.kind = okBrush;
                n.brush.style = BS_DIBPATTERNPT;
                n.brush.color = Qt::gray;
                try {
                    n.brush.pattern = Dib(r.Bytes(10, r.Size() - 10), {});
                } catch (const TByteRangeError&) {
                }
                AddWmfObject(n);
                break;
            }
            case 0x02FB: {  // CREATEFONTINDIRECT
                Obj n;
                n.kind = okFont;
                FontV& f = n.font;
                f.height = P(r, 0);
                f.width = std::abs(P(r, 1));
                f.esc = P(r, 2);
                f.weight = P(r, 4);
                f.italic = r.U8(16) != 0;
                f.underline = r.U8(17) != 0;
                f.strike = r.U8(18) != 0;
                f.charset = r.U8(19);
                for (size_t i = 0; i < 32 && r.Has(24 + i, 1); ++i) {
                    uint8_t c = r.U8(24 + i);
                    if (c == 0) break;
                    f.face.append(QChar(static_cast<char16_t>(c)));
                }
                AddWmfObject(n);
                break;
            }
            case 0x00F7: case 0x01F9: case 0x06FF: {  // palette, old pattern brush, region: a slot each
                Obj n;
                n.kind = fn == 0x01F9 ? okBrush : okOther;
                if (fn == 0x01F9) n.brush.color = Qt::gray;
                AddWmfObject(n);
                break;
            }
            case 0x0324: case 0x0325: {
                QPolygonF pts = WmfPoints(r, 8, r.U16(6));
                if (fn == 0x0324)
                    Shape(PolyPath(pts, true), true, true);
                else
                    Shape(PolyPath(pts, false), false, true);
                break;
            }
            case 0x0538: {  // POLYPOLYGON
                uint16_t np = r.U16(6);
                r.NeedItems(8, np, 2);
                size_t off = 8 + size_t{np} * 2;
                QPainterPath path;
                for (uint16_t i = 0; i < np; ++i) {
                    uint16_t n = r.U16(8 + size_t{i} * 2);
                    path.addPath(PolyPath(WmfPoints(r, off, n), true));
                    off += size_t{n} * 4;
                }
                Shape(path, true, true);
                break;
            }
            case 0x041B: {
                QPainterPath p;
                p.addRect(Rect16(r, 0));
                Shape(p, true, true);
                break;
            }
            case 0x0418: {
                QPainterPath p;
                p.addEllipse(Rect16(r, 0));
                Shape(p, true, true);
                break;
            }
            case 0x061C: {
                QPainterPath p;
                p.addRoundedRect(Rect16(r, 2), std::abs(P(r, 1)) / 2.0, std::abs(P(r, 0)) / 2.0);
                Shape(p, true, true);
                break;
            }
            case 0x0817: case 0x081A: case 0x0830: {  // ARC, PIE, CHORD
                QPointF end = Pt(r, 0), start = Pt(r, 2);
                QRectF box = Rect16(r, 4);
                int kind = fn == 0x0817 ? 0 : fn == 0x081A ? 2 : 1;
                Shape(ArcPath(box, start, end, kind), kind != 0, true);
                break;
            }
            case 0x041F: {  // SETPIXEL
                ApplyClip();
                p_.setTransform(QTransform());
                QPointF q = Full().map(Pt(r, 2));
                p_.fillRect(QRectF(std::floor(q.x()), std::floor(q.y()), 1, 1), ColorRef(r.U32(6)));
                break;
            }
            case 0x0521: WmfText(r, false); break;
            case 0x0A32: WmfText(r, true); break;
            case 0x061D: case 0x0940: case 0x0922: case 0x0B41: case 0x0B23: case 0x0F43: case 0x0D33:
                WmfBlit(fn, r);
                break;
            default: break;  // escapes, palettes, viewport records...
        }
    }

    const TParsedMetafile& mf_;
    std::span<const uint8_t> bytes_;
    QPainter& p_;
    QRectF dest_;
    QRectF base_;
    bool rasterOps_;
    uint64_t maxDibPixels_;
    bool drawText_;
    bool emf_ = false;
    QTransform devToOut_;
    DC dc_;
    std::vector<DC> stack_;
    std::vector<Obj> objects_;
    bool clipDirty_ = true;
    bool inPath_ = false;
    bool needMove_ = true;
    QPainterPath path_;
};

}  // namespace

void PlayMetafile(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& painter, const QRectF& dest,
                  const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText) {
    Player(mf, bytes, painter, dest, clip, rasterOps, maxDibPixels, drawText).Play();
}
