#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Helvetica.
class TPdfArial : public TPdfType1Font {
public:
    TPdfArial(TPdfObjectMgr* manager, std::string name);
};
