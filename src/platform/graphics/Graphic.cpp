/*
 * Supplies the default behaviour that picture kinds inherit: loading from a path, conversion
 * between kinds, and drawing the first frame. File loads end in the kind's own LoadFromStream,
 * while conversion to a bitmap ends in its Draw, so a new kind gets both by supplying those two.
 */
#include "platform/graphics/Graphic.h"

#include <new>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

void TGraphic::SaveToStream(TStream&) const {
    throw EInvalidGraphic(FormatMessage(msg::AssignError, {ClassName(), "TStream"}));
}

void TGraphic::LoadFromFile(const std::string& path) {
    TFileStream f(path, TFileMode::fmOpenRead);
    LoadFromOpenFile(f);
}

std::unique_ptr<TGraphic> TGraphic::LoadRowsFromFile(const std::string& path) {
    // Null tells the caller that the picture is now in this object.
    LoadFromFile(path);
    return nullptr;
}

void TGraphic::LoadFromOpenFile(TStream& file) {
    try {
        LoadFromStream(file);
    } catch (const std::bad_alloc&) {
        // Runs inside the handler, so Width and Height must still answer after a load that stopped
        // halfway.
        ThrowOutOfMemory();
    }
}

void TGraphic::ThrowOutOfMemory() const {
    // Memory a reader could not get for a working buffer: the picture's
    // size when the reader got that far.
    if (Width() > 0 && Height() > 0)
        throw EOutOfMemory(FormatMessage(msg::OutOfMemory, std::to_string(Width()) + " x " + std::to_string(Height())));
    throw EOutOfMemory(msg::OutOfMemoryNoSize);
}

void TGraphic::Assign(const TGraphic& source) {
    if (&source == this) return;
    // The source does the converting, as it knows its own data; by default only a TBitmap
    // destination works.
    if (!source.AssignTo(*this))
        throw EConvertError(FormatMessage(msg::AssignError, {source.ClassName(), ClassName()}));
}

bool TGraphic::AssignTo(TGraphic& dest) const {
    auto* bmp = dynamic_cast<TBitmap*>(&dest);
    if (!bmp) return false;
    *bmp = DrawnOnWhite(*this, dest.Budget());
    return true;
}

void TGraphic::DrawFirstFrame(TCanvas& canvas, const TRect& rect) const {
    if (FrameCount() > 1 && CurrentFrame() != 0) {
        // This picture is const and may be on show, so the frame is changed on a copy.
        auto first = Clone();
        first->SetCurrentFrame(0);
        first->Draw(canvas, rect);
    } else {
        Draw(canvas, rect);
    }
}

TBitmap DrawnOnWhite(const TGraphic& g, const TDecodeBudget& budget) {
    TBitmap copy;
    copy.SetBudget(budget);
    copy.SetPixelFormat(pf24bit);
    copy.SetSize(g.Width(), g.Height());
    // An empty picture skips drawing and gives an empty bitmap.
    if (!g.Empty()) g.DrawFirstFrame(copy.Canvas(), {0, 0, g.Width(), g.Height()});
    copy.SetTransparent(false);
    return copy;
}
