#pragma once
#include <functional>
#include <memory>

#include "report/Control.h"
#include "report/PRCanvas.h"

class TPdfDoc;
class TPRPage;

using TPRPrintPageEvent = std::function<void(TPRPage& Sender, TPRCanvas& ACanvas)>;

// One page of a report, laid out in page units (one screen pixel at 96 per
// inch is one PDF point). Its panels fill the area inside the margins.
class TPRPage : public TControl {
public:
    TPRPage();
    ~TPRPage() override;

    const char* ClassName() const override { return "TPRPage"; }
    bool Windowed() const override { return true; }

    int MarginTop() const { return marginTop_; }
    int MarginLeft() const { return marginLeft_; }
    int MarginRight() const { return marginRight_; }
    int MarginBottom() const { return marginBottom_; }
    // Values below 0, or not below half the page's width (left, right) or
    // height (top, bottom), are ignored.
    void SetMarginTop(int v);
    void SetMarginLeft(int v);
    void SetMarginRight(int v);
    void SetMarginBottom(int v);

    bool Visible = true;  // not consulted when printing
    TPRPrintPageEvent OnPrintPage;

    // Sets the current PDF page to the page's size and prints its panels.
    virtual void Print(TPRCanvas& ACanvas);

protected:
    TRect AlignRect() const override;
    void Paint(TCanvas& canvas, const TRect& r) const override;

private:
    void SetMargin(int& field, int v, int limit);

    int marginTop_ = 32;
    int marginLeft_ = 32;
    int marginRight_ = 32;
    int marginBottom_ = 32;
    // The page's own document with a virtual page, a canvas that accepts
    // drawing and writes nothing.
    std::unique_ptr<TPdfDoc> privateDoc_;
};

// The page a panel or item belongs to; raises when there is none.
TPRPage& OwnerPage(const TControl& c);
