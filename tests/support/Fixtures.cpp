/*
 * Makes one-colour BMP and TIFF files and animated GIFs, and writes each to the given path. The
 * BMP goes through the bitmap's own stream writer, while the TIFF and GIF are assembled field by
 * field in a byte vector, low byte first. Each GIF frame is filled with the palette index equal to
 * its own number.
 */
#include "support/Fixtures.h"

#include <algorithm>
#include <cstdint>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "support/TestSupport.h"

namespace testing_support {
namespace {

void Put16(std::vector<uint8_t>& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// GIF codes go out least significant bit first, in sub-blocks of at most 255 bytes.
class TGifCodeWriter {
public:
    // At most 7 bits wait between calls, and a new code lands above them. At width 3, codes 4, 1,
    // 1 give 4 + 8 + 64 = 0x4C as the first byte, with one bit left over.
    void Put(unsigned code, int width) {
        bits_ |= uint64_t{code} << count_;
        count_ += width;
        while (count_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void Finish(std::vector<uint8_t>& out) {
        if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_));
        // A length byte precedes each sub-block, so 600 bytes go out as 255, 255 and 90. The zero
        // byte after the loop ends the image data.
        for (size_t at = 0; at < bytes_.size(); at += 255) {
            const size_t n = std::min<size_t>(255, bytes_.size() - at);
            out.push_back(static_cast<uint8_t>(n));
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        out.push_back(0);
    }

private:
    std::vector<uint8_t> bytes_;
    uint64_t bits_ = 0;
    int count_ = 0;
};

}  // namespace

void WriteSolidBmp(const std::string& path, int width, int height, TColor colour) {
    TBitmap b(width, height, pf24bit);
    b.Canvas().FillRect({0, 0, width, height}, colour);
    TMemoryStream m;
    b.SaveToStream(m);
    m.SaveToFile(path);
}

void WriteSolidTiff(const std::string& path, int width, int height, TColor colour) {
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    const uint32_t pixelBytes = w * h * 3;
    std::vector<uint8_t> f = {'I', 'I', 42, 0};
    Put32(f, 8);
    // Eight entries: width, height, bits per sample, compression, photometric,
    // strip offset, samples per pixel, strip byte count; then the three
    // bits-per-sample values and the pixels.
    const uint32_t bitsAt = 8 + 2 + 8 * 12 + 4;
    // With eight 12-byte entries bitsAt is 110, so the pixels begin at 116. Adding an entry moves
    // both.
    const uint32_t pixelsAt = bitsAt + 6;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // TIFF wants the tags in ascending order. Three 16-bit values don't fit an entry's 4-byte
    // value field, so tag 258 holds their offset instead.
    const Entry entries[] = {{256, 4, 1, w}, {257, 4, 1, h},         {258, 3, 3, bitsAt}, {259, 3, 1, 1},
                             {262, 3, 1, 2}, {273, 4, 1, pixelsAt}, {277, 3, 1, 3},      {279, 4, 1, pixelBytes}};
    Put16(f, 8);
    for (const Entry& e : entries) {
        Put16(f, e.tag);
        Put16(f, e.type);
        Put32(f, e.count);
        Put32(f, e.value);
    }
    Put32(f, 0);
    for (int i = 0; i < 3; ++i) Put16(f, 8);
    for (uint32_t i = 0; i < w * h; ++i) {
        f.push_back(RedOf(colour));
        f.push_back(GreenOf(colour));
        f.push_back(BlueOf(colour));
    }
    WriteFileBytes(path, f);
}

void WriteAnimatedGif(const std::string& path, int width, int height, const std::vector<TColor>& frames, int delayCs) {
    // Code size 2 is the least GIF permits. Five frames raise it to 3, giving 8 colours, clear
    // code 8 and end code 9. A palette holds at most 256 colours, which also limits the frames.
    int minCode = 2;
    while ((size_t{1} << minCode) < frames.size()) ++minCode;
    const unsigned clear = 1u << minCode;
    std::vector<uint8_t> f = {'G', 'I', 'F', '8', '9', 'a'};
    Put16(f, static_cast<unsigned>(width));
    Put16(f, static_cast<unsigned>(height));
    f.push_back(static_cast<uint8_t>(0x80 | (minCode - 1)));  // global colour table of 2^minCode entries
    f.push_back(0);
    f.push_back(0);
    // The header promises 2^minCode entries, so unused slots are filled with black; with fewer, a
    // decoder would read the following blocks as colours.
    for (unsigned i = 0; i < clear; ++i) {
        const TColor c = i < frames.size() ? frames[i] : clBlack;
        f.insert(f.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
    }
    // Loop for ever.
    f.insert(f.end(), {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
    for (size_t i = 0; i < frames.size(); ++i) {
        f.insert(f.end(), {0x21, 0xF9, 4, 0x04});
        Put16(f, static_cast<unsigned>(delayCs));
        f.insert(f.end(), {0, 0});
        f.push_back(0x2C);
        Put16(f, 0);
        Put16(f, 0);
        Put16(f, static_cast<unsigned>(width));
        Put16(f, static_cast<unsigned>(height));
        f.push_back(0);
        f.push_back(static_cast<uint8_t>(minCode));
        // Two literal codes after each clear code: the code table never grows
        // to the next width, so no encoder state is needed.
        TGifCodeWriter codes;
        const int codeWidth = minCode + 1;
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
        for (size_t p = 0; p < pixels; ++p) {
            // Three pixels of frame 1 at code size 2 become 4, 1, 1, 4, 1, 5, each 3 bits wide.
            if (p % 2 == 0) codes.Put(clear, codeWidth);
            codes.Put(static_cast<unsigned>(i), codeWidth);
        }
        codes.Put(clear + 1, codeWidth);
        codes.Finish(f);
    }
    f.push_back(0x3B);
    WriteFileBytes(path, f);
}

}  // namespace testing_support
