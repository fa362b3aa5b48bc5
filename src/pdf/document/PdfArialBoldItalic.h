#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Helvetica-BoldOblique.
class TPdfArialBoldItalic : public TPdfType1Font {
public:
    TPdfArialBoldItalic(TPdfObjectMgr* manager, std::string name);
};
