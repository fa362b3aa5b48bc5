#pragma once
#include "pdf/objects/PdfStream.h"

// An external object stream.
class TPdfXObject : public TPdfStream {
public:
    using TPdfStream::TPdfStream;
};
