#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Courier-Oblique.
class TPdfFixedWidthItalic : public TPdfType1Font {
public:
    TPdfFixedWidthItalic(TPdfObjectMgr* manager, std::string name);
};
