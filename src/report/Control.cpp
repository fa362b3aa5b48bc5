/*
 * Keeps a tree of controls linked by plain pointers in both directions, so each change of parent
 * and each destruction has to update both ends. A new size or parent runs Realign, which sets the
 * bounds of alClient children and so carries the layout down the tree. Painting walks the same
 * tree from parent to child.
 */
#include "report/Control.h"

#include <algorithm>

#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"

TControl::TControl() = default;

TControl::~TControl() {
    if (parent_) parent_->RemoveChild(this);
    for (TControl* c : children_) c->parent_ = nullptr;
}

void TControl::SetBounds(int left, int top, int width, int height) {
    TRect r{left, top, left + width, top + height};
    if (r == bounds_) return;
    bool resized = r.Width() != bounds_.Width() || r.Height() != bounds_.Height();
    bounds_ = r;
    BoundsChanged();
    // Children's bounds are relative to this control, so a mere move leaves their layout valid.
    if (resized) Realign();
    Repaint();
}

void TControl::SetAlign(TAlign a) {
    if (a == align_) return;
    align_ = a;
    if (parent_) parent_->Realign();
}

void TControl::SetParent(TControl* parent) {
    TControl* target = parent ? CheckParent(*parent) : nullptr;
    if (target == parent_) return;
    // Walks from the new parent up to the root; meeting this control there would close a ring, on
    // which PaintTo would recurse without end.
    for (TControl* p = target; p; p = p->parent_)
        if (p == this) throw Exception("a control cannot be put inside itself");
    if (parent_) parent_->RemoveChild(this);
    parent_ = target;
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->Realign();
    }
}

void TControl::RemoveChild(TControl* c) {
    children_.erase(std::remove(children_.begin(), children_.end(), c), children_.end());
}

std::vector<TControl*> TControl::Children() const {
    std::vector<TControl*> out;
    out.reserve(children_.size());
    for (TControl* c : children_)
        if (!c->Windowed()) out.push_back(c);
    for (TControl* c : children_)
        if (c->Windowed()) out.push_back(c);
    return out;
}

void TControl::Realign() {
    TRect area = AlignRect();
    for (TControl* c : children_)
        if (c->align_ == alClient) c->SetBounds(area.Left, area.Top, area.Width(), area.Height());
}

void TControl::Repaint() {
    if (OnRepaint) OnRepaint(*this);
}

void TControl::Paint(TCanvas&, const TRect&) const {}

void TControl::PaintTo(TCanvas& canvas, TPoint origin) {
    TRect r{origin.X, origin.Y, origin.X + Width(), origin.Y + Height()};
    TRect outer = canvas.ClipRect();
    // Intersecting with the clip already set keeps a child inside all its ancestors, not just its
    // own box. The outer clip is put back at the end for the next sibling.
    canvas.SetClipRect(IntersectRect(outer, r));
    Paint(canvas, r);
    for (TControl* c : Children()) c->PaintTo(canvas, {origin.X + c->Left(), origin.Y + c->Top()});
    canvas.SetClipRect(outer);
}
