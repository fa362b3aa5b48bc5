#pragma once
#include <string>

#include "pdf/objects/PdfObject.h"

// A PDF name; the value is held without its leading slash.
class TPdfName : public TPdfObject {
public:
    TPdfName() = default;
    explicit TPdfName(std::string value) : value_(std::move(value)) {}
    const std::string& Value() const { return value_; }
    void SetValue(std::string v) { value_ = std::move(v); }
    void WriteValue(TStream& stream) const override;

private:
    std::string value_;
};
