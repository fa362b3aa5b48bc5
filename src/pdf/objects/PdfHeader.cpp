/*
 * Writes the version line, ended by a space in the plain form and followed by the binary marker in
 * the archival form.
 */
#include "pdf/objects/PdfHeader.h"

#include <string>

#include "platform/core/Stream.h"

void TPdfHeader::WriteTo(TStream& stream) const {
    if (archival_)
        stream.WriteString("%PDF-1." + std::to_string(minor_) + "\r\n%\xE2\xE3\xCF\xD3\r\n");
    else
        stream.WriteString("%PDF-1." + std::to_string(minor_) + " \r\n");
}
