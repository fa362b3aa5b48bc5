#pragma once
#include <string>

#include "pdf/objects/PdfObject.h"

// A PDF string. The value is bytes in the ANSI code page (Windows-1252);
// callers holding UTF-8 convert with Utf8ToAnsi first.
class TPdfText : public TPdfObject {
public:
    TPdfText() = default;
    explicit TPdfText(std::string value) : value_(std::move(value)) {}
    const std::string& Value() const { return value_; }
    void SetValue(std::string v) { value_ = std::move(v); }
    void WriteValue(TStream& stream) const override;

private:
    std::string value_;
};
