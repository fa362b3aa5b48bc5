#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Times-Roman.
class TPdfTimesRoman : public TPdfType1Font {
public:
    TPdfTimesRoman(TPdfObjectMgr* manager, std::string name);
};
