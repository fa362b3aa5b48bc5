#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Times-Italic.
class TPdfTimesItalic : public TPdfType1Font {
public:
    TPdfTimesItalic(TPdfObjectMgr* manager, std::string name);
};
