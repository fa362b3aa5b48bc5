#pragma once
#include "platform/core/Exception.h"

// A picture that an image maker cannot turn into an image XObject.
class EPdfInvalidImageFormat : public Exception {
public:
    using Exception::Exception;
};
