/*
 * Checks the outer shape of a written PDF file: header, numbered objects, cross-reference table
 * and trailer. WriteFile takes these parts and a stream, and fills in the object offsets and the
 * trailer's table offset as it goes. The tests compare a tiny file byte for byte, write it twice,
 * and check that the recorded offsets lead to the right places.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfFileWriter.h"
#include "pdf/objects/PdfHeader.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfTrailer.h"
#include "pdf/objects/PdfXref.h"
#include "platform/core/Stream.h"

namespace {

std::string Bytes(const TMemoryStream& m) { return std::string(m.Data().begin(), m.Data().end()); }

// A catalog and its page tree, the smallest file the document layer makes.
struct TwoObjectFile {
    // Declared before trailer, which takes its address, so the table is built first and destroyed
    // last.
    TPdfXref xref;
    TPdfHeader header;
    TPdfTrailer trailer{&xref};
    TwoObjectFile() {
        auto* catalog = xref.Add(std::make_unique<TPdfDictionary>(&xref));
        catalog->Put("Type", std::make_unique<TPdfName>("Catalog"));
        auto* pages = xref.Add(std::make_unique<TPdfDictionary>(&xref));
        pages->Put("Type", std::make_unique<TPdfName>("Pages"));
        pages->Put("Kids", std::make_unique<TPdfArray>(&xref));
        pages->Put("Count", std::make_unique<TPdfNumber>(0));
        // Add has taken ownership and returned a plain pointer. Putting that pointer writes a
        // reference, "2 0 R", rather than a second copy of the dictionary.
        catalog->Put("Pages", pages);
        trailer.Attributes().Put("Root", catalog);
    }
};

TEST(PdfFileStructure, TwoObjectFileExactBytes) {
    TwoObjectFile f;
    TMemoryStream m;
    m.WriteString("garbage that the writer must overwrite from position 0");
    // Empties the stream again, so the offsets below count from 0.
    m.SetSize(0);
    TPdfFileWriter::WriteFile(m, f.header, f.xref, f.trailer);
    const std::string obj1 = "1 0 obj\r\n<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\nendobj\r\n";
    const std::string obj2 = "2 0 obj\r\n<<\r\n/Type /Pages\r\n/Kids []\r\n/Count 0\r\n>>\r\nendobj\r\n";
    // The header line "%PDF-1.2 \r\n" is 11 bytes long, so object 1 starts at 11. Object 1 takes
    // 55 bytes, which puts object 2 at 66.
    const size_t xrefAt = 11 + obj1.size() + obj2.size();
    const std::string expected = "%PDF-1.2 \r\n" + obj1 + obj2 +
                                 "xref\r\n0 3\r\n0000000000 65535 f\r\n0000000011 00000 n\r\n" +
                                 "00000000" + std::to_string(11 + obj1.size()) + " 00000 n\r\n" +
                                 "trailer\r\n<<\r\n/Size 3\r\n/Root 1 0 R\r\n>>\r\nstartxref\r\n" +
                                 std::to_string(xrefAt) + "\r\n%%EOF\r\n";
    EXPECT_EQ(Bytes(m), expected);
    EXPECT_EQ(Bytes(m).substr(xrefAt, 4), "xref");
}

TEST(PdfFileStructure, WritingTwiceGivesSameBytes) {
    TwoObjectFile f;
    TMemoryStream a, b;
    TPdfFileWriter::WriteFile(a, f.header, f.xref, f.trailer);
    // The second write reuses the same table and trailer, so nothing left in them by the first may
    // change the output.
    TPdfFileWriter::WriteFile(b, f.header, f.xref, f.trailer);
    EXPECT_EQ(Bytes(a), Bytes(b));
}

TEST(PdfFileStructure, SevenObjectsGiveEightEntries) {
    TPdfXref xref;
    TPdfHeader header;
    TPdfTrailer trailer(&xref);
    for (int i = 0; i < 7; ++i) xref.Add(std::make_unique<TPdfNumber>(i));
    TMemoryStream m;
    TPdfFileWriter::WriteFile(m, header, xref, trailer);
    const std::string s = Bytes(m);
    // "startxref" contains the same text, but it comes after the table, so the first match is the
    // table itself.
    const size_t x = s.find("xref\r\n");
    ASSERT_NE(x, std::string::npos);
    const size_t tr = s.find("trailer\r\n");
    EXPECT_EQ(s.substr(x, 11), "xref\r\n0 8\r\n");
    // Eight entries of exactly 20 bytes each, line end included: seven objects and the free entry
    // 0. The 11 skips the two lines checked above.
    EXPECT_EQ(tr - (x + 11), 8u * 20u);
    EXPECT_NE(s.find("/Size 8\r\n"), std::string::npos);
    // Starts at 1 because entry 0 belongs to no object. The 6 is the length of " 0 obj".
    for (int i = 1; i < 8; ++i) {
        const int32_t off = xref.Entry(i).Offset();
        EXPECT_EQ(s.substr(static_cast<size_t>(off), std::to_string(i).size() + 6), std::to_string(i) + " 0 obj");
    }
    EXPECT_EQ(trailer.XrefOffset(), static_cast<int32_t>(x));
    EXPECT_EQ(s.substr(s.size() - 7), "%%EOF\r\n");
}

}  // namespace
