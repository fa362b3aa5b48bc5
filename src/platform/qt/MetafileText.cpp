// Text: the font of the device context sized on the output, placed by the
// text alignment, advanced by the record's spacing when it has one.
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/kinds/MetafileRecords.h"
#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

// A font's cell, per em, above and below the baseline: from the top of its
// tallest accented capitals to the bottom of its deepest descenders, the
// span the line metrics of the faces metafiles name are made to cover.
// Qt's ascent and descent of the faces that stand in for them reach much
// further (their whole bounding box), which would shrink the text by a
// quarter and set it low.
Player::Cell Player::CellPerEm(const QFont& font) {
    // The size is left out of the key, since the cell is kept per em and serves any size of the
    // same face.
    const QString key = font.family() + QChar(u'|') + QString::number(font.weight()) + QChar(u'|') +
                        QString::number(font.italic());
    if (auto it = cellPerEm_.find(key); it != cellPerEm_.end()) return it->second;
    constexpr double kProbe = 200;
    QFont probe(font);
    probe.setPixelSize(static_cast<int>(kProbe));
    const QFontMetricsF fm(probe);
    // Measured at 200 pixels and divided back, so whole-pixel rounding matters little. Tops lie at
    // negative y, hence the sign: a top of -180 and a bottom of 42 give 0.9 and 0.21.
    Cell c{-fm.tightBoundingRect(QString::fromUtf16(u"\u00C5\u00C9\u00CE\u00D3\u00DB")).top() / kProbe,
           fm.tightBoundingRect(QStringLiteral("gjpqy")).bottom() / kProbe};
    // A font without those glyphs keeps its own line metrics.
    if (!(c.ascent > 0.5 && c.ascent < 1.5 && c.descent > 0.05 && c.descent < 0.6))
        c = {fm.ascent() / kProbe, fm.descent() / kProbe};
    // The last resort when the line metrics are out of range too. Text divides by this sum, so it
    // must not come near zero.
    if (!(c.ascent + c.descent > 0.5 && c.ascent + c.descent < 4.0)) c = {0.9, 0.2};
    cellPerEm_.emplace(key, c);
    return c;
}

// Fills the background rectangle, sizes the font in output pixels, adds up the advances, then
// draws along a baseline turned to the mapping and the font's escapement. ref and dx are in
// logical units; an empty dx means the font's own advances.
void Player::Text(QPointF ref, const QString& text, const std::vector<double>& dx, uint32_t options, QRectF rect,
                  bool hasRect) {
    if (inPath_) return;
    ApplyClip();
    const QTransform t = Full();
    // Comes before the test for empty text, since a record may serve only to fill its rectangle.
    if (hasRect && (options & ETO_OPAQUE)) {
        if (!Spend(AreaOnOutput(t.mapRect(rect)))) return;
        p_.setTransform(t);
        p_.fillRect(rect.normalized(), dc_.bk);
    }
    if (text.isEmpty() || !drawText_) return;
    const bool update = dc_.align & TA_UPDATECP;
    // With TA_UPDATECP the record's own reference point is ignored and the text starts at the
    // current position.
    const QPointF origin = t.map(update ? dc_.cur : ref);
    if (!WithinReach(origin)) return;
    // Lengths on the output of one logical unit along x and along y. Only these and the axis angle
    // shape the text, so a mapping that flips y does not mirror the letters.
    const double sx = std::hypot(t.m11(), t.m12()), sy = std::hypot(t.m21(), t.m22());
    const double axis = std::atan2(t.m12(), t.m11()) * 180 / std::numbers::pi;
    const FontV& fv = dc_.font;

    QFont f(fv.face.isEmpty() ? QStringLiteral("Sans Serif") : fv.face);
    // Rounds to the nearest hundred: 650 becomes 700 and 640 becomes 600. A weight of 0 means
    // normal, 400.
    int w = (std::clamp(fv.weight, 100, 900) + 50) / 100 * 100;
    f.setWeight(static_cast<QFont::Weight>(fv.weight == 0 ? 400 : w));
    f.setItalic(fv.italic);
    // A negative height is the em, a positive one the whole cell.
    const double hdev = fv.height == 0 ? 16.0 : std::abs(fv.height) * sy;
    const Cell cell = CellPerEm(f);
    // With a cell of 0.9 + 0.2 and a scale of 1, height 24 gives an em of 21.8, set as 22 pixels,
    // while -24 gives 24.
    const double em = fv.height > 0 ? hdev / (cell.ascent + cell.descent) : hdev;
    f.setPixelSize(RoundIn(em, 1, 4000));
    f.setUnderline(fv.underline);
    f.setStrikeOut(fv.strike);
    if (fv.width > 0) {
        QFontMetricsF fm0(f);
        double avg = fm0.averageCharWidth();
        // Stretch is a percentage of the natural width: a wanted width of 6 at scale 2 against an
        // average of 10 pixels gives 120. The metrics used below are taken after this, so they
        // include it.
        if (avg > 0) f.setStretch(RoundIn(100 * fv.width * sx / avg, 1, 4000));
    }
    QFontMetricsF fm(f);

    // Running sums with one entry more than there are characters: spacings of 10 and 12 at scale 2
    // give 0, 20 and 44, the last being the whole width.
    std::vector<double> pos(static_cast<size_t>(text.size()) + 1, 0.0);
    // The record's spacing counts only when it covers the whole text; a shorter list is ignored
    // altogether.
    const bool useDx = dx.size() >= static_cast<size_t>(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        double adv = useDx ? dx[static_cast<size_t>(i)] * sx : fm.horizontalAdvance(text[i]) + dc_.charExtra * sx;
        pos[static_cast<size_t>(i) + 1] = pos[static_cast<size_t>(i)] + adv;
    }
    const double width = useDx ? pos.back() : fm.horizontalAdvance(text) + dc_.charExtra * sx * static_cast<double>(text.size());
    double x0 = 0;
    // TA_CENTER contains the bit of TA_RIGHT, so the full mask is compared first. The same holds
    // for TA_BASELINE and TA_BOTTOM below.
    if ((dc_.align & TA_CENTER) == TA_CENTER)
        x0 = -width / 2;
    else if (dc_.align & TA_RIGHT)
        x0 = -width;
    const double ascent = cell.ascent * f.pixelSize(), descent = cell.descent * f.pixelSize();
    // By default the reference point is the top of the cell, so the baseline lies one ascent below
    // it.
    double y0 = ascent;
    if ((dc_.align & TA_BASELINE) == TA_BASELINE)
        y0 = 0;
    else if (dc_.align & TA_BOTTOM)
        y0 = -descent;

    QTransform local;
    local.translate(origin.x(), origin.y());
    // Escapement is in tenths of a degree counterclockwise, while rotate turns clockwise on the
    // output: 900 makes the text read upwards.
    local.rotate(axis - fv.esc / 10.0);
    if (hasRect && (options & ETO_CLIPPED)) {
        p_.setTransform(t);
        p_.setClipRect(rect.normalized(), Qt::IntersectClip);
        // The painter's clip is now narrower than the device context's, so the next ApplyClip has
        // to set it again.
        clipDirty_ = true;
    }
    // Charges the text's area plus 64 units a character. Spacings can be negative, hence the
    // absolute width.
    if (!Spend(std::abs(width) * (ascent + descent) + 64.0 * static_cast<double>(text.size()))) return;
    p_.setTransform(local);
    if (dc_.bkMode == kOpaque) p_.fillRect(QRectF(x0, y0 - ascent, width, ascent + descent), dc_.bk);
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
        // Takes the end of the advance back to logical units. It uses y 0 of the local system, the
        // reference line and not the baseline, so that following text with the same alignment
        // lines up.
        dc_.cur = inv.map(local.map(QPointF(x0 + width, 0)) - QPointF(0, 0));
        if ((dc_.align & TA_CENTER) != 0) dc_.cur = inv.map(origin);
    }
}

void Player::EmfText(uint32_t type, const TByteReader& r) {
    // The text block starts here; the string and spacing offsets in it count from the start of the
    // record.
    const size_t e = 36;
    QPointF ref(r.S32(e), r.S32(e + 4));
    uint32_t n = r.U32(e + 8), offStr = r.U32(e + 12), options = r.U32(e + 16);
    QRectF rect = Rect32(r, e + 20);
    uint32_t offDx = r.U32(e + 36);
    QString s;
    if (type == static_cast<uint32_t>(TEmfRecord::ExtTextOutW)) {
        r.NeedItems(offStr, n, 2);
        s.reserve(static_cast<qsizetype>(n));
        for (uint32_t i = 0; i < n; ++i) s.append(QChar(static_cast<char16_t>(r.U16(offStr + i * 2))));
    } else {
        s = FromAnsi(r.Bytes(offStr, n), dc_.font.charset);
    }
    std::vector<double> dx;
    // Spacing is optional: when the offset is 0 or the list does not fit in the record, the text
    // still plays with the font's own advances.
    if (offDx != 0 && r.Has(offDx, size_t{n} * 4)) {
        dx.resize(n);
        for (uint32_t i = 0; i < n; ++i) dx[i] = r.S32(offDx + i * 4);
    }
    Text(ref, s, dx, options, rect, !(options & ETO_NO_RECT) && rect.width() != 0);
}

void Player::EmfSmallText(const TByteReader& r) {
    QPointF ref(r.S32(8), r.S32(12));
    uint32_t n = r.U32(16), options = r.U32(20);
    size_t o = 36;
    QRectF rect;
    // The rectangle is present only without ETO_NO_RECT, and moves the string from byte 36 to 52.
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
}

void Player::WmfText(const TByteReader& r, bool ext) {
    if (!ext) {
        uint16_t n = r.U16(6);
        size_t strOff = 8;
        // The string is padded to an even length and y and x follow it: 5 characters fill bytes 8
        // to 12, y is at 14 and x at 16.
        size_t after = strOff + ((size_t{n} + 1) & ~size_t{1});
        QPointF ref(r.S16(after + 2), r.S16(after));
        Text(ref, FromAnsi(r.Bytes(strOff, n), dc_.font.charset), {}, 0, QRectF(), false);
        return;
    }
    QPointF ref(P(r, 1), P(r, 0));
    uint16_t n = r.U16(10), options = r.U16(12);
    size_t off = 14;
    QRectF rect;
    // The record holds a rectangle only when one of these options uses it; otherwise the string
    // starts at byte 14 instead of 22.
    bool hasRect = (options & (ETO_OPAQUE | ETO_CLIPPED)) != 0;
    if (hasRect) {
        rect = QRectF(QPointF(r.S16(14), r.S16(16)), QPointF(r.S16(18), r.S16(20)));
        off += 8;
    }
    QString s = FromAnsi(r.Bytes(off, n), dc_.font.charset);
    size_t dxOff = off + ((size_t{n} + 1) & ~size_t{1});
    std::vector<double> dx;
    // The spacing has no flag of its own: it is there when the record has room for it after the
    // padded string.
    if (r.Has(dxOff, size_t{n} * 2)) {
        dx.resize(n);
        for (size_t i = 0; i < n; ++i) dx[i] = r.S16(dxOff + i * 2);
    }
    Text(ref, s, dx, options, rect, hasRect);
}
}  // namespace mfplay
