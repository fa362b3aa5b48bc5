/*
 * Plays a parsed metafile onto a QPainter. The constructor works out how the picture maps to the
 * destination, Play walks the records in file order, and Emf or Wmf hands each one to its handler.
 * The handlers share the device context, the object table and the current path, so what a record
 * draws depends on those before it. Work is charged to a budget based on the visible output area;
 * once that is spent, playback stops early and PlayMetafile returns false.
 */
#include "platform/qt/MetafilePlayer.h"

#include <QPainter>
#include <algorithm>

#include "platform/core/Cp1252.h"
#include "platform/kinds/MetafileRecords.h"
#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

// Charset 2, the symbol set, keeps each byte as its own code, since such fonts number glyphs and
// not letters. Every other charset is read as Windows-1252. Either way one byte gives one
// character, so positions in the text match positions in the record.
QString FromAnsi(std::span<const uint8_t> s, int charset) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size()));
    for (uint8_t c : s) {
        if (charset == 2)
            out.append(QChar(static_cast<char16_t>(c)));
        else
            out.append(QChar(Cp1252ToUtf16(c)));
    }
    return out;
}

// The painter and the bytes are not copied and must outlive the player. Drawing is limited to
// base_, the part of dest inside clip, while the scale still comes from the whole of dest.
Player::Player(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& p, const QRectF& dest,
               const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText)
    : mf_(mf), bytes_(bytes), p_(p), dest_(dest), base_(dest.intersected(clip)), rasterOps_(rasterOps),
      maxDibPixels_(maxDibPixels), drawText_(drawText) {
    const TMetafileHeader& h = mf.Header;
    emf_ = h.Kind == TMetafileKind::mkEmf;
    // The header's count sizes the table, up to 65535 slots. An EMF record that names a slot
    // beyond it is ignored through Slot, while WMF objects may still extend the table.
    objects_.resize(std::min<size_t>(h.NumObjects, 65535));
    if (emf_) {
        // The frame is in hundredths of a millimetre, so it is converted to device pixels: 1920
        // pixels over 480 mm give 0.04 pixel per unit, and a frame edge at 10000 falls on pixel
        // 400.
        const double px = h.DevCx / (h.MmCx * 100.0), py = h.DevCy / (h.MmCy * 100.0);
        double fl = h.FrameL * px, fr = h.FrameR * px;
        double ft = h.FrameT * py, fb = h.FrameB * py;
        // Written as negations so that a NaN from a zero device size also goes to the bounds.
        // Those are inclusive pixels, hence the added 1: 0 to 99 is 100 wide.
        if (!(fr > fl) || !(fb > ft)) {
            fl = h.BoundsL;
            ft = h.BoundsT;
            fr = h.BoundsR + 1.0;
            fb = h.BoundsB + 1.0;
        }
        // Maps the frame onto dest. With the frame from 100 to 500 and dest 200 wide, sx is 0.5
        // and the shift is dest.left() - 50, which puts 100 on the left edge.
        double sx = dest.width() / (fr - fl), sy = dest.height() / (fb - ft);
        devToOut_ = QTransform(sx, 0, 0, sy, dest.left() - fl * sx, dest.top() - ft * sy);
    } else {
        // A WMF window starts as the header's rectangle, and Page stretches it over dest. Page
        // divides by the extent, so a zero one becomes 1.
        dc_.winOrg = QPointF(h.Left, h.Top);
        dc_.winExt = QPointF(h.Right - h.Left, h.Bottom - h.Top);
        if (dc_.winExt.x() == 0) dc_.winExt.setX(1);
        if (dc_.winExt.y() == 0) dc_.winExt.setY(1);
    }
    // GDI's default font when none is selected: small and plain.
    dc_.font.height = 0;
}

// Returns false if the budget ran out; what was drawn until then stays on the painter.
bool Player::Play() {
    budget_ = WorkBudget(base_);
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing, true);
    p_.setRenderHint(QPainter::TextAntialiasing, true);
    p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Makes the first ApplyClip set the clip to base_ even if no record ever touches clipping.
    clipDirty_ = true;
    // A flat charge per record, so that a long run of records that draw nothing also uses up the
    // budget.
    constexpr double kRecordWork = 16;
    for (const TMetaRecord& rec : mf_.Records) {
        if (!Spend(kRecordWork)) break;
        // The reader sees this record alone, so handlers count offsets from the record's start and
        // cannot read into the next. subspan itself checks nothing: Offset and Size must lie
        // within bytes_.
        TByteReader r(bytes_.subspan(rec.Offset, rec.Size));
        try {
            if (emf_)
                Emf(rec.Type, r);
            else
                Wmf(rec.Type, r);
        } catch (const TByteRangeError&) {
            // A record whose counts do not fit it is left out.
        }
        // Outside the try, so a mode set by one record does not reach the next even when that
        // record threw halfway.
        p_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    p_.restore();
    return !exhausted_;
}

// An EMF record begins with its type and size, four bytes each, so parameters start at byte 8.
// Types not listed are skipped.
void Player::Emf(uint32_t type, const TByteReader& r) {
    using R = TEmfRecord;
    switch (static_cast<R>(type)) {
        case R::PolyBezier: case R::Polygon: case R::Polyline: case R::PolyBezierTo: case R::PolylineTo:
        case R::PolyBezier16: case R::Polygon16: case R::Polyline16: case R::PolyBezierTo16: case R::PolylineTo16:
            EmfPoly(type, r);
            break;
        case R::PolyPolyline: case R::PolyPolygon: case R::PolyPolyline16: case R::PolyPolygon16:
            EmfPolyPoly(type, r);
            break;
        case R::PolyDraw: case R::PolyDraw16: EmfPolyDraw(type, r); break;
        // The flag picks the extent to change: false for the window, true for the viewport.
        case R::SetWindowExtEx: EmfSetExtent(r, false); break;
        case R::SetWindowOrgEx: dc_.winOrg = Point32(r, 8); break;
        case R::SetViewportExtEx: EmfSetExtent(r, true); break;
        case R::SetViewportOrgEx: dc_.vpOrg = Point32(r, 8); break;
        case R::ScaleViewportExtEx: EmfScaleExtent(r, true); break;
        case R::ScaleWindowExtEx: EmfScaleExtent(r, false); break;
        case R::SetPixelV: SetPixel(Point32(r, 8), r.U32(16)); break;
        case R::SetMapMode: SetMapMode(r.S32(8)); break;
        case R::SetBkMode: dc_.bkMode = r.S32(8); break;
        case R::SetPolyFillMode: dc_.fill = r.S32(8); break;
        case R::SetStretchBltMode: dc_.stretchMode = r.S32(8); break;
        case R::SetTextAlign: dc_.align = r.U32(8); break;
        case R::SetTextColor: dc_.text = ColorRef(r.U32(8)); break;
        case R::SetBkColor: dc_.bk = ColorRef(r.U32(8)); break;
        case R::OffsetClipRgn: OffsetClip(Point32(r, 8)); break;
        case R::MoveToEx: MoveTo(Point32(r, 8)); break;
        case R::ExcludeClipRect: IntersectClip(Rect32(r, 8), true); break;
        case R::IntersectClipRect: IntersectClip(Rect32(r, 8), false); break;
        case R::SaveDC: SaveDC(); break;
        case R::RestoreDC: RestoreDC(r.S32(8)); break;
        case R::SetWorldTransform: EmfSetWorldTransform(r); break;
        case R::ModifyWorldTransform: EmfModifyWorldTransform(r); break;
        case R::SelectObject: EmfSelectObject(r); break;
        case R::CreatePen: EmfCreatePen(r); break;
        case R::ExtCreatePen: EmfExtCreatePen(r); break;
        case R::CreateBrushIndirect: EmfCreateBrush(r); break;
        case R::CreateMonoBrush: case R::CreateDIBPatternBrushPt: EmfCreatePatternBrush(r); break;
        case R::ExtCreateFontIndirectW: EmfCreateFont(r); break;
        case R::CreatePalette: EmfCreatePalette(r); break;
        case R::DeleteObject: DeleteObject(r.U32(8)); break;
        case R::AngleArc: EmfAngleArc(r); break;
        // The corners may come in any order, so the shape records normalize their rectangle first.
        case R::Ellipse: DrawEllipse(Rect32(r, 8).normalized()); break;
        case R::Rectangle: DrawRectangle(Rect32(r, 8).normalized()); break;
        case R::RoundRect:
            // The record gives the full width and height of the corner ellipse, and the halves are
            // its radii. Dividing as double keeps 15 as 7.5 and lets abs take the lowest int
            // without overflow.
            DrawRoundRect(Rect32(r, 8).normalized(), std::abs(r.S32(24) / 2.0), std::abs(r.S32(28) / 2.0));
            break;
        case R::Arc: case R::Chord: case R::Pie: case R::ArcTo: EmfArc(type, r); break;
        case R::LineTo: LineTo(Point32(r, 8)); break;
        case R::SetArcDirection: dc_.arcDir = r.S32(8); break;
        case R::BeginPath: BeginPath(); break;
        // Only ends the collecting; the path stays for the fill, stroke or clip record that
        // follows.
        case R::EndPath: inPath_ = false; break;
        case R::CloseFigure: CloseFigure(); break;
        case R::AbortPath: AbortPath(); break;
        // The two flags are fill and stroke, in that order.
        case R::FillPath: DrawPath(true, false); break;
        case R::StrokeAndFillPath: DrawPath(true, true); break;
        case R::StrokePath: DrawPath(false, true); break;
        case R::SelectClipPath: EmfSelectClipPath(r); break;
        case R::ExtSelectClipRgn: EmfClipRegion(r); break;
        case R::BitBlt: case R::StretchBlt: case R::AlphaBlend: case R::TransparentBlt: EmfBitBlt(type, r); break;
        case R::SetDIBitsToDevice: case R::StretchDIBits: EmfDibits(type, r); break;
        case R::ExtTextOutA: case R::ExtTextOutW: EmfText(type, r); break;
        case R::SmallTextOut: EmfSmallText(r); break;
        case R::GradientFill: EmfGradient(r); break;
        default: break;  // comments (EMF+ included), palettes, colour management...
    }
}

// A WMF record begins with a four-byte size and a two-byte function, so parameters start at byte
// 6. The reader's own calls take byte offsets, while P, Pt and Rect16 take the index of a 16-bit
// parameter.
void Player::Wmf(uint32_t fn, const TByteReader& r) {
    using R = TWmfRecord;
    switch (static_cast<R>(fn)) {
        case R::SaveDC: SaveDC(); break;
        case R::RestoreDC: RestoreDC(P(r, 0)); break;
        case R::SetBkMode: dc_.bkMode = r.U16(6); break;
        case R::SetMapMode: break;  // the window always fills the picture
        case R::SetPolyFillMode: dc_.fill = r.U16(6); break;
        case R::SetStretchBltMode: dc_.stretchMode = P(r, 0); break;
        case R::SetTextCharExtra: dc_.charExtra = P(r, 0); break;
        case R::SetTextAlign: dc_.align = r.U16(6); break;
        case R::SetBkColor: dc_.bk = ColorRef(r.U32(6)); break;
        case R::SetTextColor: dc_.text = ColorRef(r.U32(6)); break;
        case R::SetWindowOrg: dc_.winOrg = Pt(r, 0); break;
        case R::SetWindowExt: WmfSetWindowExt(r); break;
        // Adds to the current origin, so repeated records accumulate.
        case R::OffsetWindowOrg: dc_.winOrg += Pt(r, 0); break;
        case R::ScaleWindowExt: WmfScaleWindowExt(r); break;
        case R::LineTo: LineTo(Pt(r, 0)); break;
        case R::MoveTo: MoveTo(Pt(r, 0)); break;
        case R::OffsetClipRgn: OffsetClip(Pt(r, 0)); break;
        case R::ExcludeClipRect: IntersectClip(Rect16(r, 0), true); break;
        case R::IntersectClipRect: IntersectClip(Rect16(r, 0), false); break;
        case R::SelectClipRegion: WmfSelectClipRegion(); break;
        case R::SelectObject: WmfSelectObject(r); break;
        case R::DeleteObject: DeleteObject(r.U16(6)); break;
        case R::CreatePenIndirect: WmfCreatePen(r); break;
        case R::CreateBrushIndirect: WmfCreateBrush(r); break;
        case R::DibCreatePatternBrush: WmfCreatePatternBrush(r); break;
        case R::CreateFontIndirect: WmfCreateFont(r); break;
        case R::CreatePalette: case R::CreatePatternBrush: case R::CreateRegion: WmfCreatePlaceholder(fn); break;
        case R::Polygon: WmfPoly(true, r); break;
        case R::Polyline: WmfPoly(false, r); break;
        case R::PolyPolygon: WmfPolyPolygon(r); break;
        case R::Rectangle: DrawRectangle(Rect16(r, 0)); break;
        case R::Ellipse: DrawEllipse(Rect16(r, 0)); break;
        // The corner's height and width come first, in that order, so the rectangle starts at
        // parameter 2 and the horizontal radius is read from parameter 1.
        case R::RoundRect: DrawRoundRect(Rect16(r, 2), std::abs(P(r, 1)) / 2.0, std::abs(P(r, 0)) / 2.0); break;
        case R::Arc: case R::Pie: case R::Chord: WmfArc(fn, r); break;
        // The colour fills the first two parameters, which puts the point at index 2.
        case R::SetPixel: SetPixel(Pt(r, 2), r.U32(6)); break;
        case R::TextOut: WmfText(r, false); break;
        case R::ExtTextOut: WmfText(r, true); break;
        case R::PatBlt: case R::DibBitBlt: case R::BitBlt: case R::DibStretchBlt: case R::StretchBlt:
        case R::StretchDib: case R::SetDibToDev:
            WmfBlit(fn, r);
            break;
        default: break;  // escapes, palettes, viewport records...
    }
}

}  // namespace mfplay

// Each call builds its own Player, so no objects, clip or saved contexts carry over from one
// picture to the next.
bool PlayMetafile(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& painter, const QRectF& dest,
                  const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText, TPlayReport* report) {
    mfplay::Player player(mf, bytes, painter, dest, clip, rasterOps, maxDibPixels, drawText);
    const bool whole = player.Play();
    // Read after Play, which sets up the budget, and filled in for a playback that stopped early
    // too.
    if (report) *report = {player.WorkDone(), player.WorkAllowed()};
    return whole;
}
