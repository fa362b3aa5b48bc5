/*
 * Gives report items a starting size and a Print that draws nothing, and refuses parents that are
 * not panels.
 */
#include "report/PRItem.h"

#include "platform/core/Exception.h"
#include "report/PRPanel.h"
#include "report/ReportMessages.h"

TPRItem::TPRItem() { SetBounds(0, 0, 100, 30); }

void TPRItem::Print(TPRCanvas&, const TRect&) {}

TControl* TPRItem::CheckParent(TControl& parent) {
    if (!dynamic_cast<TPRPanel*>(&parent)) throw Exception(rmsg::ItemParentRefused);
    return TControl::CheckParent(parent);
}
