/*
 * Stores the font's name and reports width 0 unless a subclass overrides CharWidthAt.
 */
#include "pdf/document/PdfFont.h"

TPdfFont::TPdfFont(TPdfObjectMgr*, std::string name) : name_(std::move(name)) {}

int TPdfFont::CharWidthAt(std::string_view, int) const { return 0; }
