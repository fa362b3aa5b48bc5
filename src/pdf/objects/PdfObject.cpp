/*
 * Turns PDF values into their file text. WriteTo is used where a value appears and picks between
 * the value itself and a reference, while WriteIndirect writes the numbered block that such a
 * reference points to. Both rely on the virtual WriteValue for the text of the kind. The
 * placeholder class at the end has a number but no value of its own, so it serves only as a
 * reference.
 */
#include "pdf/objects/PdfObject.h"

#include <string>

#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfBoolean.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfName.h"
#include "pdf/objects/PdfNull.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfReal.h"
#include "pdf/objects/PdfText.h"
#include "pdf/objects/PdfUtils.h"
#include "pdf/objects/PdfVirtualObject.h"
#include "platform/core/Stream.h"

void TPdfObject::WriteValue(TStream&) const {}

void TPdfObject::WriteTo(TStream& stream) const {
    // Both indirect objects and placeholders fall through to the reference form, such as "12 0 R".
    if (kind_ == okDirect) {
        WriteValue(stream);
        return;
    }
    stream.WriteString(std::to_string(number_) + " " + std::to_string(generation_) + " R");
}

void TPdfObject::WriteIndirect(TStream& stream) const {
    // Refuses placeholders as well as direct objects: a block written for a placeholder would
    // define the number without the real value.
    if (kind_ != okIndirect) throw EPdfInvalidOperation(pdfmsg::WrongObjectType);
    stream.WriteString(std::to_string(number_) + " " + std::to_string(generation_) + " obj\r\n");
    WriteValue(stream);
    stream.WriteString("\r\nendobj\r\n");
}

void TPdfObject::AssignNumber(int32_t n) {
    number_ = n;
    // Numbers start at 1; zero or a negative number makes the object direct again.
    kind_ = n > 0 ? okIndirect : okDirect;
}

void TPdfNull::WriteValue(TStream& stream) const { stream.WriteString("null"); }

void TPdfBoolean::WriteValue(TStream& stream) const { stream.WriteString(value_ ? "true" : "false"); }

void TPdfNumber::WriteValue(TStream& stream) const { stream.WriteString(std::to_string(value_)); }

void TPdfReal::WriteValue(TStream& stream) const { stream.WriteString(FormatPdfReal(value_)); }

void TPdfText::WriteValue(TStream& stream) const {
    // HasMultiByteChar answers false for any text, so the literal form is the one taken: a(b is
    // written as (a\(b).
    const bool hex = HasMultiByteChar(value_);
    stream.WriteString(hex ? "<" : "(");
    stream.WriteString(hex ? UnicodeHexText(value_) : EscapeText(value_));
    stream.WriteString(hex ? ">" : ")");
}

void TPdfName::WriteValue(TStream& stream) const {
    stream.WriteString("/");
    stream.WriteString(EscapeName(value_));
}

void TPdfBinary::WriteValue(TStream& stream) const {
    const auto& bytes = data_.Data();
    // With no bytes there is nothing to write, and the data pointer of an empty buffer is not
    // used.
    if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TPdfVirtualObject::TPdfVirtualObject() {
    throw Exception(pdfmsg::VirtualObjectNotCreated);
}

TPdfVirtualObject::TPdfVirtualObject(NumberTag, int32_t number) {
    // The kind makes WriteTo print a reference and lets a dictionary know that the number has to
    // be looked up.
    SetKind(okVirtual);
    SetNumber(number);
}

std::unique_ptr<TPdfVirtualObject> TPdfVirtualObject::CreateVirtual(int32_t number) {
    return std::unique_ptr<TPdfVirtualObject>(new TPdfVirtualObject(NumberTag{}, number));
}
