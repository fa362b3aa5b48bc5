/*
 * Builds the object table and writes it out as text. An object's number is its index in the entry
 * list, and entries are only appended until destruction, so numbers stay valid. Bad additions and
 * bad indexes end in exceptions.
 */
#include "pdf/objects/PdfXref.h"

#include <string>

#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfUtils.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

// The members initialise in declaration order with target_ last, so status and generation are read
// before the object is moved away.
TPdfXrefEntry::TPdfXrefEntry(std::unique_ptr<TPdfObject> object)
    : status_(object ? 'n' : 'f'),
      generation_(object ? object->Generation() : 65535),
      target_(std::move(object)) {}

// Index 0 is taken by the free entry, so the first object added gets number 1.
TPdfXref::TPdfXref() { entries_.push_back(std::make_unique<TPdfXrefEntry>(nullptr)); }

TPdfXref::~TPdfXref() {
    // Later objects were made to hang off earlier ones; free them in reverse.
    while (!entries_.empty()) entries_.pop_back();
}

TPdfObject* TPdfXref::AddObject(std::unique_ptr<TPdfObject> object) {
    if (!object || object->Kind() != okDirect) {
        // An indirect object handed over again is already owned by its table.
        if (object && object->Kind() == okIndirect) (void)object.release();
        throw EPdfInvalidOperation(pdfmsg::AddObjectWrongType);
    }
    TPdfObject* raw = object.get();
    entries_.push_back(std::make_unique<TPdfXrefEntry>(std::move(object)));
    // The entry just pushed is the last one: with 2 entries, the number is 1.
    raw->AssignNumber(static_cast<int32_t>(entries_.size() - 1));
    return raw;
}

TPdfXrefEntry& TPdfXref::Entry(int index) const {
    if (index < 0 || index >= EntryCount())
        throw EPdfInvalidValue(FormatMessage(pdfmsg::IndexOutOfBounds, index));
    return *entries_[static_cast<size_t>(index)];
}

TPdfObject* TPdfXref::ObjectAt(int32_t number) const { return Entry(number).Target(); }

void TPdfXref::WriteTo(TStream& stream) const {
    std::string text = "xref\r\n0 " + std::to_string(entries_.size()) + "\r\n";
    // A line takes 10 + 1 + 5 + 1 + 1 + 2 = 20 bytes.
    text.reserve(text.size() + entries_.size() * 20);
    for (const auto& e : entries_) {
        text += ZeroPad(e->Offset(), 10);
        text += ' ';
        text += ZeroPad(e->Generation(), 5);
        text += ' ';
        text += e->Status();
        text += "\r\n";
    }
    stream.WriteString(text);
}
