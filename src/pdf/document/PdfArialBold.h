#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Helvetica-Bold.
class TPdfArialBold : public TPdfType1Font {
public:
    TPdfArialBold(TPdfObjectMgr* manager, std::string name);
};
