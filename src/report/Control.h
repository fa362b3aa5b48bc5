#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/GraphicsTypes.h"

class TCanvas;

// How a control is laid out in its parent's alignment area. The report
// layout only needs these two: alClient fills the area, alNone keeps the
// control where it was put.
enum TAlign { alNone, alClient };

// The small visual component of the report layer: a name, bounds in its
// parent's coordinates, a parent, children and alignment. Controls do not own
// one another; whoever creates a control destroys it, and destruction takes it
// out of its parent and leaves its children without one.
class TControl {
public:
    TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl();

    virtual const char* ClassName() const { return "TControl"; }

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }

    int Left() const { return bounds_.Left; }
    int Top() const { return bounds_.Top; }
    int Width() const { return bounds_.Width(); }
    int Height() const { return bounds_.Height(); }
    void SetLeft(int v) { SetBounds(v, Top(), Width(), Height()); }
    void SetTop(int v) { SetBounds(Left(), v, Width(), Height()); }
    void SetWidth(int v) { SetBounds(Left(), Top(), v, Height()); }
    void SetHeight(int v) { SetBounds(Left(), Top(), Width(), v); }
    void SetBounds(int left, int top, int width, int height);
    // The control's rectangle in its parent.
    TRect BoundsRect() const { return bounds_; }
    // The control's own area, origin at its top-left corner.
    virtual TRect ClientRect() const { return {0, 0, Width(), Height()}; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);

    TControl* Parent() const { return parent_; }
    // Checks the new parent first (a refused parent raises and changes
    // nothing); a parent may hand the control on to another control.
    void SetParent(TControl* parent);

    // Children in the order they are drawn and printed: first the controls
    // without a window of their own (items), then the windowed ones (panels),
    // each group in the order the controls were put in.
    std::vector<TControl*> Children() const;
    int ChildCount() const { return static_cast<int>(children_.size()); }

    // Panels have a window of their own, items do not; that decides their
    // place in the child order.
    virtual bool Windowed() const { return false; }

    // Lays out the children again in the alignment area.
    void Realign();

    // Asks for the control to be drawn again; the screen that shows it hooks in.
    void Repaint();
    std::function<void(TControl&)> OnRepaint;

    // Draws the control and its children onto canvas with the control's
    // top-left corner at origin, each clipped to its own rectangle.
    void PaintTo(TCanvas& canvas, TPoint origin);

protected:
    // The area alClient children fill, in the control's coordinates.
    virtual TRect AlignRect() const { return ClientRect(); }
    // Returns the control that will really hold child (this, or one it
    // hands children on to), or raises when child may not go there.
    virtual TControl* AcceptChild(TControl& child) { (void)child; return this; }
    // Raises when parent is not one this control accepts; returns the
    // control to use as parent.
    virtual TControl* CheckParent(TControl& parent) { return parent.AcceptChild(*this); }
    // The design drawing of the control itself; r is its rectangle on canvas.
    virtual void Paint(TCanvas& canvas, const TRect& r) const;
    virtual void BoundsChanged() {}

private:
    void RemoveChild(TControl* c);

    std::string name_;
    TRect bounds_{0, 0, 0, 0};
    TAlign align_ = alNone;
    TControl* parent_ = nullptr;
    std::vector<TControl*> children_;  // in the order they were put in
};
