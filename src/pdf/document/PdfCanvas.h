#pragma once
#include <string>
#include <string_view>

#include "pdf/document/PdfCanvasAttribute.h"

class TPdfDoc;
class TPdfDictionary;
class TPdfStream;

// v x 100 + 0.5 in extended precision, truncated toward zero, then divided
// by 100: at most two decimals, always with a period.
std::string FormatCanvasNumber(float v);

// Writes the content operators of the current page, one line each ending
// with LF. A virtual canvas keeps its state and resources but writes nothing.
class TPdfCanvas {
public:
    explicit TPdfCanvas(TPdfDoc* doc);

    TPdfDictionary* GetPage() const;
    TPdfDoc* GetDoc() const;
    TPdfDictionary* Page() const { return GetPage(); }
    TPdfDoc* Doc() const { return GetDoc(); }
    TPdfStream* Contents() const { return contents_; }
    bool HasPage() const { return page_ != nullptr; }
    TPdfCanvasAttribute& Attribute() { return attribute_; }
    const TPdfCanvasAttribute& Attribute() const { return attribute_; }
    bool IsVirtual() const { return isVirtual_; }
    void SetVirtual(bool v) { isVirtual_ = v; }

    void SwitchPage(TPdfDictionary* page);
    // Forgets the page and content stream (their document is gone).
    void Detach();
    void WriteContent(std::string_view text);

    void SaveState();
    void RestoreState();
    void ConcatMatrix(float a, float b, float c, float d, float e, float f);
    void AppendRect(float x, float y, float width, float height);
    void EndPathNoPaint();
    void ClipNonZero();
    void SelectFont(std::string_view resourceName, float size);
    void PaintXObject(std::string_view name);

    void UseFont(std::string_view registryName, float size);
    void SetPageWidth(int width);
    void SetPageHeight(int height);

    void DrawXObject(float x, float y, float width, float height, std::string_view name);
    // The XObject drawn with the matrix a b c d e f, which maps its unit
    // square onto the page.
    void DrawXObjectMatrix(float a, float b, float c, float d, float e, float f, std::string_view name);
    void DrawXObjectEx(float x, float y, float width, float height, float clipX, float clipY,
                       float clipWidth, float clipHeight, std::string_view name);

private:
    void SetMediaBoxItem(int index, int value);
    void AddXObjectResource(std::string_view name, const char* op);

    TPdfStream* contents_ = nullptr;
    TPdfDictionary* page_ = nullptr;
    TPdfDoc* doc_;
    TPdfCanvasAttribute attribute_;
    bool isVirtual_ = false;
};
