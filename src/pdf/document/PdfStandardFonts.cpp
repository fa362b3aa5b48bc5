// The twelve standard fonts differ only in their base font and widths.
#include "pdf/document/PdfFixedWidth.h"
#include "pdf/document/PdfFixedWidthBold.h"
#include "pdf/document/PdfFixedWidthItalic.h"
#include "pdf/document/PdfFixedWidthBoldItalic.h"
#include "pdf/document/PdfArial.h"
#include "pdf/document/PdfArialBold.h"
#include "pdf/document/PdfArialItalic.h"
#include "pdf/document/PdfArialBoldItalic.h"
#include "pdf/document/PdfTimesRoman.h"
#include "pdf/document/PdfTimesBold.h"
#include "pdf/document/PdfTimesItalic.h"
#include "pdf/document/PdfTimesBoldItalic.h"
#include "pdf/document/PdfFontWidths.h"

using namespace pdf_font_widths;

// These constructors only choose a base font name and a width table; TPdfType1Font registers the
// dictionary and loads the widths. The tables start at character code 32, so "A" (65) is measured
// by entry 33. The base font names must keep the exact spelling of the PDF standard fonts, because
// no font program is embedded and a viewer finds the font by that name alone.
TPdfFixedWidth::TPdfFixedWidth(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Courier", kCourierWidths) {}

// The four Courier faces share one table, since the font is fixed-pitch and neither weight nor
// slant changes the advance.
TPdfFixedWidthBold::TPdfFixedWidthBold(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Courier-Bold", kCourierWidths) {}

TPdfFixedWidthItalic::TPdfFixedWidthItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Courier-Oblique", kCourierWidths) {}

TPdfFixedWidthBoldItalic::TPdfFixedWidthBoldItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Courier-BoldOblique", kCourierWidths) {}

// The Arial classes use the Helvetica names, as Arial is not among the PDF standard fonts.
TPdfArial::TPdfArial(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Helvetica", kHelveticaWidths) {}

TPdfArialBold::TPdfArialBold(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Helvetica-Bold", kHelveticaBoldWidths) {}

// Slanting leaves the advances alone, so the oblique face shares the upright table, while the bold
// faces need their own.
TPdfArialItalic::TPdfArialItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Helvetica-Oblique", kHelveticaWidths) {}

TPdfArialBoldItalic::TPdfArialBoldItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Helvetica-BoldOblique", kHelveticaBoldWidths) {}

// Unlike the other two families, the upright face carries a suffix: plain "Times" is not a
// standard font name.
TPdfTimesRoman::TPdfTimesRoman(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Times-Roman", kTimesRomanWidths) {}

TPdfTimesBold::TPdfTimesBold(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Times-Bold", kTimesBoldWidths) {}

// The Times italics are separate designs rather than slanted copies, so they have their own
// widths.
TPdfTimesItalic::TPdfTimesItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Times-Italic", kTimesItalicWidths) {}

TPdfTimesBoldItalic::TPdfTimesBoldItalic(TPdfObjectMgr* manager, std::string name)
    : TPdfType1Font(manager, std::move(name), "Times-BoldItalic", kTimesBoldItalicWidths) {}
