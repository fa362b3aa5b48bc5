#pragma once
#include <cstdint>

#include "pdf/objects/PdfObjectKind.h"

class TStream;

// Base of every PDF value. Objects are born direct (Number -1); registering
// one with the cross-reference table makes it indirect for good.
class TPdfObject {
public:
    TPdfObject() = default;
    virtual ~TPdfObject() = default;
    TPdfObject(const TPdfObject&) = delete;
    TPdfObject& operator=(const TPdfObject&) = delete;

    TPdfObjectKind Kind() const { return kind_; }
    int32_t Number() const { return number_; }
    int32_t Generation() const { return generation_; }

    // The kind's own text; the base writes nothing.
    virtual void WriteValue(TStream& stream) const;
    // The object where it is used: its value when direct, else "n g R".
    void WriteTo(TStream& stream) const;
    // The numbered block "n g obj\r\n<value>\r\nendobj\r\n"; indirect objects only.
    void WriteIndirect(TStream& stream) const;
    // Called by the object manager only.
    void AssignNumber(int32_t n);

protected:
    void SetKind(TPdfObjectKind k) { kind_ = k; }
    void SetNumber(int32_t n) { number_ = n; }

private:
    TPdfObjectKind kind_ = okDirect;
    int32_t number_ = -1;
    int32_t generation_ = 0;
};
