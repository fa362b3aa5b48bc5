/*
 * Holds a number in full double precision; rounding to at most 15 significant digits happens only
 * when it is written.
 */
#pragma once
#include "pdf/objects/PdfObject.h"

class TPdfReal : public TPdfObject {
public:
    explicit TPdfReal(double value = 0) : value_(value) {}
    double Value() const { return value_; }
    void SetValue(double v) { value_ = v; }
    void WriteValue(TStream& stream) const override;

private:
    double value_;
};
