/*
 * Punctuates a message by its last byte alone.
 */
#include "platform/core/ErrorMessage.h"

std::string WithFullStop(const std::string& message) {
    // Unsigned, so UTF-8 accent bytes sort above '.'; "!" stays bare.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
    return message;
}
