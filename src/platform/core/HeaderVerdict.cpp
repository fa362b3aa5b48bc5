/*
 * Makes the verdict for data cut short, and turns a refusal into the exception for its kind.
 */
#include "platform/core/HeaderVerdict.h"

#include "platform/core/Exception.h"
#include "platform/core/Messages.h"

THeaderVerdict THeaderVerdict::Truncated() { return {vkTruncated, msg::ReadError}; }

void THeaderVerdict::ThrowIfRefused() const {
    if (kind_ == vkInvalid) throw Exception(message_);
    if (kind_ == vkTruncated) throw EReadError();
}
