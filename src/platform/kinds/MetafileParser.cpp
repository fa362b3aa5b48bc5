#include "platform/kinds/MetafileParser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/kinds/MetafileRecords.h"

namespace {

[[noreturn]] void Bad() { throw EInvalidGraphic(msg::metafile::Invalid); }

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7u;
constexpr uint32_t kEmfSignature = 0x464D4520u;  // " EMF"
constexpr uint32_t kEmrHeader = static_cast<uint32_t>(TEmfRecord::Header);
constexpr uint32_t kEmrEof = static_cast<uint32_t>(TEmfRecord::Eof);
constexpr uint16_t kWmfEof = static_cast<uint16_t>(TWmfRecord::Eof);

int RoundPx(double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1e7))); }

void ParseWmfRecords(std::span<const uint8_t> b, size_t start, TParsedMetafile& out) {
    TByteReader r(b);
    if (!r.Has(start, 18)) Bad();
    uint16_t type = r.U16(start);
    uint16_t headerWords = r.U16(start + 2);
    uint16_t version = r.U16(start + 4);
    if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) Bad();
    out.Header.NumObjects = r.U16(start + 14);
    size_t pos = start + 18;
    for (;;) {
        if (!r.Has(pos, 6)) {
            // Some writers leave out the end record; a stub of less than a
            // record header at the end is tolerated too.
            if (out.Records.empty()) Bad();
            return;
        }
        uint32_t words = r.U32(pos);
        uint16_t fn = r.U16(pos + 4);
        if (fn == kWmfEof) return;
        if (words < 3 || words > (b.size() - pos) / 2) Bad();
        size_t size = size_t{words} * 2;
        out.Records.push_back({fn, pos, size});
        pos += size;
    }
}

void ParseEmf(std::span<const uint8_t> b, TParsedMetafile& out) {
    TByteReader r(b);
    if (!r.Has(0, 88) || r.U32(0) != kEmrHeader || r.U32(40) != kEmfSignature) Bad();
    uint32_t hsize = r.U32(4);
    if (hsize < 88 || hsize > b.size() || hsize % 4 != 0) Bad();
    TMetafileHeader& h = out.Header;
    h.Kind = TMetafileKind::mkEmf;
    h.BoundsL = r.S32(8);
    h.BoundsT = r.S32(12);
    h.BoundsR = r.S32(16);
    h.BoundsB = r.S32(20);
    h.FrameL = r.S32(24);
    h.FrameT = r.S32(28);
    h.FrameR = r.S32(32);
    h.FrameB = r.S32(36);
    h.NumObjects = r.U16(56);
    h.DevCx = r.S32(72);
    h.DevCy = r.S32(76);
    h.MmCx = r.S32(80);
    h.MmCy = r.S32(84);
    if (hsize >= 108) {
        // The micrometre size of the reference device, when the header is long enough.
        int32_t umx = r.S32(100), umy = r.S32(104);
        if (umx > 0 && umy > 0) {
            h.MmCx = umx / 1000.0;
            h.MmCy = umy / 1000.0;
        }
    }
    if (h.DevCx <= 0 || h.DevCy <= 0 || h.MmCx <= 0 || h.MmCy <= 0) {
        // A reference device of 96 pixels per inch when the header gives none.
        h.DevCx = 1000;
        h.DevCy = 1000;
        h.MmCx = h.MmCy = 1000 * 25.4 / 96;
    }
    double fw = static_cast<double>(h.FrameR) - h.FrameL, fh = static_cast<double>(h.FrameB) - h.FrameT;
    if (fw > 0 && fh > 0) {
        h.Width = RoundPx(fw * 96 / 2540);
        h.Height = RoundPx(fh * 96 / 2540);
    } else {
        // No usable frame: the bounds in reference pixels, brought to 96 per inch.
        double bw = static_cast<double>(h.BoundsR) - h.BoundsL + 1, bh = static_cast<double>(h.BoundsB) - h.BoundsT + 1;
        h.Width = RoundPx(bw * h.MmCx / h.DevCx * 96 / 25.4);
        h.Height = RoundPx(bh * h.MmCy / h.DevCy * 96 / 25.4);
    }

    size_t pos = hsize;
    for (;;) {
        if (!r.Has(pos, 8)) {
            if (pos < b.size() && out.Records.empty()) Bad();
            return;
        }
        uint32_t type = r.U32(pos);
        uint32_t size = r.U32(pos + 4);
        if (size < 8 || size > b.size() - pos) Bad();
        if (type == kEmrEof) return;
        out.Records.push_back({type, pos, size});
        // Records are 4-byte multiples; a writer that gets this wrong still
        // gives a chain that can be followed.
        pos += size;
    }
}

// Text a plain WMF sets past its window is part of the picture, as a
// program showing the file at the window's size would clip it. Without
// fonts at hand, a line is taken as high as the largest font the file
// makes and as wide as 0.6 of that per character.
void IncludeText(std::span<const uint8_t> b, TMetafileHeader& h, const std::vector<TMetaRecord>& records) {
    constexpr uint16_t TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8;
    double l = std::min(h.Left, h.Right), r = std::max(h.Left, h.Right);
    double t = std::min(h.Top, h.Bottom), bt = std::max(h.Top, h.Bottom);
    const double l0 = l, r0 = r, t0 = t, b0 = bt;
    double font = 0, escapement = 0;
    uint16_t align = 0;
    for (const TMetaRecord& rec : records) {
        TByteReader rr(b.subspan(rec.Offset, rec.Size));
        double x = 0, y = 0;
        size_t n = 0;
        switch (static_cast<TWmfRecord>(rec.Type)) {
            case TWmfRecord::CreateFontIndirect:
                // A negative height is the em, the line a little more.
                if (rr.Has(6, 2)) font = std::max(font, rr.S16(6) < 0 ? -1.2 * rr.S16(6) : static_cast<double>(rr.S16(6)));
                if (rr.Has(10, 2)) escapement = rr.S16(10) / 10.0;
                continue;
            case TWmfRecord::SetTextAlign:
                if (rr.Has(6, 2)) align = rr.U16(6);
                continue;
            case TWmfRecord::TextOut: {
                if (!rr.Has(6, 2)) continue;
                n = rr.U16(6);
                const size_t after = 8 + ((n + 1) & ~size_t{1});
                if (!rr.Has(after, 4)) continue;
                y = rr.S16(after);
                x = rr.S16(after + 2);
                break;
            }
            case TWmfRecord::ExtTextOut:
                if (!rr.Has(6, 6)) continue;
                y = rr.S16(6);
                x = rr.S16(8);
                n = rr.U16(10);
                break;
            default: continue;
        }
        if (n == 0) continue;
        const double lineH = font > 0 ? font : 16, width = 0.6 * lineH * static_cast<double>(n);
        double dx = 0, dy = 0;
        if ((align & TA_CENTER) == TA_CENTER)
            dx = -width / 2;
        else if (align & TA_RIGHT)
            dx = -width;
        if (align & TA_BOTTOM) dy = -lineH;  // bottom or baseline: the line is above y
        // The line turns counterclockwise about its reference point by the
        // font's escapement.
        const double a = escapement * std::numbers::pi / 180, c = std::cos(a), sn = std::sin(a);
        for (double cx : {dx, dx + width})
            for (double cy : {dy, dy + lineH}) {
                const double px = x + cx * c + cy * sn, py = y - cx * sn + cy * c;
                l = std::min(l, px);
                r = std::max(r, px);
                t = std::min(t, py);
                bt = std::max(bt, py);
            }
    }
    if (l == l0 && r == r0 && t == t0 && bt == b0) return;
    // The window keeps its direction: a y axis going up stays so.
    auto widen = [](double lo, double hi, int32_t& from, int32_t& to) {
        const auto lo32 = static_cast<int32_t>(std::clamp(std::floor(lo), -65536.0, 65536.0));
        const auto hi32 = static_cast<int32_t>(std::clamp(std::ceil(hi), -65536.0, 65536.0));
        const bool forward = to >= from;
        from = forward ? lo32 : hi32;
        to = forward ? hi32 : lo32;
    };
    widen(l, r, h.Left, h.Right);
    widen(t, bt, h.Top, h.Bottom);
}

}  // namespace

bool LooksLikeMetafile(std::span<const uint8_t> b) {
    TByteReader r(b);
    if (r.Has(0, 4) && r.U32(0) == kPlaceableKey) return true;
    if (r.Has(0, 44) && r.U32(0) == kEmrHeader && r.U32(40) == kEmfSignature) return true;
    return r.Has(0, 4) && (r.U16(0) == 1 || r.U16(0) == 2) && r.U16(2) == 9;
}

TParsedMetafile ParseMetafile(std::span<const uint8_t> b) {
    TParsedMetafile out;
    TByteReader r(b);
    if (r.Has(0, 4) && r.U32(0) == kPlaceableKey) {
        if (!r.Has(0, 22)) Bad();
        TMetafileHeader& h = out.Header;
        h.Kind = TMetafileKind::mkPlaceableWmf;
        h.Left = r.S16(6);
        h.Top = r.S16(8);
        h.Right = r.S16(10);
        h.Bottom = r.S16(12);
        h.Inch = r.U16(14);
        if (h.Inch == 0) h.Inch = 1440;
        ParseWmfRecords(b, 22, out);
        h.Width = RoundPx(std::abs(static_cast<double>(h.Right) - h.Left) * 96 / h.Inch);
        h.Height = RoundPx(std::abs(static_cast<double>(h.Bottom) - h.Top) * 96 / h.Inch);
        return out;
    }
    if (r.Has(0, 44) && r.U32(0) == kEmrHeader && r.U32(40) == kEmfSignature) {
        ParseEmf(b, out);
        return out;
    }
    ParseWmfRecords(b, 0, out);
    TMetafileHeader& h = out.Header;
    h.Kind = TMetafileKind::mkWmf;
    // A plain WMF says nothing of its size: the window its records set is
    // taken as the picture, one logical unit per pixel, reduced to at most
    // 1024 pixels on its larger side for the drawings made in fine units.
    bool haveExt = false, haveOrg = false;
    for (const TMetaRecord& rec : out.Records) {
        TByteReader rr(b.subspan(rec.Offset, rec.Size));
        if (rec.Type == static_cast<uint32_t>(TWmfRecord::SetWindowExt) && !haveExt && rr.Has(6, 4)) {
            h.Bottom = rr.S16(6);
            h.Right = rr.S16(8);
            haveExt = true;
        } else if (rec.Type == static_cast<uint32_t>(TWmfRecord::SetWindowOrg) && !haveOrg && rr.Has(6, 4)) {
            h.Top = rr.S16(6);
            h.Left = rr.S16(8);
            haveOrg = true;
        }
        if (haveExt && haveOrg) break;
    }
    if (!haveExt || h.Right == 0 || h.Bottom == 0) {
        // No window either: the picture is what its drawing records reach,
        // in device pixels from the origin, with room for a last line of text.
        int32_t maxX = 0, maxY = 0;
        auto reach = [&](int32_t x, int32_t y) {
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        };
        for (const TMetaRecord& rec : out.Records) {
            TByteReader rr(b.subspan(rec.Offset, rec.Size));
            const size_t words = (rec.Size - 6) / 2;
            auto w = [&](size_t i) -> int32_t { return i < words ? rr.S16(6 + 2 * i) : 0; };
            switch (static_cast<TWmfRecord>(rec.Type)) {
                case TWmfRecord::LineTo: case TWmfRecord::MoveTo: case TWmfRecord::ExtTextOut: reach(w(1), w(0)); break;
                case TWmfRecord::Rectangle: case TWmfRecord::Ellipse: reach(w(1), w(0)); break;
                case TWmfRecord::TextOut: {
                    size_t n = (static_cast<size_t>(static_cast<uint16_t>(w(0))) + 1) / 2;
                    reach(w(n + 2), w(n + 1));
                    break;
                }
                case TWmfRecord::Polygon: case TWmfRecord::Polyline: {
                    size_t n = static_cast<uint16_t>(w(0));
                    for (size_t i = 0; i < n && 2 + 2 * i < words; ++i) reach(w(1 + 2 * i), w(2 + 2 * i));
                    break;
                }
                default: break;
            }
        }
        if (maxX <= 0 || maxY <= 0) Bad();
        h.Left = h.Top = 0;
        h.Right = maxX + std::max(16, maxX / 10);
        h.Bottom = maxY + std::max(16, maxY / 10);
    } else {
        // The extent becomes the far corner.
        h.Right += h.Left;
        h.Bottom += h.Top;
    }
    IncludeText(b, h, out.Records);
    double w = std::abs(static_cast<double>(h.Right) - h.Left), hh = std::abs(static_cast<double>(h.Bottom) - h.Top);
    double scale = std::max(w, hh) > 1024 ? 1024 / std::max(w, hh) : 1.0;
    h.Inch = 96;
    h.Width = std::max(1, RoundPx(w * scale));
    h.Height = std::max(1, RoundPx(hh * scale));
    return out;
}
