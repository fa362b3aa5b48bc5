#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/core/HeaderVerdict.h"

class TByteReader;

// The headers a Windows bitmap file starts with: the 14-byte file header
// (absent from a packed DIB) and the fields of the info header the reader
// uses, with the colour masks that may follow a version 3 header.
struct TBMPHeader {
    bool fileHeader = false;   // "BM" and its file header; else the info header comes first
    uint32_t bitsOffset = 0;   // the file header's offset of the rows from the file's start
    uint32_t headerSize = 0;   // 12: core (OS/2 1.x); 16..64: OS/2 2.x; 40, 52, 56: v3 and its mask variants; 108: v4; 124: v5
    int64_t width = 0;
    int64_t height = 0;        // as stored: negative for rows stored top first
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // 0 rows as they are, 1 RLE8, 2 RLE4, 3 bit fields, 4 JPEG, 5 PNG, 6 bit fields with alpha
    uint32_t sizeImage = 0;
    uint32_t colorsUsed = 0;
    uint32_t masks[4] = {};    // red, green, blue, alpha: of the header, after it, or the depth's own
    bool masksPresent = true;  // false when masks that follow the info header lie past the bytes read

    uint64_t InfoStart() const { return fileHeader ? 14 : 0; }
    // Colour masks stored after the info header (a version 3 header with bit fields).
    uint64_t MaskBytesAfter() const;
    bool TopDown() const { return height < 0; }
};

// What a reader reads of a file to fill a TBMPHeader: headers and masks.
constexpr size_t kBMPHeaderBytes = 14 + 124 + 16;

// The headers from the bytes a file starts with (at most kBMPHeaderBytes
// are looked at); fields past the bytes given stay 0.
TBMPHeader ReadBMPHeader(const TByteReader& bytes);
// Whether a file of dataBytes bytes with these headers can be read on: a
// known info header that the file holds, one plane, sizes within bounds, a
// depth and compression that go together, its masks and colour table in the
// file, and uncompressed rows all there. Every refusal says "Image bitmap
// incorrecte".
THeaderVerdict CheckBMPHeader(const TBMPHeader& h, uint64_t dataBytes);
// Where the rows of a file whose header passed start: the file header's
// offset when it points past the info header and into the file, else just
// after the colour table.
uint64_t BMPRowsStart(const TBMPHeader& h, uint64_t dataBytes);
