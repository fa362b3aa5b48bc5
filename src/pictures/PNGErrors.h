#pragma once
#include <string>

#include "platform/core/Exception.h"

// The PNG reader's errors. They derive from Exception itself, not from
// EInvalidGraphic: a damaged PNG is reported to the user, not silently hidden.
// Each is one line: the command line prints it after the file's name.
namespace pngmsg {
inline constexpr const char* InvalidFileHeader =
    "The file being readed is not a valid \"Portable Network Graphics\" image because it contains an invalid "
    "header. This file may be corruped, try obtaining it again.";
inline constexpr const char* UnexpectedEnd =
    "This \"Portable Network Graphics\" image is invalid because the decoder found an unexpected end of the file.";
inline constexpr const char* IHDRNotFirst =
    "This \"Portable Network Graphics\" image is not supported or it might be invalid. (IHDR chunk is not the "
    "first)";
inline constexpr const char* UnknownCriticalChunk =
    "This \"Portable Network Graphics\" image contains an unknown critical part which could not be decoded.";
inline constexpr const char* InvalidCRC =
    "This \"Portable Network Graphics\" image is not valid because it contains invalid pieces of data (crc error)";
inline constexpr const char* InvalidIHDR =
    "The \"Portable Network Graphics\" image could not be loaded because one of its main piece of data (ihdr) might "
    "be corrupted";
inline constexpr const char* SizeExceeds =
    "This \"Portable Network Graphics\" image is not supported because either it's width or height exceeds the "
    "maximum size, which is 65535 pixels length.";
inline constexpr const char* UnknownCompression =
    "This \"Portable Network Graphics\" image is encoded with an unknown compression scheme which could not be "
    "decoded.";
inline constexpr const char* UnknownInterlace =
    "This \"Portable Network Graphics\" image uses an unknown interlace scheme which could not be decoded.";
inline constexpr const char* InvalidPalette = "The \"Portable Network Graphics\" image contains an invalid palette.";
inline constexpr const char* MissingMultipleIDAT =
    "This \"Portable Network Graphics\" image is invalid because it has missing image parts.";
inline constexpr const char* ZLIBError =
    "Could not decompress the image because it contains invalid compressed data. Description: ";
inline constexpr const char* NoImageData = "This \"Portable Network Graphics\" image contains no data.";
inline constexpr const char* OutMemory =
    "Some operation could not be performed because the system is out of resources. Close some windows and try "
    "again.";
inline constexpr const char* NoSuchPaletteEntry = "There is no such palette entry.";
inline constexpr const char* IncompatibleChunks = "The chunks must be compatible to be assigned.";
inline constexpr const char* HeaderNotPresent =
    "This operation is not valid because the current image contains no valid header.";
inline constexpr const char* InvalidNewSize = "The new size provided for image resizing is invalid.";
}  // namespace pngmsg

#define IMAFOLIO_PNG_ERROR(Name, Text)                \
    class Name : public Exception {                   \
    public:                                           \
        Name() : Exception(Text) {}                   \
        explicit Name(std::string m) : Exception(std::move(m)) {} \
    };

IMAFOLIO_PNG_ERROR(EPngError, "")
IMAFOLIO_PNG_ERROR(EPNGInvalidFileHeader, pngmsg::InvalidFileHeader)
IMAFOLIO_PNG_ERROR(EPngUnexpectedEnd, pngmsg::UnexpectedEnd)
IMAFOLIO_PNG_ERROR(EPNGIHDRNotFirst, pngmsg::IHDRNotFirst)
IMAFOLIO_PNG_ERROR(EPNGUnknownCriticalChunk, pngmsg::UnknownCriticalChunk)
IMAFOLIO_PNG_ERROR(EPngInvalidCRC, pngmsg::InvalidCRC)
IMAFOLIO_PNG_ERROR(EPngInvalidIHDR, pngmsg::InvalidIHDR)
IMAFOLIO_PNG_ERROR(EPNGSizeExceeds, pngmsg::SizeExceeds)
IMAFOLIO_PNG_ERROR(EPNGUnknownCompression, pngmsg::UnknownCompression)
IMAFOLIO_PNG_ERROR(EPNGUnknownInterlace, pngmsg::UnknownInterlace)
IMAFOLIO_PNG_ERROR(EPNGInvalidPalette, pngmsg::InvalidPalette)
IMAFOLIO_PNG_ERROR(EPNGMissingMultipleIDAT, pngmsg::MissingMultipleIDAT)
IMAFOLIO_PNG_ERROR(EPNGZLIBError, pngmsg::ZLIBError)
IMAFOLIO_PNG_ERROR(EPNGNoImageData, pngmsg::NoImageData)
IMAFOLIO_PNG_ERROR(EPNGOutMemory, pngmsg::OutMemory)
IMAFOLIO_PNG_ERROR(EPNGHeaderNotPresent, pngmsg::HeaderNotPresent)
IMAFOLIO_PNG_ERROR(EPNGInvalidNewSize, pngmsg::InvalidNewSize)

#undef IMAFOLIO_PNG_ERROR
