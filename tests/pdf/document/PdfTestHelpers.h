/*
 * Shared tools for the document tests: they turn streams, objects and whole documents into strings
 * that can be compared byte by byte, check that a call fails with a given message, and supply a
 * ready-made image and fixed times.
 */
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "pdf/document/PdfDoc.h"
#include "pdf/objects/PdfImage.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfArray.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace pdf_test {

inline std::string Bytes(const TMemoryStream& m) { return std::string(m.Data().begin(), m.Data().end()); }

// Gives the object's value alone, without the "obj" and "endobj" lines around it in a file.
inline std::string ValueOf(const TPdfObject& o) {
    TMemoryStream m;
    o.WriteValue(m);
    return Bytes(m);
}

inline std::string Save(TPdfDoc& doc) {
    TMemoryStream m;
    doc.SaveToStream(m);
    return Bytes(m);
}

// E needs a Message() method. Errors derived from E are accepted too, so naming a base class makes
// the check looser.
template <typename E, typename F>
void ExpectError(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no error, expected: " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong error kind: " << e.what();
    }
}

// An image XObject as the JPEG maker makes it, over a few bytes of data.
inline std::unique_ptr<TPdfImage> FakeJpegImage(int w, int h, const std::string& data) {
    auto img = std::make_unique<TPdfImage>();
    img->Data().WriteString(data);
    auto& a = img->Attributes();
    a.Put("Type", std::make_unique<TPdfName>("XObject"));
    a.Put("Subtype", std::make_unique<TPdfName>("Image"));
    a.Put("ColorSpace", std::make_unique<TPdfName>("DeviceRGB"));
    a.Put("Width", std::make_unique<TPdfNumber>(w));
    a.Put("Height", std::make_unique<TPdfNumber>(h));
    a.Put("BitsPerComponent", std::make_unique<TPdfNumber>(8));
    // A new TPdfImage already has its Filter array, so the name is appended rather than put.
    a.LookupArray("Filter")->Append(std::make_unique<TPdfName>("DCTDecode"));
    return img;
}

inline constexpr TPdfDateTime kCreated{2001, 7, 13, 12, 34, 51};
// Eleven seconds after kCreated, so the two times can be told apart in the output.
inline constexpr TPdfDateTime kSaved{2001, 7, 13, 12, 35, 2};

}  // namespace pdf_test
