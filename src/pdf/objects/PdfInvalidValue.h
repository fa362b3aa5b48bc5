#pragma once
#include "platform/core/Exception.h"

// A bad argument value given to the PDF engine.
class EPdfInvalidValue : public Exception {
public:
    using Exception::Exception;
};
