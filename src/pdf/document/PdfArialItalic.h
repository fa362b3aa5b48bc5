#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Helvetica-Oblique.
class TPdfArialItalic : public TPdfType1Font {
public:
    TPdfArialItalic(TPdfObjectMgr* manager, std::string name);
};
