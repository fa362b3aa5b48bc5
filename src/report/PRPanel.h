#pragma once
#include <functional>

#include "report/Control.h"
#include "report/PRCanvas.h"

// A rectangle of a page that holds items and other panels.
class TPRPanel : public TControl {
public:
    TPRPanel();
    const char* ClassName() const override { return "TPRPanel"; }
    bool Windowed() const override { return true; }

    // Prints the children; Rect is the panel's rectangle on the page.
    virtual void Print(TPRCanvas& ACanvas, const TRect& Rect);

protected:
    void Paint(TCanvas& canvas, const TRect& r) const override;
};

using TPRPrintPanelEvent = std::function<void(TPRPanel& Sender, TPRCanvas& ACanvas, const TRect& Rect)>;

// The content of one cell of a grid panel.
class TPRChildPanel : public TPRPanel {
public:
    const char* ClassName() const override { return "TPRChildPanel"; }
};
