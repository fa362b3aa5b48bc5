#pragma once
#include <cstdint>
#include <memory>

#include "pdf/objects/PdfObject.h"

// A reference placeholder standing for the indirect object with its Number.
// Containers hold these instead of the indirect objects themselves.
class TPdfVirtualObject : public TPdfObject {
public:
    // Refuses: a placeholder must know the number it stands for.
    TPdfVirtualObject();
    static std::unique_ptr<TPdfVirtualObject> CreateVirtual(int32_t number);

private:
    struct NumberTag {};
    TPdfVirtualObject(NumberTag, int32_t number);
};
