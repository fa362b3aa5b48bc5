#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Courier-Bold.
class TPdfFixedWidthBold : public TPdfType1Font {
public:
    TPdfFixedWidthBold(TPdfObjectMgr* manager, std::string name);
};
