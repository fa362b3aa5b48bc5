#pragma once
#include <cstdint>

enum TPdfDestKind : uint8_t { dkXYZ, dkFit, dkFitH, dkFitV, dkFitR, dkFitB, dkFitBH, dkFitBV };

// The PDF name of the kind ("XYZ", "Fit", ...).
const char* PdfDestKindName(TPdfDestKind kind);
