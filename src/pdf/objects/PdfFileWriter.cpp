#include "pdf/objects/PdfFileWriter.h"

#include <limits>

#include "pdf/objects/PdfHeader.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfTrailer.h"
#include "pdf/objects/PdfXref.h"
#include "platform/core/Stream.h"

namespace {
// Offsets of the table are ten digits and 32-bit; a larger file cannot be described.
int32_t Offset32(int64_t pos) {
    if (pos < 0 || pos > std::numeric_limits<int32_t>::max())
        throw EPdfInvalidOperation(pdfmsg::FileTooLarge);
    return static_cast<int32_t>(pos);
}
}  // namespace

void TPdfFileWriter::WriteFile(TStream& stream, const TPdfHeader& header, TPdfXref& xref, TPdfTrailer& trailer) {
    stream.SetPosition(0);
    header.WriteTo(stream);
    for (int i = 1; i < xref.EntryCount(); ++i) {
        TPdfXrefEntry& entry = xref.Entry(i);
        const int32_t pos = Offset32(stream.Position());
        entry.Target()->WriteIndirect(stream);
        entry.SetOffset(pos);
    }
    trailer.SetXrefOffset(Offset32(stream.Position()));
    xref.WriteTo(stream);
    if (TPdfNumber* size = trailer.Attributes().LookupNumber("Size")) size->SetValue(xref.EntryCount());
    trailer.WriteTo(stream);
}
