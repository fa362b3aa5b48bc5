/*
 * Turns a destination into its PDF array: the page, the name of the kind, then the operands that
 * kind takes. The operands come from the shared values_ slots, so each kind picks the indexes it
 * needs and ignores the rest.
 */
#include "pdf/document/PdfDest.h"

#include "pdf/document/PdfDoc.h"
#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNull.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfXref.h"

TPdfDest::TPdfDest(TPdfDoc* doc, TPdfDictionary* page, TPdfDestKind kind) : doc_(doc), page_(page), kind_(kind) {}

namespace {
// A coordinate below -100 means "keep the viewer's current value".
void AppendCoordinate(TPdfArray& a, int32_t v) {
    // The limit itself is still a number: -100 is written as it is, -101 becomes null.
    if (v < -100)
        a.Append(std::make_unique<TPdfNull>());
    else
        a.Append(std::make_unique<TPdfNumber>(v));
}
}  // namespace

std::unique_ptr<TPdfArray> TPdfDest::WriteDest() {
    auto a = std::make_unique<TPdfArray>(doc_ ? doc_->Xref() : nullptr);
    // Without a page the array starts with the kind name.
    if (page_) a->Append(static_cast<const TPdfObject*>(page_));
    a->Append(std::make_unique<TPdfName>(PdfDestKindName(kind_)));
    switch (kind_) {
        case dkXYZ:
            AppendCoordinate(*a, values_[0]);
            AppendCoordinate(*a, values_[1]);
            // The negated test catches NaN as well as negative values. The field itself is
            // changed, so Zoom() returns 0 afterwards.
            if (!(zoom_ >= 0)) zoom_ = 0;
            a->Append(std::make_unique<TPdfReal>(zoom_));
            break;
        case dkFit:
        case dkFitB:
            break;
        case dkFitH:
        case dkFitBH:
            AppendCoordinate(*a, values_[1]);
            break;
        case dkFitV:
        case dkFitBV:
            AppendCoordinate(*a, values_[0]);
            break;
        // The slots are stored left, top, right, bottom and so are read as 0, 3, 2, 1: values 10,
        // 700, 200, 500 are written as 10 500 200 700.
        case dkFitR:
            // left, bottom, right, top; each null on its own value.
            AppendCoordinate(*a, values_[0]);
            AppendCoordinate(*a, values_[3]);
            AppendCoordinate(*a, values_[2]);
            AppendCoordinate(*a, values_[1]);
            break;
    }
    return a;
}
