#pragma once

class TStream;
class TPdfHeader;
class TPdfXref;
class TPdfTrailer;
class TPdfXrefEntry;

// Lays out a whole file: header, every object in number order, the
// cross-reference table with the offsets just written, the trailer.
class TPdfFileWriter {
public:
    static void WriteFile(TStream& stream, const TPdfHeader& header, TPdfXref& xref, TPdfTrailer& trailer);

    // A file written as it is made: the header first, then objects ahead
    // of the others as they are complete, then the rest in number order,
    // the table and the trailer. The header is written again at the end,
    // in place, when its version was raised meanwhile (it keeps its length).
    static void WriteHeader(TStream& stream, const TPdfHeader& header);
    static void WriteAhead(TStream& stream, TPdfXrefEntry& entry);
    static void WriteRest(TStream& stream, const TPdfHeader& header, TPdfXref& xref, TPdfTrailer& trailer);
};
