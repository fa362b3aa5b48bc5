/*
 * Works out where a picture lies in its view as it is zoomed, panned, turned or the view resized.
 * While fitting_ is set, scale and rectangle are derived afresh from the view, and scale_ and the
 * centre go unused. Otherwise scale_ and the centre (cx_, cy_) decide, and SetView, SetScale and
 * Pan pass through Clamp to keep the centre in range.
 */
#include "app/ZoomState.h"

#include <algorithm>
#include <cmath>

#include "app/DisplayRule.h"

namespace {
// The small addition keeps a product such as 99.9999999 from being floored to 99.
int DevicePixels(double logical, double dpr) { return std::max(0, static_cast<int>(std::floor(logical * dpr + 1e-6))); }
}  // namespace

void TZoomState::SetPicture(int w, int h) {
    pw_ = std::max(w, 0);
    ph_ = std::max(h, 0);
    Fit();
}

void TZoomState::SetView(double w, double h, double dpr) {
    vw_ = std::max(w, 0.0);
    vh_ = std::max(h, 0.0);
    dpr_ = dpr > 0 ? dpr : 1;
    if (!fitting_) {
        // A view that grows can catch up with the chosen scale: at 0.5, a fit rising from 0.4 to
        // 0.6 returns to fitting.
        if (scale_ <= FitScale()) Fit();
        else Clamp();
    }
}

void TZoomState::SetRotation(int quarterTurns) {
    // C++ remainders keep the sign, hence the second step: -1 gives -1, then 3.
    turns_ = ((quarterTurns % 4) + 4) % 4;
    Fit();
}

double TZoomState::FitScale() const {
    if (!HasPicture()) return 1;
    const int cw = DevicePixels(vw_, dpr_), ch = DevicePixels(vh_, dpr_);
    const TRect r = DisplayRect(ShownWidth(), ShownHeight(), cw, ch);
    return std::min(1.0, static_cast<double>(r.Width()) / ShownWidth());
}

void TZoomState::Fit() {
    fitting_ = true;
    scale_ = 1;
    cx_ = ShownWidth() / 2.0;
    cy_ = ShownHeight() / 2.0;
}

void TZoomState::SetScale(double scale, double ax, double ay) {
    if (!HasPicture()) return;
    scale = std::min(scale, kMaxScale);
    const double fit = FitScale();
    if (scale <= fit + 1e-9) {
        Fit();
        return;
    }
    // The picture point under the anchor, before the change.
    const Rect d = Drawn();
    // View pixels per picture pixel, taken before fitting_ and scale_ change because Scale()
    // depends on both.
    const double before = Scale() / dpr_;
    const double qx = (ax - d.X) / before, qy = (ay - d.Y) / before;
    fitting_ = false;
    scale_ = scale;
    const double after = scale / dpr_;
    // Puts the same picture point back under the anchor: in a view 800 wide at ratio 1, point 1000
    // under x = 600 at scale 2 gives centre 1000 - 200 / 2 = 900.
    cx_ = qx - (ax - vw_ / 2) / after;
    cy_ = qy - (ay - vh_ / 2) / after;
    Clamp();
}

void TZoomState::ZoomIn(double ax, double ay) {
    const double s = Scale();
    double next = s * kStep;
    if (s < 1 - 1e-9 && next > 1) next = 1;  // 100 % is never stepped over
    SetScale(next, ax, ay);
}

void TZoomState::ZoomOut(double ax, double ay) {
    if (fitting_) return;
    const double s = Scale();
    double next = s / kStep;
    // Stops at 100 % on the way down too: 1.1 / 1.25 = 0.88 becomes 1.
    if (s > 1 + 1e-9 && next < 1) next = 1;
    SetScale(next, ax, ay);
}

void TZoomState::ToggleActualSize(double ax, double ay) {
    if (!fitting_) {
        Fit();
        return;
    }
    const double fit = FitScale();
    if (fit >= 1 - 1e-9) return;  // already at its own pixels
    SetScale(1, ax, ay);
}

bool TZoomState::Pan(double dx, double dy) {
    if (fitting_ || !HasPicture()) return false;
    const double ox = cx_, oy = cy_;
    // Picture pixels per view pixel: at ratio 2 and scale 4, a move of 10 shifts the centre by 5,
    // the opposite way.
    const double k = dpr_ / scale_;
    cx_ -= dx * k;
    cy_ -= dy * k;
    Clamp();
    // Compared after clamping, so a push against an edge reports no movement.
    return std::abs(cx_ - ox) > 1e-9 || std::abs(cy_ - oy) > 1e-9;
}

void TZoomState::Clamp() {
    const double k = dpr_ / scale_;  // picture pixels per view pixel
    const double halfW = vw_ / 2 * k, halfH = vh_ / 2 * k;
    const double W = ShownWidth(), H = ShownHeight();
    // A side that fits whole is centred; otherwise the centre stays half a view from each edge,
    // 200 to 800 for a width of 1000 seen through 400.
    cx_ = W <= 2 * halfW ? W / 2 : std::clamp(cx_, halfW, W - halfW);
    cy_ = H <= 2 * halfH ? H / 2 : std::clamp(cy_, halfH, H - halfH);
}

TZoomState::Rect TZoomState::Drawn() const {
    if (!HasPicture()) return {};
    if (fitting_) {
        const int cw = DevicePixels(vw_, dpr_), ch = DevicePixels(vh_, dpr_);
        const TRect r = DisplayRect(ShownWidth(), ShownHeight(), cw, ch);
        return {r.Left / dpr_, r.Top / dpr_, r.Width() / dpr_, r.Height() / dpr_};
    }
    // Whole device pixels for the origin, so that 100 % lands picture
    // pixels on device pixels.
    const double w = ShownWidth() * scale_, h = ShownHeight() * scale_;
    const double x = std::round(vw_ * dpr_ / 2 - cx_ * scale_);
    const double y = std::round(vh_ * dpr_ / 2 - cy_ * scale_);
    return {x / dpr_, y / dpr_, w / dpr_, h / dpr_};
}
