#pragma once
#include "platform/core/Exception.h"

// An operation of the PDF engine that the current state does not allow.
class EPdfInvalidOperation : public Exception {
public:
    using Exception::Exception;
};
