#pragma once

class TStream;

// The version line of the file.
class TPdfHeader {
public:
    void WriteTo(TStream& stream) const;
};
