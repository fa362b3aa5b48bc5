/*
 * Checks the bitmap header rules mostly on header structs filled in by hand, with no pixel data
 * behind them. Each case starts from one good 24-bit header, changes it and passes it on with a
 * claimed data length, so a verdict can be traced to that change. The start of the rows is
 * computed from the same kind of struct. The last test ties this to real bytes: it saves a bitmap,
 * reads the header back and puts it through the same check, once whole and once cut short.
 */
#include "platform/graphics/BMPHeader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/ByteReader.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"

namespace {

// A 4 x 3 24-bit bitmap with a version 3 header: 54 bytes of headers and
// three rows of 12 bytes.
TBMPHeader Rgb24() {
    // The fields not set here, such as compression, colorsUsed and masksPresent, keep the struct's
    // defaults, and the cases build on those.
    TBMPHeader h;
    h.fileHeader = true;
    // 14 bytes of file header and 40 of bitmap header.
    h.bitsOffset = 54;
    h.headerSize = 40;
    h.width = 4;
    h.height = 3;
    h.planes = 1;
    h.bitCount = 24;
    return h;
}
// Four pixels of 3 bytes make 12, already a multiple of four, so the 36 bytes of rows hold no
// padding.
constexpr uint64_t kRgb24Bytes = 54 + 36;

TEST(BMPHeader, CheckGivesEachRefusalItsMessage) {
    const std::string fine;
    const std::string invalid = msg::bitmap::Invalid;
    // dataBytes is only the length the check is told, so a short or long file needs no buffer. An
    // empty message stands for a header that is accepted.
    struct Case {
        const char* name;
        std::function<void(TBMPHeader&)> change;
        uint64_t dataBytes;
        std::string message;
    };
    // The lengths are chosen so that the changed field decides. A 32-bit row takes 16 bytes, so
    // the bit field case needs 14 + 40 + 12 of masks + 48. A full 8-bit table would end at 54 +
    // 1024 = 1078, yet rows at 142 leave room for 22 colours and are still accepted. A counted
    // table is held to its count: 54 + 4000 bytes do not fit in 90. The RLE refusals get 2000
    // bytes, more than the table and plain rows would take, so the length is not what refuses
    // them.
    const Case cases[] = {
        {"24-bit", [](TBMPHeader&) {}, kRgb24Bytes, fine},
        {"top-down", [](TBMPHeader& h) { h.height = -3; }, kRgb24Bytes, fine},
        {"packed DIB", [](TBMPHeader& h) { h.fileHeader = false, h.bitsOffset = 0; }, 40 + 36, fine},
        {"core header", [](TBMPHeader& h) { h.headerSize = 12, h.bitsOffset = 26; }, 26 + 36, fine},
        {"OS/2 2.x header", [](TBMPHeader& h) { h.headerSize = 64, h.bitsOffset = 78; }, 78 + 36, fine},
        {"bit fields after the header",
         [](TBMPHeader& h) { h.bitCount = 32, h.compression = 3, h.bitsOffset = 66; }, 66 + 48, fine},
        // Without a count the colour table may be cut: the rows still are
        // where the file header says.
        {"8-bit table cut",
         [](TBMPHeader& h) { h.bitCount = 8, h.bitsOffset = 142; }, 142 + 12, fine},
        {"offset outside the file: rows after the table",
         [](TBMPHeader& h) { h.bitsOffset = 5000; }, kRgb24Bytes, fine},
        {"shorter than any header", [](TBMPHeader&) {}, 25, invalid},
        {"header size not a multiple of 4", [](TBMPHeader& h) { h.headerSize = 41; }, kRgb24Bytes, invalid},
        {"header size unknown", [](TBMPHeader& h) { h.headerSize = 200; }, 400, invalid},
        {"header past the file", [](TBMPHeader& h) { h.headerSize = 124; }, 14 + 100, invalid},
        {"two planes", [](TBMPHeader& h) { h.planes = 2; }, kRgb24Bytes, invalid},
        {"no width", [](TBMPHeader& h) { h.width = 0; }, kRgb24Bytes, invalid},
        {"negative width", [](TBMPHeader& h) { h.width = -4; }, kRgb24Bytes, invalid},
        {"no height", [](TBMPHeader& h) { h.height = 0; }, kRgb24Bytes, invalid},
        {"width past any picture", [](TBMPHeader& h) { h.width = TDecodeBudget::kMaxSide + 1; }, kRgb24Bytes, invalid},
        {"height past any picture", [](TBMPHeader& h) { h.height = -(TDecodeBudget::kMaxSide + 1); }, kRgb24Bytes,
         invalid},
        {"7 bits", [](TBMPHeader& h) { h.bitCount = 7; }, kRgb24Bytes, invalid},
        {"compression unknown", [](TBMPHeader& h) { h.compression = 7; }, kRgb24Bytes, invalid},
        {"RLE8 at 24 bits", [](TBMPHeader& h) { h.compression = 1; }, kRgb24Bytes, invalid},
        {"RLE4 at 8 bits", [](TBMPHeader& h) { h.bitCount = 8, h.compression = 2; }, 2000, invalid},
        {"RLE top-down", [](TBMPHeader& h) { h.bitCount = 8, h.compression = 1, h.height = -3; }, 2000, invalid},
        {"bit fields at 24 bits", [](TBMPHeader& h) { h.compression = 3; }, 200, invalid},
        {"OS/2 2.x Huffman", [](TBMPHeader& h) { h.headerSize = 64, h.bitCount = 1, h.compression = 3; }, 400,
         invalid},
        {"PNG rows", [](TBMPHeader& h) { h.compression = 5; }, kRgb24Bytes, invalid},
        {"masks past the file",
         [](TBMPHeader& h) { h.bitCount = 32, h.compression = 3, h.masksPresent = false; }, 200, invalid},
        {"counted colours past the file", [](TBMPHeader& h) { h.colorsUsed = 1000; }, kRgb24Bytes, invalid},
        {"rows cut", [](TBMPHeader&) {}, kRgb24Bytes - 1, invalid},
        {"rows past the file", [](TBMPHeader& h) { h.height = 100000; }, kRgb24Bytes, invalid},
    };
    for (const Case& c : cases) {
        // A fresh header for each case, since the change edits it in place.
        TBMPHeader h = Rgb24();
        c.change(h);
        const THeaderVerdict v = CheckBMPHeader(h, c.dataBytes);
        EXPECT_EQ(c.message, v.Message()) << c.name;
        // Refused() and the message have to agree: a refusal without a text fails here, and so
        // does a text on an accepted header.
        EXPECT_EQ(!c.message.empty(), v.Refused()) << c.name;
        if (v.Refused()) EXPECT_EQ(THeaderVerdict::vkInvalid, v.Kind()) << c.name;
    }
}

TEST(BMPHeader, RowsStartWhereTheFileSaysOrAfterTheTable) {
    TBMPHeader h = Rgb24();
    EXPECT_EQ(54u, BMPRowsStart(h, kRgb24Bytes));
    h.bitsOffset = 60;
    // Six more bytes of data make room for the gap, so the rows from 60 to 96 still fit.
    EXPECT_EQ(60u, BMPRowsStart(h, kRgb24Bytes + 6));
    // An offset inside the headers is not followed.
    h.bitsOffset = 20;
    // 20 lies before the end of the headers at 54, so the start falls back to 54.
    EXPECT_EQ(54u, BMPRowsStart(h, kRgb24Bytes));
    // Masks after the header, then a table of two colours counted.
    h.bitsOffset = 0, h.bitCount = 32, h.compression = 3, h.colorsUsed = 2;
    // With no offset given, the start is added up: 54 of headers, three masks of 4 bytes and two
    // colours of 4 bytes make 74.
    EXPECT_EQ(54u + 12 + 8, BMPRowsStart(h, 1000));
}

// The fields read from the bytes the writer gives, with the masks that
// follow the header of a 16-bit 5-6-5 picture.
TEST(BMPHeader, ReadTakesTheFieldsFromTheBytes) {
    TBitmap b(5, 2, pf24bit);
    // An uncompressed 16-bit bitmap means 5-5-5, so 5-6-5 can only be stored with bit fields,
    // which is the compression 3 expected below.
    b.SetPixelFormat(pf16bit);
    TMemoryStream m;
    b.SaveToStream(m);
    const TBMPHeader h = ReadBMPHeader(TByteReader(m.Data()));
    EXPECT_TRUE(h.fileHeader);
    EXPECT_EQ(40u, h.headerSize);
    EXPECT_EQ(5, h.width);
    EXPECT_EQ(2, h.height);
    EXPECT_EQ(1, h.planes);
    EXPECT_EQ(16, h.bitCount);
    EXPECT_EQ(3u, h.compression);
    // Red, green and blue in that order: bits 15 to 11, 10 to 5 and 4 to 0.
    EXPECT_EQ(0xF800u, h.masks[0]);
    EXPECT_EQ(0x07E0u, h.masks[1]);
    EXPECT_EQ(0x001Fu, h.masks[2]);
    EXPECT_TRUE(h.masksPresent);
    EXPECT_EQ(54u + 12, h.bitsOffset);
    EXPECT_FALSE(CheckBMPHeader(h, m.Data().size()).Refused());
    // Cut inside its masks: they are missing, and so refused.
    const TBMPHeader cut = ReadBMPHeader(TByteReader(std::span<const uint8_t>(m.Data().data(), 60)));
    // The masks take bytes 54 to 65, so a cut at 60 keeps the first one and half of the second.
    EXPECT_FALSE(cut.masksPresent);
    EXPECT_TRUE(CheckBMPHeader(cut, 60).Refused());
}

}  // namespace
