// The object table (pens, brushes, fonts and the slots of objects that are
// not drawn with), the stock objects, and the saved device contexts.
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/kinds/MetafileRecords.h"
#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

// Turns the selected pen into a Qt pen. The transform t serves only to measure the line: a width
// of 3 at scale 0.25 would cover 0.75 pixel and becomes a one-pixel cosmetic pen, while at scale
// 0.5 it covers 1.5 and stays 3, still in the units t maps from.
QPen Player::MakePen(const QTransform& t) const {
    const PenV& pv = dc_.pen;
    if (pv.null || pv.style == PS_NULL) return QPen(Qt::NoPen);
    QPen pen(pv.color);
    double w = pv.width;
    if (pv.cosmetic || w * Scale(t) < 1.0) {
        // GDI never draws a line thinner than one pixel.
        pen.setCosmetic(true);
        // On a cosmetic pen the width counts in device pixels, so this holds whatever transform
        // the painter has.
        pen.setWidthF(1.0);
    } else {
        pen.setWidthF(w);
    }
    constexpr int PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4;
    constexpr int PS_ENDCAP_SQUARE = 1, PS_ENDCAP_FLAT = 2, PS_JOIN_BEVEL = 1, PS_JOIN_MITER = 2;
    // PS_NULL has already returned above, so the default takes the solid style and any style not
    // listed.
    switch (pv.style) {
        case PS_DASH: pen.setStyle(Qt::DashLine); break;
        case PS_DOT: pen.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
        default: pen.setStyle(Qt::SolidLine); break;
    }
    // Zero and unknown values of cap and join both end as round.
    pen.setCapStyle(pv.cap == PS_ENDCAP_SQUARE ? Qt::SquareCap : pv.cap == PS_ENDCAP_FLAT ? Qt::FlatCap : Qt::RoundCap);
    pen.setJoinStyle(pv.join == PS_JOIN_BEVEL ? Qt::BevelJoin : pv.join == PS_JOIN_MITER ? Qt::MiterJoin : Qt::RoundJoin);
    return pen;
}

// Falls from the most specific brush to the plainest: none, hatch, tile, then a solid fill of the
// brush's colour.
QBrush Player::MakeBrush() const {
    const BrushV& b = dc_.brush;
    if (b.null || b.style == BS_NULL) return QBrush(Qt::NoBrush);
    if (b.style == BS_HATCHED) {
        static const Qt::BrushStyle hs[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                            Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        // The hatch number comes straight from the file and may be negative or too large; outside
        // 0 to 5 the brush fills solid.
        return QBrush(b.color, b.hatch >= 0 && b.hatch < 6 ? hs[b.hatch] : Qt::SolidPattern);
    }
    // A pattern brush without an image drops through to its colour, which is why the create
    // records set one: black for EMF, gray for WMF.
    if ((b.style == BS_PATTERN || b.style == BS_DIBPATTERN || b.style == BS_DIBPATTERNPT) && !b.pattern.isNull())
        return QBrush(b.pattern);
    return QBrush(b.color);
}

// Copies the object's values into the context. Deleting or replacing the slot afterwards leaves
// the drawing state alone, and SaveDC keeps the values with the rest. Slots of other kinds change
// nothing.
void Player::Select(const Obj& o) {
    switch (o.kind) {
        case TObjectKind::Pen: dc_.pen = o.pen; break;
        case TObjectKind::Brush: dc_.brush = o.brush; break;
        case TObjectKind::Font: dc_.font = o.font; break;
        default: break;
    }
}

// Stock objects never enter the object table: a temporary one is built and selected. An unknown
// number leaves the context as it was.
void Player::SelectStock(uint32_t i) {
    Obj o;
    switch (i) {
        case stWhiteBrush: case stLightGreyBrush: case stGreyBrush: case stDarkGreyBrush: case stBlackBrush: {
            // Indexed by the stock number itself, so the five brush constants must run from 0 to 4
            // in this order.
            static const int g[] = {255, 192, 128, 64, 0};
            o.kind = TObjectKind::Brush;
            o.brush.color = QColor(g[i], g[i], g[i]);
            break;
        }
        case stNullBrush: o.kind = TObjectKind::Brush; o.brush.null = true; break;
        case stWhitePen: o.kind = TObjectKind::Pen; o.pen.color = Qt::white; break;
        case stBlackPen: o.kind = TObjectKind::Pen; break;
        case stNullPen: o.kind = TObjectKind::Pen; o.pen.null = true; break;
        case stOemFixedFont: case stAnsiFixedFont: case stAnsiVarFont: case stSystemFont:
        case stDeviceDefaultFont: case stSystemFixedFont: case stDefaultGuiFont:
            o.kind = TObjectKind::Font;
            o.font.face = (i == stOemFixedFont || i == stAnsiFixedFont || i == stSystemFixedFont)
                              ? QStringLiteral("Monospace")
                              : QString();
            break;
        default: return;
    }
    Select(o);
}

// A brush's tile is the whole bitmap, rows without data white, as long as
// that stays small; a larger one keeps the rows it has.
QImage Player::Pattern(const DibBits& bmp) {
    // Just over a million pixels: a 1024 by 1024 tile is still completed. The product is taken in
    // 64 bits so that large dimensions cannot overflow before the comparison.
    constexpr int64_t kMaxWholeTile = int64_t{1} << 20;
    const int rows = bmp.img.isNull() ? 0 : bmp.img.height();
    if (rows == bmp.height || int64_t{bmp.width} * bmp.height > kMaxWholeTile) return bmp.img;
    QImage whole(bmp.width, bmp.height, QImage::Format_RGB32);
    whole.fill(Qt::white);
    if (rows > 0) {
        QPainter p(&whole);
        // The rows land at their place in the full bitmap: with height 8, five rows and top 3,
        // rows 0 to 2 stay white.
        p.drawImage(0, bmp.top, bmp.img);
    }
    return whole;
}

// Gives null for an index outside the table, which callers must test. The pointer is into the
// vector, so it must not be held across AddWmfObject, which may grow it.
Obj* Player::Slot(size_t i) { return i < objects_.size() ? &objects_[i] : nullptr; }

// WMF objects take the lowest free slot of the table.
void Player::AddWmfObject(Obj o) {
    for (Obj& s : objects_)
        if (s.kind == TObjectKind::None) {
            s = std::move(o);
            return;
        }
    // With the table full, the new object is dropped.
    if (objects_.size() < 65535) objects_.push_back(std::move(o));
}

// The slot is blanked but not removed, so the indexes of the other objects stay valid.
void Player::DeleteObject(size_t i) {
    if (Obj* o = Slot(i)) *o = Obj{};
}

// The whole context is copied, clip region included. Saves beyond 4096 levels are ignored.
void Player::SaveDC() {
    if (stack_.size() < 4096) stack_.push_back(dc_);
}

// A negative n counts back from the newest save, a positive one is a level counted from 1. After
// three saves, -1 gives index 2, while -3 and 1 both give index 0. Zero or a level that does not
// exist does nothing.
void Player::RestoreDC(int n) {
    size_t target;
    if (n < 0) {
        // Widened before negating, since the lowest int has no positive counterpart.
        if (static_cast<size_t>(-static_cast<int64_t>(n)) > stack_.size()) return;
        target = stack_.size() - static_cast<size_t>(-static_cast<int64_t>(n));
    } else {
        if (n == 0 || static_cast<size_t>(n) > stack_.size()) return;
        target = static_cast<size_t>(n) - 1;
    }
    dc_ = stack_[target];
    // Drops the restored level together with those saved after it.
    stack_.resize(target);
    // The clip came back with the context, but the painter still has the old one until ApplyClip
    // runs.
    clipDirty_ = true;
}

// Reads a LOGFONT at byte o, with a face name of 16-bit units or of single bytes. The name ends at
// a zero, after 32 characters or where the record stops, so a cut-off name still gives a font.
FontV Player::ReadLogFont(const TByteReader& r, size_t o, bool wide) const {
    FontV f;
    f.height = r.S32(o);
    // Converted to double first, because abs of the lowest int would overflow.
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

// ---- EMF: objects go to the slot the record names ---------------------------

void Player::EmfSelectObject(const TByteReader& r) {
    // The flag bit tells a stock number from a table index and is stripped before the lookup.
    uint32_t i = r.U32(8);
    if (i & kStockObjectFlag)
        SelectStock(i & ~kStockObjectFlag);
    else if (Obj* o = Slot(i))
        Select(*o);
}

void Player::EmfCreatePen(const TByteReader& r) {
    Obj* o = Slot(r.U32(8));
    if (!o) return;
    // Filled in a local and stored last: if a read throws on a short record, the slot keeps its
    // former object.
    Obj n;
    n.kind = TObjectKind::Pen;
    uint32_t style = r.U32(12);
    n.pen.style = static_cast<int>(style & 0xF);
    n.pen.width = r.S32(16);
    n.pen.cosmetic = n.pen.width <= 0;
    n.pen.color = ColorRef(r.U32(24));
    *o = n;
}

void Player::EmfExtCreatePen(const TByteReader& r) {
    Obj* o = Slot(r.U32(8));
    if (!o) return;
    Obj n;
    n.kind = TObjectKind::Pen;
    // One word packs it all. 0x00011201 gives dash style 1, cap 2 (flat) and join 1 (bevel), and
    // its nonzero bits 16 to 19 make the pen geometric, so its width scales.
    uint32_t style = r.U32(28);
    n.pen.style = static_cast<int>(style & 0xF);
    n.pen.cap = static_cast<int>((style >> 8) & 0xF);
    n.pen.join = static_cast<int>((style >> 12) & 0xF);
    n.pen.width = r.U32(32);
    n.pen.cosmetic = (style & 0x000F0000u) == 0 || n.pen.width == 0;
    n.pen.color = ColorRef(r.U32(40));
    if (r.U32(36) == BS_NULL) n.pen.null = true;
    *o = n;
}

void Player::EmfCreateBrush(const TByteReader& r) {
    Obj* o = Slot(r.U32(8));
    if (!o) return;
    Obj n;
    n.kind = TObjectKind::Brush;
    n.brush.style = static_cast<int>(r.U32(12));
    n.brush.color = ColorRef(r.U32(16));
    n.brush.hatch = static_cast<int>(r.U32(20));
    *o = n;
}

void Player::EmfCreatePatternBrush(const TByteReader& r) {
    Obj* o = Slot(r.U32(8));
    if (!o) return;
    Obj n;
    n.kind = TObjectKind::Brush;
    n.brush.style = BS_DIBPATTERNPT;
    n.brush.color = Qt::black;
    // The record holds offset and size pairs, first for the bitmap's header, then for its bits.
    n.brush.pattern = Pattern(Dib(r.Bytes(r.U32(16), r.U32(20)), r.Bytes(r.U32(24), r.U32(28))));
    *o = n;
}

void Player::EmfCreateFont(const TByteReader& r) {
    Obj* o = Slot(r.U32(8));
    if (!o) return;
    Obj n;
    n.kind = TObjectKind::Font;
    n.font = ReadLogFont(r, 12, true);
    *o = n;
}

void Player::EmfCreatePalette(const TByteReader& r) {
    // Only the kind changes, which is enough for Select to pass over the slot.
    if (Obj* o = Slot(r.U32(8))) o->kind = TObjectKind::Other;
}

// ---- WMF: objects take the lowest free slot ---------------------------------

void Player::WmfSelectObject(const TByteReader& r) {
    if (Obj* o = Slot(r.U16(6))) Select(*o);
}

void Player::WmfCreatePen(const TByteReader& r) {
    Obj n;
    n.kind = TObjectKind::Pen;
    uint16_t style = r.U16(6);
    n.pen.style = style & 0xF;
    n.pen.cap = (style >> 8) & 0xF;
    n.pen.join = (style >> 12) & 0xF;
    n.pen.width = std::abs(P(r, 1));
    n.pen.cosmetic = n.pen.width == 0;
    n.pen.color = ColorRef(r.U32(12));
    AddWmfObject(n);
}

void Player::WmfCreateBrush(const TByteReader& r) {
    Obj n;
    n.kind = TObjectKind::Brush;
    n.brush.style = r.U16(6);
    n.brush.color = ColorRef(r.U32(8));
    n.brush.hatch = r.U16(12);
    AddWmfObject(n);
}

// A pattern brush whose bitmap cannot be read still takes its slot.
void Player::WmfCreatePatternBrush(const TByteReader& r) {
    Obj n;
    n.kind = TObjectKind::Brush;
    n.brush.style = BS_DIBPATTERNPT;
    n.brush.color = Qt::gray;
    // Caught here and not left to Play, which would skip AddWmfObject; each later object would
    // then land one slot too low and be selected by the wrong index.
    try {
        n.brush.pattern = Pattern(Dib(r.Bytes(10, r.Size() - 10), {}));
    } catch (const TByteRangeError&) {
    }
    AddWmfObject(n);
}

void Player::WmfCreateFont(const TByteReader& r) {
    Obj n;
    n.kind = TObjectKind::Font;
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
}

// Palettes, old-style pattern brushes and regions are not drawn with, but
// each takes a slot that later records count on.
void Player::WmfCreatePlaceholder(uint32_t fn) {
    // Selecting the pattern brush replaces the current brush with a gray one, whereas selecting a
    // palette or region leaves the context unchanged.
    const bool brush = fn == static_cast<uint32_t>(TWmfRecord::CreatePatternBrush);
    Obj n;
    n.kind = brush ? TObjectKind::Brush : TObjectKind::Other;
    if (brush) n.brush.color = Qt::gray;
    AddWmfObject(n);
}

}  // namespace mfplay
