#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Courier.
class TPdfFixedWidth : public TPdfType1Font {
public:
    TPdfFixedWidth(TPdfObjectMgr* manager, std::string name);
};
