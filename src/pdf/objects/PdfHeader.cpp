#include "pdf/objects/PdfHeader.h"

#include <string>

#include "platform/core/Stream.h"

void TPdfHeader::WriteTo(TStream& stream) const {
    stream.WriteString("%PDF-1." + std::to_string(minor_) + " \r\n");
}
