/*
 * Checks the exact bytes that PDF objects produce when written, and how lookups and object numbers
 * behave. Most tests build an object, send it through WriteTo into a memory stream and compare the
 * resulting text byte for byte, so spacing and CR LF pairs are part of the expectation. Objects
 * added to a TPdfXref get a number and are then written as references such as "1 0 R". Arrays and
 * dictionaries need that same xref to turn a reference back into its object. Error cases compare
 * the message text as well as the fact that something was thrown.
 */
#include <gtest/gtest.h>

#include <string>

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfBoolean.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNull.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfStream.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/objects/PdfVirtualObject.h"
#include "pdf/objects/PdfXref.h"
#include "platform/core/Stream.h"
#include "pdf/CommaLocale.h"

namespace {

// Builds the string from iterators and not from a C string, so nul bytes in the output survive the
// comparison.
std::string Bytes(const TMemoryStream& m) { return std::string(m.Data().begin(), m.Data().end()); }

// Gives what the object looks like as a value inside another object. For a registered object that
// is its reference, not its body; the body comes from WriteIndirect.
std::string Value(const TPdfObject& o) {
    TMemoryStream m;
    o.WriteTo(m);
    return Bytes(m);
}

// Passes only when f throws an Exception with exactly this message. ADD_FAILURE records the miss
// without throwing, so the catch below cannot swallow it. An exception of an unrelated type leaves
// the helper and fails the test in the framework.
template <typename F>
void ExpectThrowMessage(F&& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// The texts are std::string, not char pointers, because some cases hold a nul byte and need an
// explicit length.
struct TextCase {
    const char* desc;
    std::string in;
    std::string out;
};

TEST(PdfText, LiteralEscapes) {
    // Parentheses, backslash and the five named control characters get a backslash form, while
    // other bytes go out raw. The nul case passes its lengths by hand: "(a\0b)" is 5 bytes, and
    // without the count the literal would end at the nul.
    const TextCase cases[] = {
        {"empty", "", "()"},
        {"parentheses and trailing backslash", "a(b)c\\", "(a\\(b\\)c\\\\)"},
        {"line ends", "x\r\ny", "(x\\r\\ny)"},
        {"tab, backspace, form feed", "\t\b\f", "(\\t\\b\\f)"},
        {"control and high bytes unchanged", std::string("\x01\xE9\x80", 3), std::string("(\x01\xE9\x80)", 5)},
        {"balanced parentheses still escaped", "()", "(\\(\\))"},
        {"nul byte kept", std::string("a\0b", 3), std::string("(a\0b)", 5)},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(TPdfText(c.in)), c.out) << c.desc;
}

TEST(PdfText, UnicodeHexForm) {
    EXPECT_FALSE(HasMultiByteChar("\x81\x82\xE9"));
    // The output starts with the byte order mark FEFF and a fixed prefix, then has four hex digits
    // for each character. Bytes are mapped through Windows-1252 first, so 0x80 becomes 20AC, the
    // euro sign, while 0xE9 stays 00E9.
    EXPECT_EQ(UnicodeHexText("A\x80\xE9"), "FEFF001B656E001B004120AC00E9");
}

TEST(PdfText, Utf8ConvertsToWindows1252) {
    // The two three-byte sequences shrink to one byte apiece: the euro sign to 0x80 and the em
    // dash to 0x97.
    EXPECT_EQ(Utf8ToAnsi("Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94"), "Caf\xE9 \x80 \x97");
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD"), "?");            // not in the code page
    EXPECT_EQ(Utf8ToAnsi("a\xC3"), "a?");                  // truncated sequence
    // A valid character outside the code page costs one question mark, but an overlong pair gives
    // one for each of its two bytes.
    EXPECT_EQ(Utf8ToAnsi("\xC0\x80"), "??");               // overlong
    EXPECT_EQ(AnsiToUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(PdfName, Escapes) {
    // Bytes that cannot stand in a name become # and two upper-case hex digits. The # itself must
    // be escaped too, or a reader would take it for the start of an escape. DEL (0x7F) is escaped,
    // while its neighbour ~ (0x7E) is not.
    const TextCase cases[] = {
        {"space", "Times Roman", "/Times#20Roman"},
        {"empty", "", "/"},
        {"slash and e-acute", "a/b\xE9", "/a#2Fb#E9"},
        {"all delimiters", "#%()/<>[]{}", "/#23#25#28#29#2F#3C#3E#5B#5D#7B#7D"},
        {"letters, digits, underscore untouched", "Img_1-x.y", "/Img_1-x.y"},
        {"control and DEL", "\x01\x7F~!", "/#01#7F~!"},
    };
    for (const auto& c : cases) EXPECT_EQ(Value(TPdfName(c.in)), c.out) << c.desc;
}

TEST(PdfScalars, Texts) {
    EXPECT_EQ(Value(TPdfNull()), "null");
    EXPECT_EQ(Value(TPdfBoolean(true)), "true");
    EXPECT_EQ(Value(TPdfBoolean(false)), "false");
    EXPECT_EQ(Value(TPdfNumber(0)), "0");
    EXPECT_EQ(Value(TPdfNumber(596)), "596");
    EXPECT_EQ(Value(TPdfNumber(-12)), "-12");
}

TEST(PdfReal, ShortestText) {
    // PDF has no exponent notation, so 0.00001 and 1e14 must be written out in full. One third
    // stops at 15 digits, trailing zeros are dropped, and negative zero loses its sign.
    struct {
        double v;
        const char* out;
    } cases[] = {{10.0, "10"},       {2.5, "2.5"},         {-0.125, "-0.125"}, {0, "0"},
                 {0.1, "0.1"},       {1.0 / 3, "0.333333333333333"}, {123456.75, "123456.75"},
                 {-0.0, "0"},        {0.00001, "0.00001"}, {1e14, "100000000000000"}};
    for (const auto& c : cases) EXPECT_EQ(FormatPdfReal(c.v), c.out) << c.v;
}

TEST(PdfReal, PeriodUnderCommaLocale) {
    pdf_test::CommaLocale comma;
    // Skips where no such locale can be set up, since the checks would then pass without proving
    // anything.
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma can be made here";
    EXPECT_EQ(Value(TPdfReal(2.5)), "2.5");
    EXPECT_EQ(Value(TPdfReal(-0.125)), "-0.125");
    EXPECT_EQ(Value(TPdfReal(1234567.5)), "1234567.5");
}

TEST(PdfDate, Format) {
    EXPECT_EQ(FormatPdfDate({2001, 7, 13, 12, 34, 51}), "D:20010713123451");
    // The year is padded to four digits and the other fields to two, so the string keeps its fixed
    // width.
    EXPECT_EQ(FormatPdfDate({999, 1, 2, 3, 4, 5}), "D:09990102030405");
}

TEST(PdfZeroPad, Widths) {
    // A negative value prints as all zeros. A number wider than the field is kept whole, not cut:
    // 123456 in width 5 keeps its six digits.
    EXPECT_EQ(ZeroPad(-1, 10), "0000000000");
    EXPECT_EQ(ZeroPad(11, 10), "0000000011");
    EXPECT_EQ(ZeroPad(65535, 5), "65535");
    EXPECT_EQ(ZeroPad(123456, 5), "123456");
}

TEST(PdfArray, Writing) {
    EXPECT_EQ(Value(TPdfArray()), "[]");
    auto box = TPdfArray::CreateFromIntegers(nullptr, {0, 0, 596, 842});
    // Each item is followed by a space, which is why one stands before the closing bracket; the
    // empty array has none.
    EXPECT_EQ(Value(*box), "[0 0 596 842 ]");
}

TEST(PdfArray, IndirectObjectsAreReferenced) {
    TPdfXref xref;
    auto* d = xref.Add(std::make_unique<TPdfDictionary>(&xref));
    auto* n = xref.Add(std::make_unique<TPdfNumber>(7));
    TPdfArray a(&xref), b(&xref);
    a.Append(d);
    a.Append(d);
    b.Append(d);
    a.Append(std::make_unique<TPdfNumber>(3));
    // The dictionary is number 1 in the xref. The same registered object may appear twice in one
    // array and again in another, because arrays hold references to it. The unregistered number 3
    // is written in place.
    EXPECT_EQ(Value(a), "[1 0 R 1 0 R 3 ]");
    EXPECT_EQ(Value(b), "[1 0 R ]");
    EXPECT_EQ(a.Item(0), d);
    EXPECT_EQ(n->Number(), 2);
    // Without an xref the array can store the reference but has no way to resolve it, so Item
    // returns null.
    TPdfArray noMgr;
    noMgr.Append(d);
    EXPECT_EQ(noMgr.Item(0), nullptr);
    // RawItem returns the stored item itself without resolving references, which makes it possible
    // to offer the array an object it already owns.
    TPdfObject* three = a.RawItem(2);
    a.Append(three);  // already an item: nothing
    EXPECT_EQ(a.Count(), 3);
    EXPECT_THROW(a.Item(3), EPdfInvalidValue);
    ExpectThrowMessage([&] { a.Append(std::unique_ptr<TPdfObject>()); }, "internal error. wrong object.");
}

TEST(PdfArray, NameItems) {
    TPdfArray a;
    a.Append(std::make_unique<TPdfName>("DCTDecode"));
    a.Append(std::make_unique<TPdfName>("FlateDecode"));
    a.Append(std::make_unique<TPdfName>("FlateDecode"));
    // Name items are compared with case. DeleteNameItem removes a single match, so one of the two
    // FlateDecode entries is left.
    EXPECT_EQ(a.FindNameItem("flatedecode"), nullptr);
    EXPECT_TRUE(a.DeleteNameItem("FlateDecode"));
    EXPECT_EQ(Value(a), "[/DCTDecode /FlateDecode ]");
    EXPECT_FALSE(a.DeleteNameItem("LZW"));
}

TEST(PdfDictionary, OrderHiddenAndReplace) {
    TPdfDictionary d;
    EXPECT_EQ(Value(d), "<<\r\n>>");
    d.PutHidden("_Secret", std::make_unique<TPdfNumber>(1));
    EXPECT_EQ(Value(d), "<<\r\n>>");
    d.Put("A", std::make_unique<TPdfNumber>(1));
    d.Put("B", std::make_unique<TPdfNumber>(2));
    d.Put("A", std::make_unique<TPdfNumber>(3));
    // Putting an existing key drops the old entry and appends the new one, so A moves behind B.
    // The hidden entry is never written but can still be looked up.
    EXPECT_EQ(Value(d), "<<\r\n/B 2\r\n/A 3\r\n>>");
    ASSERT_NE(d.LookupNumber("_Secret"), nullptr);
    EXPECT_EQ(d.LookupNumber("a"), nullptr);
    // A typed lookup gives null when the entry exists with another type: A holds a number, not a
    // name.
    EXPECT_EQ(d.LookupName("A"), nullptr);
    d.Remove("B");
    d.Remove("missing");
    EXPECT_EQ(Value(d), "<<\r\n/A 3\r\n>>");
    ExpectThrowMessage([&] { d.Put("A", std::unique_ptr<TPdfObject>()); }, "internal error. wrong object.");
    EXPECT_EQ(d.LookupNumber("A")->Value(), 3);  // a refused value leaves the entry
}

TEST(PdfDictionary, ReferencesResolveThroughManager) {
    TPdfXref xref;
    // Four fillers take numbers 1 to 4, so the target becomes object 5.
    for (int i = 0; i < 4; ++i) xref.Add(std::make_unique<TPdfNull>());
    auto* target = xref.Add(std::make_unique<TPdfDictionary>(&xref));
    TPdfDictionary d(&xref), bare;
    d.Put("Kid", target);
    bare.Put("Kid", target);
    EXPECT_EQ(Value(d), "<<\r\n/Kid 5 0 R\r\n>>");
    EXPECT_EQ(d.LookupDictionary("Kid"), target);
    // The dictionary without an xref accepts the reference but cannot follow it, so its lookup
    // gives null.
    EXPECT_EQ(bare.Lookup("Kid"), nullptr);
    EXPECT_EQ(TypeNameOf(d), "");
    target->Put("Type", std::make_unique<TPdfName>("Pages"));
    EXPECT_EQ(TypeNameOf(*target), "Pages");
}

TEST(PdfStream, LengthFilterAndData) {
    TPdfStream s;
    s.Data().WriteString("0123456789");
    s.Attributes().Put("Type", std::make_unique<TPdfName>("XObject"));
    // Length counts the data alone, 10 bytes here, and not the line feed written before endstream.
    EXPECT_EQ(Value(s), "<<\r\n/Length 10\r\n/Filter []\r\n/Type /XObject\r\n>>\r\nstream\r\n0123456789\nendstream");
    s.Attributes().LookupArray("Filter")->Append(std::make_unique<TPdfName>("FlateDecode"));
    s.Data().WriteString("ab");
    // Length is worked out again at each write. The FlateDecode filter is left out of the output
    // because the data is written uncompressed.
    EXPECT_EQ(Value(s), "<<\r\n/Length 12\r\n/Filter []\r\n/Type /XObject\r\n>>\r\nstream\r\n0123456789ab\nendstream");
}

TEST(PdfStream, DctFilterStays) {
    TPdfImage img;
    img.Attributes().LookupArray("Filter")->Append(std::make_unique<TPdfName>("DCTDecode"));
    // DCTDecode must stay in the filter list, since it describes data that is already JPEG
    // encoded.
    EXPECT_EQ(Value(img), "<<\r\n/Length 0\r\n/Filter [/DCTDecode ]\r\n>>\r\nstream\r\n\nendstream");
}

TEST(PdfBinary, WrittenAsIs) {
    TPdfBinary b;
    EXPECT_EQ(Value(b), "");
    b.Data().WriteString("<00 FF >");
    EXPECT_EQ(Value(b), "<00 FF >");
}

TEST(PdfObject, IndirectBlockAndErrors) {
    TPdfXref xref;
    xref.Add(std::make_unique<TPdfNull>());
    xref.Add(std::make_unique<TPdfNull>());
    auto* seven = xref.Add(std::make_unique<TPdfNumber>(7));
    TMemoryStream m;
    // WriteIndirect writes the numbered body, while WriteTo on the same object writes just the
    // reference to it.
    seven->WriteIndirect(m);
    EXPECT_EQ(Bytes(m), "3 0 obj\r\n7\r\nendobj\r\n");
    EXPECT_EQ(Value(*seven), "3 0 R");

    TPdfNumber direct(1);
    TMemoryStream empty;
    ExpectThrowMessage([&] { direct.WriteIndirect(empty); }, "internal error wrong object type");
    // The refusal must come before any output, so a failed call leaves the stream empty.
    EXPECT_EQ(empty.Size(), 0);
    ExpectThrowMessage([] { TPdfVirtualObject v; }, "virtualObject must be create by CreateVirtual method.");
    auto v = TPdfVirtualObject::CreateVirtual(5);
    EXPECT_EQ(v->Kind(), okVirtual);
    EXPECT_EQ(Value(*v), "5 0 R");
}

TEST(PdfXref, Registration) {
    TPdfXref xref;
    EXPECT_EQ(xref.EntryCount(), 1);
    EXPECT_EQ(xref.ObjectAt(0), nullptr);
    // Entry 0 always exists as the head of the free list, with generation 65535, so real objects
    // are numbered from 1.
    EXPECT_EQ(xref.Entry(0).Status(), 'f');
    EXPECT_EQ(xref.Entry(0).Generation(), 65535);
    auto* a = xref.Add(std::make_unique<TPdfDictionary>(&xref));
    EXPECT_EQ(a->Number(), 1);
    EXPECT_EQ(a->Kind(), okIndirect);
    EXPECT_EQ(xref.ObjectAt(1), a);
    ExpectThrowMessage([&] { xref.AddObject(TPdfVirtualObject::CreateVirtual(1)); }, "AddObject --wrong object type.");
    // Handing an already registered object over again must neither add an entry nor free it.
    ExpectThrowMessage([&] { xref.AddObject(std::unique_ptr<TPdfObject>(a)); }, "AddObject --wrong object type.");
    EXPECT_EQ(xref.EntryCount(), 2);
    EXPECT_EQ(xref.ObjectAt(1), a);
    EXPECT_THROW(xref.ObjectAt(2), EPdfInvalidValue);
    TMemoryStream m;
    xref.WriteTo(m);
    // The count of 2 includes the free entry. Object 1 has not been written to a file, so its
    // offset prints as ten zeros.
    EXPECT_EQ(Bytes(m), "xref\r\n0 2\r\n0000000000 65535 f\r\n0000000000 00000 n\r\n");
}

}  // namespace
