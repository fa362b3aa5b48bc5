#pragma once
#include "report/Control.h"
#include "report/PRCanvas.h"

// The leaves of a report page: placed in panels, printed by them.
class TPRItem : public TControl {
public:
    TPRItem();
    const char* ClassName() const override { return "TPRItem"; }

    bool Printable = true;

    // Rect is the item's rectangle on the page (top-left origin, y down).
    virtual void Print(TPRCanvas& ACanvas, const TRect& Rect);

protected:
    TControl* CheckParent(TControl& parent) override;
};
