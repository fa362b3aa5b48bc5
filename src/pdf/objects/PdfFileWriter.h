#pragma once

class TStream;
class TPdfHeader;
class TPdfXref;
class TPdfTrailer;

// Lays out a whole file: header, every object in number order, the
// cross-reference table with the offsets just written, the trailer.
class TPdfFileWriter {
public:
    static void WriteFile(TStream& stream, const TPdfHeader& header, TPdfXref& xref, TPdfTrailer& trailer);
};
