#pragma once
#include <cstdint>

class TPdfFont;

// Text state of the page being drawn. Each setter checks its range first
// and changes nothing when the value is refused.
class TPdfCanvasAttribute {
public:
    float WordSpace() const { return wordSpace_; }
    float CharSpace() const { return charSpace_; }
    float FontSize() const { return fontSize_; }
    TPdfFont* Font() const { return font_; }
    float Leading() const { return leading_; }
    uint16_t HorizontalScaling() const { return horizontalScaling_; }

    void SetWordSpace(float v);
    void SetCharSpace(float v);
    void SetFontSize(float v);
    void SetFont(TPdfFont* font) { font_ = font; }
    void SetLeading(float v);
    void SetHorizontalScaling(int v);

private:
    float wordSpace_ = 0;
    float charSpace_ = 0;
    float fontSize_ = 0;
    TPdfFont* font_ = nullptr;
    float leading_ = 0;
    uint16_t horizontalScaling_ = 0;
};
