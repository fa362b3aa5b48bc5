#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "pdf/document/PdfFont.h"

// A standard Type 1 font with built-in widths; no font program is embedded.
class TPdfType1Font : public TPdfFont {
public:
    // Registers the font dictionary with the manager and fills it.
    TPdfType1Font(TPdfObjectMgr* manager, std::string name, const char* baseFont,
                  std::span<const int32_t> widths);

    void AttachDictionary(TPdfDictionary* dictionary) override;
    int CharWidthAt(std::string_view text, int position) const override;

    uint8_t FirstChar() const { return firstChar_; }
    uint8_t LastChar() const { return lastChar_; }

private:
    uint8_t firstChar_ = 0;
    uint8_t lastChar_ = 0;
    std::array<uint16_t, 256> widths_{};
};
