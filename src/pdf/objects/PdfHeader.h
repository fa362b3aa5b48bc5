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

    // The archival form: "%PDF-1.n" alone on its line, then a comment of
    // bytes above 127 that tells file tools the file is binary.
    bool Archival() const { return archival_; }
    void SetArchival(bool v) { archival_ = v; }

private:
    int minor_ = 2;
    bool archival_ = false;
};
