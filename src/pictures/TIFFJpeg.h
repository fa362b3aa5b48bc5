#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/core/DecodeBudget.h"

// JPEG-in-TIFF (compression 7, the TIFF 6.0 technical note's scheme): the
// tables once in the JPEGTables tag, then one abbreviated JPEG stream per
// strip or tile, decoded through libjpeg. One object serves every block of a
// picture, so the tables are read once.
class TTIFFJpeg {
public:
    // How the blocks' samples are coded: the photometric interpretation
    // says so, not the streams (which carry no JFIF or Adobe marker).
    enum class TColour { Grey, RGB, YCbCr };

    // tables: the JPEGTables tag's bytes (may be empty: each stream then
    // carries its own tables).
    TTIFFJpeg(std::span<const uint8_t> tables, TColour colour, const TDecodeBudget& budget);
    ~TTIFFJpeg();
    TTIFFJpeg(const TTIFFJpeg&) = delete;
    TTIFFJpeg& operator=(const TTIFFJpeg&) = delete;

    // Samples per pixel of the rows handed out: 1 for grey, else 3 (R, G, B).
    int OutputSamples() const;

    // Decodes one block's stream, which must be `width` pixels wide and at
    // most `storedRows` high. Hands each of its first `keepRows` rows to
    // `row` (row number from 0, the samples). A stream cut short gives its
    // rows that arrived and libjpeg's grey for the rest; a damaged stream,
    // or one of another size or colour layout, raises the error.
    void Decode(std::span<const uint8_t> data, uint32_t width, uint32_t storedRows, uint32_t keepRows,
                const std::function<void(uint32_t, const uint8_t*)>& row);

    // The most bytes of 8-bit samples packedSize bytes of JPEG data can
    // be taken to decode to. Huffman-coded, every 8 x 8 block of a
    // component takes at least a bit for its DC difference and one for its
    // end of block (256 samples a byte; 683 with chroma at a sixteenth);
    // twice that leaves room for arithmetic coding's flattest pictures.
    static uint64_t MaxUnpacked(uint64_t packedSize);

private:
    struct TState;
    std::unique_ptr<TState> state_;
    TColour colour_;
    TDecodeBudget budget_;
};
