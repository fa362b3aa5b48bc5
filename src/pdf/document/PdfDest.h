#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "pdf/document/PdfDestKind.h"

class TPdfDoc;
class TPdfDictionary;
class TPdfArray;

// A destination: a page and a way to show it.
class TPdfDest {
public:
    TPdfDest(TPdfDoc* doc, TPdfDictionary* page, TPdfDestKind kind = dkFit);

    TPdfDoc* Doc() const { return doc_; }
    TPdfDictionary* Page() const { return page_; }
    TPdfDestKind Kind() const { return kind_; }
    void SetKind(TPdfDestKind k) { kind_ = k; }
    // Left, top, right, bottom.
    int32_t Value(int i) const { return values_.at(static_cast<size_t>(i)); }
    void SetValue(int i, int32_t v) { values_.at(static_cast<size_t>(i)) = v; }
    float Zoom() const { return zoom_; }
    void SetZoom(float z) { zoom_ = z; }

    // The destination array; a negative zoom is first set to 0 here.
    std::unique_ptr<TPdfArray> WriteDest();

private:
    TPdfDoc* doc_;
    TPdfDictionary* page_;
    TPdfDestKind kind_;
    std::array<int32_t, 4> values_{};
    float zoom_ = 0;
};
