#pragma once

// How the picture on show sits in its view: fitted (reduced to the view,
// never enlarged, centred) or at a scale the user chose, panned; turned by
// quarter turns. Sizes of the view are in its logical pixels, scales in
// device pixels per picture pixel, so that a scale of 1 shows one picture
// pixel on one device pixel whatever the screen's scale factor.
class TZoomState {
public:
    static constexpr double kMaxScale = 16.0;
    static constexpr double kStep = 1.25;

    struct Rect {
        double X = 0, Y = 0, W = 0, H = 0;
    };

    // A new picture (its size as read, before turning): fitted again.
    void SetPicture(int w, int h);
    // The view's logical size and its device pixel ratio; the point under
    // the view's centre stays there.
    void SetView(double w, double h, double dpr);
    // Quarter turns clockwise (any integer, taken modulo 4); fitted again.
    void SetRotation(int quarterTurns);
    int Rotation() const { return turns_; }
    int RotationDegrees() const { return turns_ * 90; }

    bool HasPicture() const { return pw_ > 0 && ph_ > 0; }
    bool Fitting() const { return fitting_; }
    // The picture's size as shown, after turning.
    int ShownWidth() const { return turns_ % 2 ? ph_ : pw_; }
    int ShownHeight() const { return turns_ % 2 ? pw_ : ph_; }
    // The scale fitting gives (at most 1).
    double FitScale() const;
    // The scale in effect.
    double Scale() const { return fitting_ ? FitScale() : scale_; }

    void Fit();
    // Sets the scale keeping the picture point under the view point (ax, ay)
    // where it is; a scale at or below the fitting one fits.
    void SetScale(double scale, double ax, double ay);
    void ZoomIn(double ax, double ay);
    void ZoomOut(double ax, double ay);
    // Fit <-> one picture pixel per device pixel, around (ax, ay).
    void ToggleActualSize(double ax, double ay);
    // Moves the picture by (dx, dy) view pixels, as far as its edges allow;
    // true when it moved.
    bool Pan(double dx, double dy);

    // Where the picture (turned) is drawn, in view pixels. In fitting mode
    // its device rectangle follows the view's display rule exactly.
    Rect Drawn() const;

private:
    void Clamp();

    int pw_ = 0, ph_ = 0;
    int turns_ = 0;
    double vw_ = 0, vh_ = 0, dpr_ = 1;
    bool fitting_ = true;
    double scale_ = 1;
    // The picture point (turned coordinates) at the view's centre.
    double cx_ = 0, cy_ = 0;
};
