#pragma once
#include "report/PRPanel.h"

// A panel placed on a page or in another panel, with events around its print.
class TPRLayoutPanel : public TPRPanel {
public:
    const char* ClassName() const override { return "TPRLayoutPanel"; }

    TPRPrintPanelEvent BeforePrint;
    TPRPrintPanelEvent AfterPrint;

    void Print(TPRCanvas& ACanvas, const TRect& Rect) override;

protected:
    TControl* CheckParent(TControl& parent) override;
};
