#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Times-BoldItalic.
class TPdfTimesBoldItalic : public TPdfType1Font {
public:
    TPdfTimesBoldItalic(TPdfObjectMgr* manager, std::string name);
};
