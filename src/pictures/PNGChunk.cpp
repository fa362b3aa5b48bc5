#include "pictures/PNGChunk.h"

#include <zlib.h>

#include <cstring>

#include "pictures/PNGChunkIDAT.h"
#include "pictures/PNGChunkIEND.h"
#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGChunkPLTE.h"
#include "pictures/PNGChunkgAMA.h"
#include "pictures/PNGChunkpHYs.h"
#include "pictures/PNGChunktEXt.h"
#include "pictures/PNGChunktIME.h"
#include "pictures/PNGChunktRNS.h"
#include "pictures/PNGChunkzTXt.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "platform/core/ByteReader.h"
#include "platform/core/Stream.h"

namespace {
template <typename T>
std::unique_ptr<TChunk> Make(TPNGObject& owner) {
    return std::make_unique<T>(owner);
}

struct TChunkKind {
    const char* type;
    std::unique_ptr<TChunk> (*create)(TPNGObject&);
};

// The kinds with a meaning of their own; every other type is kept raw.
constexpr TChunkKind kChunkKinds[] = {
    {"IEND", Make<TChunkIEND>}, {"IHDR", Make<TChunkIHDR>}, {"IDAT", Make<TChunkIDAT>},
    {"PLTE", Make<TChunkPLTE>}, {"gAMA", Make<TChunkgAMA>}, {"tRNS", Make<TChunktRNS>},
    {"pHYs", Make<TChunkpHYs>}, {"tIME", Make<TChunktIME>}, {"tEXt", Make<TChunktEXt>},
    {"zTXt", Make<TChunkzTXt>},
};
}  // namespace

uint32_t PngCrc(uint32_t crc, const uint8_t* data, size_t size) {
    // zlib's CRC-32 is the PNG one (reflected, all ones in, complemented out)
    // and is much faster than a byte table on large image data.
    uLong c = crc;
    while (size > 0) {
        uInt n = size > 0x40000000u ? 0x40000000u : static_cast<uInt>(size);
        c = crc32(c, data, n);
        data += n;
        size -= n;
    }
    return static_cast<uint32_t>(c);
}

std::unique_ptr<TChunk> CreateChunk(TPNGObject& owner, std::string_view type) {
    for (const auto& k : kChunkKinds)
        if (type == k.type) return k.create(owner);
    return std::make_unique<TChunk>(owner, type);
}

TChunk::TChunk(TPNGObject& owner, std::string_view type) : owner_(&owner), type_(type) {}

void TChunk::CopyFrom(const TChunk& source) {
    type_ = source.type_;
    data_ = source.data_;
}

void TChunk::ReadDataAndCheck(TStream& stream, uint32_t length) {
    // The caller has checked that length and the CRC fit in the stream.
    owner_->Budget().CheckBytes(length);
    data_.resize(length);
    if (length) stream.ReadBuffer(data_.data(), length);
    uint8_t crcBytes[4];
    stream.ReadBuffer(crcBytes, 4);
    uint32_t crc = PngCrc(0, reinterpret_cast<const uint8_t*>(type_.data()), 4);
    crc = PngCrc(crc, data_.data(), data_.size());
    if (crc != TByteReader(crcBytes, TByteOrder::boBigEndian).U32(0)) throw EPngInvalidCRC();
}

bool TChunk::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    return true;
}
