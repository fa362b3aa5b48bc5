/*
 * Writes the end of the file: the attributes, the offset of the cross-reference table and the end
 * marker. Size and offset stay 0 until set, so both must be filled in before WriteTo.
 */
#include "pdf/objects/PdfTrailer.h"

#include <string>

#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfXref.h"
#include "platform/core/Stream.h"

TPdfTrailer::TPdfTrailer(TPdfXref* xref) : attributes_(xref) {
    attributes_.Put("Size", std::make_unique<TPdfNumber>(0));
}

void TPdfTrailer::WriteTo(TStream& stream) const {
    stream.WriteString("trailer\r\n");
    attributes_.WriteTo(stream);
    stream.WriteString("\r\nstartxref\r\n" + std::to_string(xrefOffset_) + "\r\n%%EOF\r\n");
}
