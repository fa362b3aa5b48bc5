#pragma once
#include <cstdint>

class TByteReader;

// A GIF file's 6-byte header and 7-byte logical screen descriptor, as both
// GIF readers read them; each checks them its own way.
struct TGIFHeader {
    char signature[6] = {};  // "GIF87a" or "GIF89a"
    int screenWidth = 0, screenHeight = 0;
    bool globalTable = false;
    int globalSizeCode = 0;  // the table holds 2 << code entries

    int64_t GlobalTableBytes() const { return globalTable ? int64_t{3} * (2 << globalSizeCode) : 0; }
};

// An image descriptor, after its separator ",".
struct TGIFImageHeader {
    int left = 0, top = 0;
    int width = 0, height = 0;
    bool interlaced = false;
    bool localTable = false;
    int localSizeCode = 0;

    int64_t LocalTableBytes() const { return localTable ? int64_t{3} * (2 << localSizeCode) : 0; }
};

constexpr int64_t kGIFSignatureSize = 6;
constexpr int64_t kGIFHeaderSize = kGIFSignatureSize + 7;
constexpr int64_t kGIFImageHeaderSize = 9;

// From the first kGIFHeaderSize bytes of the file.
TGIFHeader ReadGIFHeader(const TByteReader& header);
// From the kGIFImageHeaderSize bytes after the separator.
TGIFImageHeader ReadGIFImageHeader(const TByteReader& descriptor);
