/*
 * Writes a PDF to a stream and records where each object begins, so that the cross-reference table
 * can point to it. WriteFile does it in one go; otherwise WriteHeader comes first, WriteAhead may
 * follow for single entries, and WriteRest ends the file. The written flag of an entry is what
 * tells WriteRest to leave an object alone that WriteAhead has already put out.
 */
#include "pdf/objects/PdfFileWriter.h"

#include <limits>

#include "pdf/objects/PdfHeader.h"
#include "pdf/objects/PdfInvalidOperation.h"
#include "pdf/objects/PdfMessages.h"
#include "pdf/objects/PdfNumber.h"
#include "pdf/objects/PdfTrailer.h"
#include "pdf/objects/PdfXref.h"
#include "pdf/objects/PdfXrefEntry.h"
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
    WriteHeader(stream, header);
    WriteRest(stream, header, xref, trailer);
}

void TPdfFileWriter::WriteHeader(TStream& stream, const TPdfHeader& header) {
    // Offsets are stream positions, so the file has to begin at position 0 for them to be right.
    stream.SetPosition(0);
    header.WriteTo(stream);
}

void TPdfFileWriter::WriteAhead(TStream& stream, TPdfXrefEntry& entry) {
    if (entry.Written() || !entry.Target()) return;
    // Taken before writing, since the table must hold the position of the object's first byte.
    const int32_t pos = Offset32(stream.Position());
    entry.Target()->WriteIndirect(stream);
    entry.SetOffset(pos);
    entry.SetWritten(true);
}

void TPdfFileWriter::WriteRest(TStream& stream, const TPdfHeader& header, TPdfXref& xref, TPdfTrailer& trailer) {
    bool ahead = false;
    // Starts at 1 because number 0 belongs to no object.
    for (int i = 1; i < xref.EntryCount(); ++i) {
        TPdfXrefEntry& entry = xref.Entry(i);
        if (entry.Written()) {
            ahead = true;
            continue;
        }
        const int32_t pos = Offset32(stream.Position());
        entry.Target()->WriteIndirect(stream);
        entry.SetOffset(pos);
    }
    // The table starts here, so its position is taken before it is written.
    trailer.SetXrefOffset(Offset32(stream.Position()));
    xref.WriteTo(stream);
    // Size counts entry 0 too: with objects 1 to 3 it is 4. It must be set before the trailer is
    // written.
    if (TPdfNumber* size = trailer.Attributes().LookupNumber("Size")) size->SetValue(xref.EntryCount());
    trailer.WriteTo(stream);
    if (ahead) {
        // The header was written first: its version may have been raised since.
        const int64_t end = stream.Position();
        stream.SetPosition(0);
        header.WriteTo(stream);
        // Puts the stream back at the end of the file, where the caller expects it.
        stream.SetPosition(end);
    }
}
