/*
 * Holds a 32-bit integer that can still change after it is put in a dictionary, as Length and Size
 * do during writing.
 */
#pragma once
#include <cstdint>

#include "pdf/objects/PdfObject.h"

class TPdfNumber : public TPdfObject {
public:
    explicit TPdfNumber(int32_t value = 0) : value_(value) {}
    int32_t Value() const { return value_; }
    void SetValue(int32_t v) { value_ = v; }
    void WriteValue(TStream& stream) const override;

private:
    int32_t value_;
};
