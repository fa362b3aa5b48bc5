#pragma once
#include "pdf/document/PdfOutlineEntry.h"

// The root of the bookmark tree, "Type" /Outlines.
class TPdfOutlineRoot : public TPdfOutlineEntry {
public:
    // Makes, registers and hands to the document a new root.
    static TPdfOutlineRoot* CreateRoot(TPdfDoc* doc);
    void Flush() override;

private:
    explicit TPdfOutlineRoot(TPdfDoc* doc);
};
