#pragma once
// The player's own types, shared by the files that play one concern each:
// MetafilePlayer.cpp (the record loop and the two dispatches),
// MetafileMapping.cpp (coordinates and clipping), MetafileObjects.cpp (the
// object table, pens, brushes, fonts, saved states), MetafileShapes.cpp
// (lines, shapes, paths, gradients), MetafileBitmaps.cpp, MetafileText.cpp
// and MetafileWork.cpp (the budget that bounds the drawing).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/core/ByteReader.h"
#include "platform/kinds/MetafileParser.h"

class QPainter;

namespace mfplay {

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
// How a new clipping region combines with the one there is.
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// A real number rounded into [lo, hi], lo when it is not a number: the
// only way the player turns a computed size into an int.
inline int RoundIn(double v, int lo, int hi) {
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(std::lround(v));
}
// Whether a device point is one any output can show (with room for a
// figure that starts far outside and reaches in).
inline bool WithinReach(QPointF q) {
    constexpr double kReach = 1 << 22;
    return std::abs(q.x()) < kReach && std::abs(q.y()) < kReach;
}

inline QColor ColorRef(uint32_t c) {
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
enum class TObjectKind { None, Pen, Brush, Font, Other };
struct Obj {
    TObjectKind kind = TObjectKind::None;
    PenV pen;
    BrushV brush;
    FontV font;
};

// The state of the device context the records change.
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

// Windows-1252 for the byte strings of text records; symbol fonts take
// their bytes as they are.
QString FromAnsi(std::span<const uint8_t> s, int charset);

// Record fields. WMF parameters are 16-bit words after the 6-byte record
// header, mostly in reverse order of the call's arguments.
inline int16_t P(const TByteReader& r, size_t i) { return r.S16(6 + 2 * i); }
inline QPointF Pt(const TByteReader& r, size_t iy) { return QPointF(P(r, iy + 1), P(r, iy)); }
inline QRectF Rect16(const TByteReader& r, size_t ib) {  // bottom, right, top, left
    return QRectF(QPointF(P(r, ib + 3), P(r, ib + 2)), QPointF(P(r, ib + 1), P(r, ib))).normalized();
}
inline QRectF Rect32(const TByteReader& r, size_t o) {
    return QRectF(QPointF(r.S32(o), r.S32(o + 4)), QPointF(r.S32(o + 8), r.S32(o + 12)));
}
inline QPointF Point32(const TByteReader& r, size_t o) { return QPointF(r.S32(o), r.S32(o + 4)); }
// n points of 32-bit coordinates, or of 16-bit ones (small).
QPolygonF Points(const TByteReader& r, size_t off, uint32_t n, bool small);

// A bitmap of a record: the rows its data holds, and where they sit in
// the size its header gives; the rows without data show white.
struct DibBits {
    QImage img;      // null when no row has data
    int width = 0;   // of the whole bitmap; 0 when there is no bitmap
    int height = 0;
    int top = 0;     // the bitmap's row that is img's first
    bool isNull() const { return width == 0; }
};

class Player {
public:
    Player(const TParsedMetafile& mf, std::span<const uint8_t> bytes, QPainter& p, const QRectF& dest,
           const QRectF& clip, bool rasterOps, uint64_t maxDibPixels, bool drawText);
    // Plays the records; false when the work budget ran out first.
    bool Play();
    double WorkDone() const { return work_; }
    double WorkAllowed() const { return budget_; }

private:
    void Emf(uint32_t type, const TByteReader& r);
    void Wmf(uint32_t fn, const TByteReader& r);

    // ---- the work budget (MetafileWork.cpp) -------------------------------------
    static double WorkBudget(const QRectF& output);
    // Charges a drawing; false (and nothing more is drawn) once the budget is spent.
    bool Spend(double units);
    double AreaOnOutput(const QRectF& device) const;
    double PathCost(const QPainterPath& path, const QTransform& t, bool fill, double strokeWidth) const;

    // ---- coordinates and clipping (MetafileMapping.cpp) ----------------------
    QTransform Page() const;
    QTransform Full() const { return emf_ ? dc_.world * Page() * devToOut_ : Page(); }
    static double Scale(const QTransform& t);
    void ApplyClip();
    QRegion BaseRegion() const;
    static int Px(double v);
    QRegion RegionOf(const QPolygonF& poly, Qt::FillRule rule = Qt::OddEvenFill);
    void CombineClip(const QRegion& region, int mode);
    void IntersectClip(const QRectF& logical, bool exclude);
    void OffsetClip(QPointF logical);
    void SetMapMode(int m);
    bool Scalable() const;
    void EmfSetExtent(const TByteReader& r, bool viewport);
    void EmfScaleExtent(const TByteReader& r, bool viewport);
    void EmfSetWorldTransform(const TByteReader& r);
    void EmfModifyWorldTransform(const TByteReader& r);
    void EmfClipRegion(const TByteReader& r);
    void EmfSelectClipPath(const TByteReader& r);
    void WmfSetWindowExt(const TByteReader& r);
    void WmfScaleWindowExt(const TByteReader& r);
    void WmfSelectClipRegion();
    static QTransform Xform(const TByteReader& r, size_t o);

    // ---- objects (MetafileObjects.cpp) ----------------------------------------
    QPen MakePen(const QTransform& t) const;
    QBrush MakeBrush() const;
    void Select(const Obj& o);
    void SelectStock(uint32_t i);
    static QImage Pattern(const DibBits& bmp);
    Obj* Slot(size_t i);
    void AddWmfObject(Obj o);
    void DeleteObject(size_t i);
    void SaveDC();
    void RestoreDC(int n);
    FontV ReadLogFont(const TByteReader& r, size_t o, bool wide) const;
    void EmfSelectObject(const TByteReader& r);
    void EmfCreatePen(const TByteReader& r);
    void EmfExtCreatePen(const TByteReader& r);
    void EmfCreateBrush(const TByteReader& r);
    void EmfCreatePatternBrush(const TByteReader& r);
    void EmfCreateFont(const TByteReader& r);
    void EmfCreatePalette(const TByteReader& r);
    void WmfSelectObject(const TByteReader& r);
    void WmfCreatePen(const TByteReader& r);
    void WmfCreateBrush(const TByteReader& r);
    void WmfCreatePatternBrush(const TByteReader& r);
    void WmfCreateFont(const TByteReader& r);
    void WmfCreatePlaceholder(uint32_t fn);

    // ---- lines, shapes and paths (MetafileShapes.cpp) --------------------------
    void Shape(QPainterPath path, bool fill, bool stroke);
    void Continue(const QPainterPath& tail);
    void MoveTo(QPointF pt);
    void LineTo(QPointF q);
    void SetPixel(QPointF logical, uint32_t color);
    QPainterPath ArcPath(QRectF box, QPointF a, QPointF b, int kind) const;
    static QPainterPath PolyPath(const QPolygonF& pts, bool close);
    static QPainterPath BezierPath(const QPolygonF& pts, size_t from, QPointF start);
    void DrawRectangle(const QRectF& box);
    void DrawEllipse(const QRectF& box);
    void DrawRoundRect(const QRectF& box, double rx, double ry);
    void EmfPoly(uint32_t type, const TByteReader& r);
    void EmfPolyPoly(uint32_t type, const TByteReader& r);
    void EmfPolyDraw(uint32_t type, const TByteReader& r);
    void EmfAngleArc(const TByteReader& r);
    void EmfArc(uint32_t type, const TByteReader& r);
    void BeginPath();
    void CloseFigure();
    void AbortPath();
    void DrawPath(bool fill, bool stroke);
    void EmfGradient(const TByteReader& r);
    void WmfPoly(bool polygon, const TByteReader& r);
    void WmfPolyPolygon(const TByteReader& r);
    void WmfArc(uint32_t fn, const TByteReader& r);

    // ---- bitmaps (MetafileBitmaps.cpp) -----------------------------------------
    DibBits Dib(std::span<const uint8_t> bmi, std::span<const uint8_t> bits);
    static void DecodeRows(std::span<const uint8_t> bits, size_t stride, bool topDown, int bpp, bool bitfields,
                           const uint32_t (&masks)[3], const std::vector<QRgb>& colors, QImage& img);
    static void DecodeRle(std::span<const uint8_t> d, int bpp, int w, int h, const std::vector<QRgb>& colors,
                          QImage& img);
    static bool Drawable(const QTransform& m, const QRectF& part);
    void Blit(QRectF dst, const DibBits& bmp, QRectF src, uint32_t rop);
    DibBits EmfDib(const TByteReader& r, size_t offBmiAt);
    void EmfBitBlt(uint32_t type, const TByteReader& r);
    void EmfDibits(uint32_t type, const TByteReader& r);
    void WmfBlit(uint32_t fn, const TByteReader& r);

    // ---- text (MetafileText.cpp) -----------------------------------------------
    void Text(QPointF ref, const QString& text, const std::vector<double>& dx, uint32_t options, QRectF rect,
              bool hasRect);
    struct Cell {
        double ascent, descent;
    };
    Cell CellPerEm(const QFont& font);
    void EmfText(uint32_t type, const TByteReader& r);
    void EmfSmallText(const TByteReader& r);
    void WmfText(const TByteReader& r, bool ext);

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
    std::map<QString, Cell> cellPerEm_;  // by family, weight and slant
    double budget_ = 0;
    double work_ = 0;
    bool exhausted_ = false;
};

}  // namespace mfplay
