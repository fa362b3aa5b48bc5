#pragma once
#include <cstdint>

// How an object is written where it is used: in place (direct), as a
// reference to its numbered block (indirect), or as a reference placeholder.
enum TPdfObjectKind : uint8_t { okDirect = 0, okIndirect = 1, okVirtual = 2 };
