/*
 * Wraps a panel's printing in two optional events and accepts only a page or another panel as
 * parent; any other raises an exception whose text ends with that parent's class name.
 */
#include "report/PRLayoutPanel.h"

#include <string>

#include "platform/core/Exception.h"
#include "report/PRPage.h"
#include "report/ReportMessages.h"

void TPRLayoutPanel::Print(TPRCanvas& ACanvas, const TRect& Rect) {
    if (BeforePrint) BeforePrint(*this, ACanvas, Rect);
    TPRPanel::Print(ACanvas, Rect);
    if (AfterPrint) AfterPrint(*this, ACanvas, Rect);
}

TControl* TPRLayoutPanel::CheckParent(TControl& parent) {
    if (!dynamic_cast<TPRPage*>(&parent) && !dynamic_cast<TPRPanel*>(&parent))
        throw Exception(std::string(rmsg::LayoutParentRefused) + parent.ClassName());
    return TPRPanel::CheckParent(parent);
}
