/*
 * Declares the table that hands out object numbers and finds objects by them, throwing on a number
 * out of range.
 */
#pragma once
#include <memory>
#include <vector>

#include "pdf/objects/PdfObjectMgr.h"
#include "pdf/objects/PdfXrefEntry.h"

class TStream;

// The cross-reference table: numbers and owns every indirect object.
class TPdfXref : public TPdfObjectMgr {
public:
    TPdfXref();
    ~TPdfXref() override;

    TPdfObject* AddObject(std::unique_ptr<TPdfObject> object) override;
    TPdfObject* ObjectAt(int32_t number) const override;
    TPdfXrefEntry& Entry(int index) const;
    int EntryCount() const { return static_cast<int>(entries_.size()); }

    void WriteTo(TStream& stream) const;

private:
    // Indexed by object number; slot 0 is the free entry, whose target is null.
    std::vector<std::unique_ptr<TPdfXrefEntry>> entries_;
};
