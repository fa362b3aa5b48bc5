#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/core/ByteReader.h"

// The structure of a Windows metafile (placeable or plain WMF, or EMF): its
// header and the chain of its records, every record checked to lie inside
// the file. Playing the records is the player's job; this part has no
// graphics dependency so that it can be fuzzed on its own.

enum class TMetafileKind { mkPlaceableWmf, mkWmf, mkEmf };

struct TMetaRecord {
    uint32_t Type = 0;   // WMF function number or EMF record type
    size_t Offset = 0;   // of the record's first byte in the file
    size_t Size = 0;     // bytes, header included
};

struct TMetafileHeader {
    TMetafileKind Kind = TMetafileKind::mkEmf;
    // WMF: the picture's bounds in logical units (placeable header, or the
    // window the records set) and its units per inch; the object table size.
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Inch = 0;
    uint32_t NumObjects = 0;
    // EMF: bounds in device units, frame in hundredths of a millimetre, the
    // reference device in pixels and millimetres (micrometre precision when
    // the header has it).
    int32_t BoundsL = 0, BoundsT = 0, BoundsR = 0, BoundsB = 0;
    int32_t FrameL = 0, FrameT = 0, FrameR = 0, FrameB = 0;
    int32_t DevCx = 0, DevCy = 0;
    double MmCx = 0, MmCy = 0;
    // Size in pixels at 96 per inch.
    int Width = 0;
    int Height = 0;
};

struct TParsedMetafile {
    TMetafileHeader Header;
    std::vector<TMetaRecord> Records;  // without the header record and the end record
};

// Throws EInvalidGraphic("MetaFichier incorrect") when the bytes are not a
// metafile or a record runs outside them.
TParsedMetafile ParseMetafile(std::span<const uint8_t> bytes);
// Whether the first bytes of a file look like a metafile: a placeable key, an
// EMF header, or a plain WMF header (type 1 or 2, nine words long).
bool LooksLikeMetafile(std::span<const uint8_t> firstBytes);
