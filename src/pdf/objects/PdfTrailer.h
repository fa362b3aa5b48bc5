/*
 * Holds the trailer's attributes and the offset of the cross-reference table, which also serves
 * the attributes as manager for finding objects by number.
 */
#pragma once
#include <cstdint>

#include "pdf/objects/PdfDictionary.h"

class TPdfXref;
class TStream;

class TPdfTrailer {
public:
    explicit TPdfTrailer(TPdfXref* xref);

    TPdfDictionary& Attributes() { return attributes_; }
    int32_t XrefOffset() const { return xrefOffset_; }
    void SetXrefOffset(int32_t o) { xrefOffset_ = o; }
    void WriteTo(TStream& stream) const;

private:
    TPdfDictionary attributes_;
    int32_t xrefOffset_ = 0;
};
