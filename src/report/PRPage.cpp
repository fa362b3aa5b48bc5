/*
 * Sizes a report page, guards its margins and prints the panels placed directly on it. An accepted
 * margin change asks for a new alignment inside AlignRect and a repaint. OwnerPage goes the other
 * way, climbing from a control to the page that holds it.
 */
#include "report/PRPage.h"

#include "pdf/document/PdfCanvas.h"
#include "pdf/document/PdfDoc.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "report/DesignPaint.h"
#include "report/PRPanel.h"
#include "report/ReportMessages.h"

TPRPage::TPRPage() : privateDoc_(std::make_unique<TPdfDoc>()) {
    SetBounds(0, 0, 596, 842);
    privateDoc_->OpenVirtualPage();
}

TPRPage::~TPRPage() = default;

// With the initial width of 596 the limit is 298, so 297 is the largest side margin; two of them
// leave AlignRect from 298 to 298, empty but never inverted.
void TPRPage::SetMargin(int& field, int v, int limit) {
    if (v == field || v < 0 || v >= limit) return;
    field = v;
    Realign();
    Repaint();
}

void TPRPage::SetMarginTop(int v) { SetMargin(marginTop_, v, Height() / 2); }
void TPRPage::SetMarginLeft(int v) { SetMargin(marginLeft_, v, Width() / 2); }
void TPRPage::SetMarginRight(int v) { SetMargin(marginRight_, v, Width() / 2); }
void TPRPage::SetMarginBottom(int v) { SetMargin(marginBottom_, v, Height() / 2); }

TRect TPRPage::AlignRect() const {
    // Inside the margins and inside the page's one-unit border.
    return {marginLeft_ + 1, marginTop_ + 1, Width() - marginRight_ - 1, Height() - marginBottom_ - 1};
}

void TPRPage::Print(TPRCanvas& ACanvas) {
    // The page size is set before the event and the panels, since both may draw at once.
    ACanvas.PageHeight = Height();
    ACanvas.PdfCanvas->SetPageHeight(Height());
    ACanvas.PdfCanvas->SetPageWidth(Width());
    if (OnPrintPage) OnPrintPage(*this, ACanvas);
    for (TControl* c : Children())
        if (auto* panel = dynamic_cast<TPRPanel*>(c)) panel->Print(ACanvas, panel->BoundsRect());
}

void TPRPage::Paint(TCanvas& canvas, const TRect& r) const {
    canvas.FillRect(r, clWhite);
    design_paint::PaperGrid(canvas, r, {0, 0});
}

TPRPage& OwnerPage(const TControl& c) {
    for (TControl* p = c.Parent(); p; p = p->Parent()) {
        if (auto* page = dynamic_cast<TPRPage*>(p)) return *page;
        // Only panels may stand between a control and its page; another kind of parent ends the
        // search.
        if (!dynamic_cast<TPRPanel*>(p)) break;
    }
    throw Exception(rmsg::NotOnPage);
}
