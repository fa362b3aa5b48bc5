#pragma once
#include "pdf/objects/PdfDictionary.h"
#include "platform/core/Stream.h"

class TPdfObjectMgr;

// A stream object. Its attributes always begin with Length and Filter; the
// Length is recomputed whenever the stream is written.
class TPdfStream : public TPdfObject {
public:
    explicit TPdfStream(TPdfObjectMgr* manager = nullptr);

    TPdfDictionary& Attributes() { return attributes_; }
    const TPdfDictionary& Attributes() const { return attributes_; }
    TMemoryStream& Data() { return data_; }
    const TMemoryStream& Data() const { return data_; }

    // Writing drops a FlateDecode filter name and updates Length, hence not const
    // in spirit; both are bookkeeping of the attributes only.
    void WriteValue(TStream& stream) const override;

private:
    mutable TPdfDictionary attributes_;
    TMemoryStream data_;
};
