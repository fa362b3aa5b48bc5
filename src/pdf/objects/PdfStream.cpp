/*
 * Writes a stream object as its attributes followed by its raw data, bringing Filter and Length up
 * to date first.
 */
#include "pdf/objects/PdfStream.h"

#include <limits>

#include "pdf/objects/PdfArray.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfNumber.h"

TPdfStream::TPdfStream(TPdfObjectMgr* manager) : attributes_(manager) {
    attributes_.Put("Length", std::make_unique<TPdfNumber>(0));
    attributes_.Put("Filter", std::make_unique<TPdfArray>(manager));
}

void TPdfStream::WriteValue(TStream& stream) const {
    // Either lookup gives null when the entry was removed or replaced by another kind; the update
    // is then skipped.
    TPdfNumber* length = attributes_.LookupNumber("Length");
    TPdfArray* filter = attributes_.LookupArray("Filter");
    // Nothing is ever compressed, so no stream may announce Flate.
    if (filter) filter->DeleteNameItem("FlateDecode");
    const auto size = static_cast<int64_t>(data_.Data().size());
    if (size > std::numeric_limits<int32_t>::max()) throw EPdfInvalidValue(pdfmsg::StreamTooLarge);
    // Must come before the attributes are written, or the file would show the old length.
    if (length) length->SetValue(static_cast<int32_t>(size));
    attributes_.WriteTo(stream);
    stream.WriteString("\r\nstream\r\n");
    if (size > 0) stream.WriteBuffer(data_.Memory(), size);
    // The line break before endstream is not counted in Length.
    stream.WriteString("\nendstream");
}
