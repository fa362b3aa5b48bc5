/*
 * Represents the PDF null value, which carries no data and is written as a fixed word.
 */
#pragma once
#include "pdf/objects/PdfObject.h"

class TPdfNull : public TPdfObject {
public:
    void WriteValue(TStream& stream) const override;
};
