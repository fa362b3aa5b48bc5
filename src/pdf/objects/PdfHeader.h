#pragma once

class TStream;

// The version line of the file.
class TPdfHeader {
public:
    void WriteTo(TStream& stream) const;
    // The minor version written, 2 unless something needs more.
    int MinorVersion() const { return minor_; }
    // Raises the version to 1.minor when it is lower.
    void Require(int minor) {
        if (minor > minor_) minor_ = minor;
    }

private:
    int minor_ = 2;
};
