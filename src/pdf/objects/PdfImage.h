#pragma once
#include "pdf/objects/PdfXObject.h"

// The stream kind the image makers create.
class TPdfImage : public TPdfXObject {
public:
    using TPdfXObject::TPdfXObject;
};
