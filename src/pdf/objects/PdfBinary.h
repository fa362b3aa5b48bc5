/*
 * Holds a memory stream that callers fill through Data() before the object is written, as
 * PutInfoText does.
 */
#pragma once
#include "pdf/objects/PdfObject.h"
#include "platform/core/Stream.h"

// Preformatted bytes, written as they are.
class TPdfBinary : public TPdfObject {
public:
    TMemoryStream& Data() { return data_; }
    const TMemoryStream& Data() const { return data_; }
    void WriteValue(TStream& stream) const override;

private:
    TMemoryStream data_;
};
