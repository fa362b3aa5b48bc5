// The work budget: a metafile of a few megabytes can ask for millions of
// full-size fills, so each drawing is charged the output pixels it can
// touch (and the scan lines its edges cross) before it is drawn, and the
// playing stops, with what was drawn so far, once the budget, a fixed
// number of passes over the output, is spent.
#include <algorithm>
#include <cmath>

#include "platform/qt/MetafilePlayerState.h"

namespace mfplay {

namespace {
// Passes over the output the whole picture may take, and a floor for the
// small outputs (a thumbnail of a detailed drawing).
constexpr double kPassesOverOutput = 8;
constexpr double kFloor = double{1 << 26};
}  // namespace

double Player::WorkBudget(const QRectF& output) {
    return kPassesOverOutput * std::max(0.0, output.width()) * std::max(0.0, output.height()) + kFloor;
}

bool Player::Spend(double units) {
    if (exhausted_) return false;
    if (!(units >= 0)) units = budget_;  // not a number: as much as can be
    work_ += units;
    if (work_ > budget_) exhausted_ = true;
    return !exhausted_;
}

double Player::AreaOnOutput(const QRectF& device) const {
    const QRectF r = device.normalized().intersected(base_);
    return r.isValid() ? r.width() * r.height() : 0.0;
}

// A fill costs the output area its outline's box covers and the scan lines
// each of its edges crosses (the rasteriser visits every crossing); a
// stroke costs its length times its width.
double Player::PathCost(const QPainterPath& path, const QTransform& t, bool fill, double strokeWidth) const {
    const int n = path.elementCount();
    double cost = 4.0 * n;
    if (n == 0) return cost;
    const double top = base_.top(), bottom = base_.bottom(), reach = base_.width() + base_.height();
    QPointF prev = t.map(QPointF(path.elementAt(0).x, path.elementAt(0).y));
    double crossings = 0, length = 0;
    for (int i = 1; i < n; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        const QPointF q = t.map(QPointF(e.x, e.y));
        if (!e.isMoveTo()) {
            const double y0 = std::max(std::min(prev.y(), q.y()), top), y1 = std::min(std::max(prev.y(), q.y()), bottom);
            if (y1 > y0) crossings += y1 - y0;
            length += std::min(std::hypot(q.x() - prev.x(), q.y() - prev.y()), reach);
        }
        prev = q;
    }
    // Each scan line keeps its crossings sorted: one costs far more than a pixel.
    constexpr double kCrossingWork = 64;
    if (fill) cost += AreaOnOutput(t.map(path).boundingRect()) + kCrossingWork * crossings;
    if (strokeWidth > 0) cost += length * std::clamp(strokeWidth, 1.0, reach) * 2;
    return cost;
}

}  // namespace mfplay
