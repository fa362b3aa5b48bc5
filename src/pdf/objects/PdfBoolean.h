/*
 * Holds one flag as a PDF object, false by default and changeable until it is written.
 */
#pragma once
#include "pdf/objects/PdfObject.h"

class TPdfBoolean : public TPdfObject {
public:
    explicit TPdfBoolean(bool value = false) : value_(value) {}
    bool Value() const { return value_; }
    void SetValue(bool v) { value_ = v; }
    void WriteValue(TStream& stream) const override;

private:
    bool value_;
};
