#pragma once
#include <cstdint>
#include <memory>

#include "pdf/objects/PdfObject.h"

// One line of the cross-reference table. An entry in use owns its object.
class TPdfXrefEntry {
public:
    // The free entry when object is none.
    explicit TPdfXrefEntry(std::unique_ptr<TPdfObject> object);

    char Status() const { return status_; }
    int32_t Offset() const { return offset_; }
    void SetOffset(int32_t o) { offset_ = o; }
    int32_t Generation() const { return generation_; }
    TPdfObject* Target() const { return target_.get(); }
    // Written to the file already (ahead of the others), at Offset.
    bool Written() const { return written_; }
    void SetWritten(bool v) { written_ = v; }

private:
    bool written_ = false;
    char status_;
    int32_t offset_ = -1;
    int32_t generation_;
    std::unique_ptr<TPdfObject> target_;
};
