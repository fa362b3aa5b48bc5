/*
 * Unpacks the fixed-size GIF headers from bytes the caller has already read, at fixed offsets and
 * without judging the values.
 */
#include "platform/kinds/GIFHeader.h"

#include "platform/core/ByteReader.h"

namespace {
constexpr uint8_t kTablePresent = 0x80;
constexpr uint8_t kInterlaced = 0x40;
constexpr uint8_t kSizeCodeBits = 7;
}  // namespace

TGIFHeader ReadGIFHeader(const TByteReader& r) {
    TGIFHeader h;
    for (size_t i = 0; i < kGIFSignatureSize; ++i) h.signature[i] = static_cast<char>(r.U8(i));
    h.screenWidth = r.U16(6);
    h.screenHeight = r.U16(8);
    const uint8_t flags = r.U8(10);
    h.globalTable = (flags & kTablePresent) != 0;
    // The low three bits size the table: flags 0xF7 give code 7, so 2 << 7 = 256 entries.
    h.globalSizeCode = flags & kSizeCodeBits;
    return h;
}

TGIFImageHeader ReadGIFImageHeader(const TByteReader& r) {
    TGIFImageHeader h;
    h.left = r.U16(0);
    h.top = r.U16(2);
    h.width = r.U16(4);
    h.height = r.U16(6);
    // For example, 0xC1 means a local table, interlaced rows and code 1, so 4 entries.
    const uint8_t flags = r.U8(8);
    h.interlaced = (flags & kInterlaced) != 0;
    h.localTable = (flags & kTablePresent) != 0;
    h.localSizeCode = flags & kSizeCodeBits;
    return h;
}
