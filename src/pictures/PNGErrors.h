/*
 * Defines an exception class for each way in which reading or handling a PNG can fail, so that a
 * caller can tell them apart by type. A single macro, removed again at the end, writes each class
 * with a default text and a second constructor that takes another.
 */
#pragma once
#include <string>

#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"

// The PNG reader's errors (their texts are msg::png's). They derive from
// Exception itself, not from EInvalidGraphic: a damaged PNG is reported to the
// user, not silently hidden.
#define IMAFOLIO_PNG_ERROR(Name, Text)                \
    class Name : public Exception {                   \
    public:                                           \
        Name() : Exception(Text) {}                   \
        explicit Name(std::string m) : Exception(std::move(m)) {} \
    };

// A sibling of the classes below, not their base, so a handler for it does not catch them. It is
// thrown with a text given on the spot, as for chunks of different kinds.
IMAFOLIO_PNG_ERROR(EPngError, "")
IMAFOLIO_PNG_ERROR(EPNGInvalidFileHeader, msg::png::InvalidFileHeader)
IMAFOLIO_PNG_ERROR(EPngUnexpectedEnd, msg::png::UnexpectedEnd)
IMAFOLIO_PNG_ERROR(EPNGIHDRNotFirst, msg::png::IHDRNotFirst)
IMAFOLIO_PNG_ERROR(EPNGUnknownCriticalChunk, msg::png::UnknownCriticalChunk)
IMAFOLIO_PNG_ERROR(EPngInvalidCRC, msg::png::InvalidCRC)
IMAFOLIO_PNG_ERROR(EPngInvalidIHDR, msg::png::InvalidIHDR)
IMAFOLIO_PNG_ERROR(EPNGSizeExceeds, msg::png::SizeExceeds)
IMAFOLIO_PNG_ERROR(EPNGUnknownCompression, msg::png::UnknownCompression)
IMAFOLIO_PNG_ERROR(EPNGUnknownInterlace, msg::png::UnknownInterlace)
IMAFOLIO_PNG_ERROR(EPNGInvalidPalette, msg::png::InvalidPalette)
IMAFOLIO_PNG_ERROR(EPNGMissingMultipleIDAT, msg::png::MissingMultipleIDAT)
IMAFOLIO_PNG_ERROR(EPNGZLIBError, msg::png::ZLIBError)
IMAFOLIO_PNG_ERROR(EPNGNoImageData, msg::png::NoImageData)
IMAFOLIO_PNG_ERROR(EPNGOutMemory, msg::png::OutMemory)
IMAFOLIO_PNG_ERROR(EPNGHeaderNotPresent, msg::png::HeaderNotPresent)
IMAFOLIO_PNG_ERROR(EPNGInvalidNewSize, msg::png::InvalidNewSize)

#undef IMAFOLIO_PNG_ERROR
