#include "pdf/objects/PdfHeader.h"

#include "platform/core/Stream.h"

void TPdfHeader::WriteTo(TStream& stream) const { stream.WriteString("%PDF-1.2 \r\n"); }
