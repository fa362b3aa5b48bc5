/*
 * A Type 1 font kind, offered by the font registry as FixedWidth-BoldItalic.
 */
#pragma once
#include "pdf/document/PdfType1Font.h"

// The standard font Courier-BoldOblique.
class TPdfFixedWidthBoldItalic : public TPdfType1Font {
public:
    TPdfFixedWidthBoldItalic(TPdfObjectMgr* manager, std::string name);
};
