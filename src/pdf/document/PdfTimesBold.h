#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Times-Bold.
class TPdfTimesBold : public TPdfType1Font {
public:
    TPdfTimesBold(TPdfObjectMgr* manager, std::string name);
};
