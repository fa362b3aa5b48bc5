/*
 * Checks the standard fonts that the registry hands out by name: their character widths, their PDF
 * base names and the dictionary they write. Make looks up a factory and builds the font against a
 * cross-reference table, and Width measures a single character code through CharWidthAt. The later
 * tests build a font directly to see how it reads widths from its own dictionary or from one
 * attached afterwards.
 */
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfArial.h"
#include "pdf/document/PdfFont.h"
#include "pdf/document/PdfFontRegistry.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfXref.h"

using namespace pdf_test;

namespace {

// EXPECT_TRUE does not stop the test, so an unknown name comes back as a null pointer; callers
// that dereference the result without a check rely on the name being registered.
std::unique_ptr<TPdfFont> Make(TPdfXref& xref, const char* name) {
    auto factory = TPdfFontRegistry::Find(name);
    EXPECT_TRUE(factory) << name;
    return factory ? factory(&xref, name) : nullptr;
}

// CharWidthAt counts positions from 1, hence index 1 for a text of one character. Codes above 127
// may turn negative in the cast to char, but the byte stays the same.
int Width(const TPdfFont& f, int code) {
    const std::string s(1, static_cast<char>(code));
    return f.CharWidthAt(s, 1);
}

TEST(PdfStandardFonts, TellingEntries) {
    const char* fonts[] = {"Arial", "Arial-Bold", "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic"};
    // The columns of w follow the order of the fonts array; w[f] belongs to fonts[f].
    struct Row {
        int code;
        int w[6];
    } rows[] = {
        {32, {278, 278, 250, 250, 250, 250}},     {33, {278, 333, 333, 333, 333, 389}},
        {65, {667, 722, 722, 722, 611, 667}},     {77, {833, 833, 889, 944, 833, 889}},
        {87, {944, 944, 944, 1000, 833, 889}},    {97, {556, 556, 444, 500, 500, 500}},
        {105, {222, 278, 278, 278, 278, 278}},    {109, {833, 889, 778, 833, 722, 778}},
        {128, {556, 556, 500, 500, 500, 500}},    {149, {350, 350, 350, 350, 350, 350}},
        {151, {1000, 1000, 1000, 1000, 889, 1000}}, {160, {0, 0, 0, 0, 0, 0}},
        {173, {0, 0, 0, 0, 0, 0}},                {198, {1000, 1000, 889, 1000, 889, 944}},
        {255, {500, 556, 500, 500, 444, 444}},
    };
    TPdfXref xref;
    for (int f = 0; f < 6; ++f) {
        auto font = Make(xref, fonts[f]);
        ASSERT_NE(font, nullptr);
        for (const auto& r : rows) EXPECT_EQ(Width(*font, r.code), r.w[f]) << fonts[f] << " code " << r.code;
        // These codes measure 0 in all six fonts, just like 160 and 173 in the table.
        for (int code : {127, 129, 141, 143, 144, 157}) EXPECT_EQ(Width(*font, code), 0) << fonts[f] << " " << code;
        EXPECT_EQ(Width(*font, 9), 0) << "control characters have no width";
    }
}

TEST(PdfStandardFonts, ObliquesShareUprightWidthsAndCourierIsFixed) {
    TPdfXref xref;
    auto h = Make(xref, "Arial"), ho = Make(xref, "Arial-Italic");
    auto hb = Make(xref, "Arial-Bold"), hbo = Make(xref, "Arial-BoldItalic");
    // Slanting leaves the advance widths alone, so all 256 codes must agree, including those of
    // width 0.
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(Width(*h, c), Width(*ho, c)) << c;
        EXPECT_EQ(Width(*hb, c), Width(*hbo, c)) << c;
    }
    for (const char* name : {"FixedWidth", "FixedWidth-Bold", "FixedWidth-Italic", "FixedWidth-BoldItalic"}) {
        auto f = Make(xref, name);
        // From 32 upwards there are no gaps: code 127 is 600 wide here, while it is 0 in the
        // proportional fonts above.
        for (int c = 32; c < 256; ++c) EXPECT_EQ(Width(*f, c), 600) << name << " " << c;
        EXPECT_EQ(Width(*f, 9), 0);
    }
}

TEST(PdfStandardFonts, BaseFontNamesAndRegistryCase) {
    struct {
        const char* name;
        const char* base;
    } cases[] = {
        {"FixedWidth", "Courier"},          {"FIXEDWIDTH-BOLD", "Courier-Bold"},
        {"fixedwidth-italic", "Courier-Oblique"}, {"FixedWidth-BoldItalic", "Courier-BoldOblique"},
        {"arial", "Helvetica"},             {"Arial-Bold", "Helvetica-Bold"},
        {"Arial-Italic", "Helvetica-Oblique"}, {"ARIAL-BOLDITALIC", "Helvetica-BoldOblique"},
        {"times-roman", "Times-Roman"},     {"Times-Bold", "Times-Bold"},
        {"Times-Italic", "Times-Italic"},   {"Times-BoldItalic", "Times-BoldItalic"},
    };
    TPdfXref xref;
    for (const auto& c : cases) {
        auto f = Make(xref, c.name);
        ASSERT_NE(f, nullptr);
        // The lookup ignores case, but the font keeps the spelling it was asked for: "arial" stays
        // "arial" while its BaseFont is Helvetica.
        EXPECT_EQ(f->Name(), c.name);
        EXPECT_EQ(f->Dictionary()->LookupName("BaseFont")->Value(), c.base) << c.name;
    }
    // Names without a registered font give an empty factory rather than an exception.
    EXPECT_FALSE(TPdfFontRegistry::Find("Symbol"));
    EXPECT_FALSE(TPdfFontRegistry::Find("ZapfDingbats"));
}

TEST(PdfStandardFonts, DictionaryHidesWidths) {
    TPdfXref xref;
    TPdfArial arial(&xref, "Arial");
    // The font enters its dictionary in the table it is given, and in an empty table the first
    // object gets number 1.
    EXPECT_EQ(arial.Dictionary()->Number(), 1);
    arial.Dictionary()->Put("Name", std::make_unique<TPdfName>("F0"));
    EXPECT_EQ(ValueOf(*arial.Dictionary()),
              "<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/Encoding /WinAnsiEncoding\r\n/FirstChar 32\r\n/LastChar 255\r\n"
              "/BaseFont /Helvetica\r\n/Name /F0\r\n>>");
    // Widths can be looked up although the written text above lacks it. It has one entry per code
    // from 32 to 255, so 255 - 32 + 1 = 224.
    ASSERT_NE(arial.Dictionary()->LookupArray("Widths"), nullptr);
    EXPECT_EQ(arial.Dictionary()->LookupArray("Widths")->Count(), 224);
    EXPECT_EQ(arial.FirstChar(), 32);
    EXPECT_EQ(arial.LastChar(), 255);
    // W at size 10 is 9.44 text space units.
    EXPECT_EQ(arial.CharWidthAt("aW", 2) * 10 / 1000.0, 9.44);
    // The text has two characters, so position 3 lies past its end.
    EXPECT_EQ(arial.CharWidthAt("aW", 3), 0) << "outside the text measures nothing";
}

TEST(PdfStandardFonts, AttachDictionaryRereadsWidths) {
    TPdfXref xref;
    TPdfArial arial(&xref, "Arial");
    TPdfDictionary other(&xref);
    other.Put("MissingWidth", std::make_unique<TPdfNumber>(100));
    other.Put("FirstChar", std::make_unique<TPdfNumber>(65));
    other.Put("LastChar", std::make_unique<TPdfNumber>(66));
    other.Put("Widths", TPdfArray::CreateFromIntegers(&xref, {7, 8}));
    // The widths must now come from the new dictionary: A (65) is entry 0 and gives 7, B (66) is
    // entry 1 and gives 8, and C (67) lies beyond LastChar and falls back to MissingWidth.
    arial.AttachDictionary(&other);
    EXPECT_EQ(arial.CharWidthAt("ABC", 1), 7);
    EXPECT_EQ(arial.CharWidthAt("ABC", 2), 8);
    EXPECT_EQ(arial.CharWidthAt("ABC", 3), 100);
}

TEST(PdfFont, BaseKindMeasuresNothing) {
    // The base class accepts a null table and has no widths to look up, so it answers 0.
    TPdfFont f(nullptr, "X");
    EXPECT_EQ(f.CharWidthAt("Wide", 1), 0);
}

}  // namespace
