#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPNGObject;
class TStream;

// One chunk of a PNG picture: its type and data bytes. The kinds derived from
// it interpret their data; a type no kind knows stays a plain TChunk.
class TChunk {
public:
    TChunk(TPNGObject& owner, std::string_view type);
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;
    virtual ~TChunk() = default;

    // The type a kind stands for ("IHDR"); empty for the generic kind.
    virtual const char* KindName() const { return ""; }
    bool IsGeneric() const { return *KindName() == '\0'; }

    // Takes over another chunk's content (the type and the data bytes here).
    virtual void CopyFrom(const TChunk& source);
    // Reads length data bytes and the CRC that follows them, checks the CRC,
    // then interprets the data. The stream is at the first data byte.
    virtual bool ReadChunk(TStream& stream, uint32_t length);

    const std::string& Type() const { return type_; }
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }
    TPNGObject& Owner() const { return *owner_; }

protected:
    // The common step: data and CRC (EPngInvalidCRC on a mismatch).
    void ReadDataAndCheck(TStream& stream, uint32_t length);

    TPNGObject* owner_;
    std::string type_;
    std::vector<uint8_t> data_;
};

// The chunk of the kind that serves type (exact, case-sensitive comparison),
// or a generic TChunk.
std::unique_ptr<TChunk> CreateChunk(TPNGObject& owner, std::string_view type);

// CRC-32 of the PNG standard, continued from crc (0 to start).
uint32_t PngCrc(uint32_t crc, const uint8_t* data, size_t size);
