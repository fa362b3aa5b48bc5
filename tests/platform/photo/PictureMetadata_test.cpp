// The orientation and colour profile found in file headers, and the turning
// of a picture to its upright form.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/photo/PictureMetadata.h"
#include "platform/core/Stream.h"
#include "platform/photo/UprightGraphic.h"
#include "support/TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// With v = 0x0112, big-endian order appends 01 12 and little-endian order 12 01.
void Put16(Bytes& b, unsigned v, bool be) {
    if (be) b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void Put32(Bytes& b, uint32_t v, bool be) {
    if (be) b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    else b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// A TIFF-style block: header, then one directory with the given SHORT/
// UNDEFINED entries (values of more than four bytes follow the directory).
struct Entry {
    // Type 3 is SHORT and 7 is UNDEFINED; the type decides how TiffBlock counts the value.
    uint16_t tag, type;
    Bytes value;  // SHORT: two bytes in the block's order
};
// The eight header bytes are the byte order mark, the number 42 and the offset of the directory,
// which follows at once. Entries are written in the order given.
Bytes TiffBlock(bool be, const std::vector<Entry>& entries) {
    Bytes b;
    b.insert(b.end(), be ? std::initializer_list<uint8_t>{'M', 'M', 0, 42} : std::initializer_list<uint8_t>{'I', 'I', 42, 0});
    Put32(b, 8, be);
    Put16(b, static_cast<unsigned>(entries.size()), be);
    // Offset of the first byte after the directory: header, entry count, 12 bytes an entry, and
    // the link to a next directory. One entry gives 8 + 2 + 12 + 4 = 26, two give 38.
    uint32_t extra = 8 + 2 + static_cast<uint32_t>(entries.size()) * 12 + 4;
    Bytes tail;
    for (const Entry& e : entries) {
        Put16(b, e.tag, be);
        Put16(b, e.type, be);
        // The count is in elements, not bytes: a two-byte SHORT counts 1, while 700 UNDEFINED
        // bytes count 700.
        Put32(b, static_cast<uint32_t>(e.type == 3 ? e.value.size() / 2 : e.value.size()), be);
        if (e.value.size() <= 4) {
            // A value of up to four bytes sits in the entry itself, at the left and padded with
            // zeros: a big-endian SHORT of 6 becomes 00 06 00 00.
            Bytes v = e.value;
            v.resize(4);
            b.insert(b.end(), v.begin(), v.end());
        } else {
            // A longer value is replaced by its offset from the start of the block. It has to be
            // worked out before the value joins the tail, as the tail's size so far is where the
            // value will begin.
            Put32(b, extra + static_cast<uint32_t>(tail.size()), be);
            tail.insert(tail.end(), e.value.begin(), e.value.end());
        }
    }
    // A link of zero ends the chain of directories. These are the last four bytes counted in
    // extra, so the tail begins exactly there.
    Put32(b, 0, be);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}
Bytes Short(unsigned v, bool be) {
    Bytes b;
    Put16(b, v, be);
    return b;
}

// Not a real profile: the header parser is not reached here, only the reassembly.
Bytes FakeProfile(size_t n) {
    Bytes p(n);
    // The bytes differ by position, so pieces of 1000 put back in the wrong order show up: they
    // start with 3, 91 and 179.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + 3);
    return p;
}

TPictureMetadata Read(const Bytes& file) {
    TSpanStream s(file);
    return ReadPictureMetadata(s, TDecodeBudget::Default());
}

TEST(ExifOrientation, ReadsBothByteOrdersWithOrWithoutTheHeader) {
    for (bool be : {false, true})
        for (int o = 1; o <= 8; ++o) {
            // 274 is the TIFF orientation tag, whose defined values are 1 to 8.
            Bytes tiff = TiffBlock(be, {{274, 3, Short(static_cast<unsigned>(o), be)}});
            EXPECT_EQ(ExifOrientation(tiff), o) << o << (be ? " MM" : " II");
            Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
            exif.insert(exif.end(), tiff.begin(), tiff.end());
            EXPECT_EQ(ExifOrientation(exif), o) << o;
        }
}

TEST(ExifOrientation, AnythingElseIsUpright) {
    // The value 5 would be a valid orientation, but it stands under tag 256, so a reader that
    // ignored the tag would return 5 here.
    const Bytes noTag = TiffBlock(false, {{256, 3, Short(5, false)}});
    const Bytes outOfRange = TiffBlock(false, {{274, 3, Short(9, false)}});
    const Bytes zero = TiffBlock(true, {{274, 3, Short(0, true)}});
    Bytes cut = TiffBlock(false, {{274, 3, Short(6, false)}});
    // Twelve bytes leave the header, the entry count and only the tag of the entry, whose type,
    // count and value are gone.
    cut.resize(12);
    for (const Bytes& b : {noTag, outOfRange, zero, cut, Bytes{}, Bytes(40, 0xFF)}) EXPECT_EQ(ExifOrientation(b), 1);
}

// A JPEG header: SOI, the given segments, SOS, EOI.
Bytes Jpeg(const std::vector<std::pair<uint8_t, Bytes>>& segments) {
    Bytes f = {0xFF, 0xD8};
    for (const auto& [marker, body] : segments) {
        f.insert(f.end(), {0xFF, marker});
        // A JPEG segment's length includes its own two bytes but not the marker. The field has 16
        // bits, so a body may hold at most 65533 bytes.
        Put16(f, static_cast<unsigned>(body.size() + 2), true);
        f.insert(f.end(), body.begin(), body.end());
    }
    // The scan header has length 2, that is, an empty body, and no image data follows: these files
    // serve for reading headers, not for decoding.
    f.insert(f.end(), {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    return f;
}
Bytes IccChunk(int seq, int count, const Bytes& profile, size_t from, size_t n) {
    // The identifier is the twelve bytes of "ICC_PROFILE" with its closing zero, then come the
    // chunk's number, counted from 1, and the total. The range from + n must lie within the
    // profile.
    Bytes b = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(seq), uint8_t(count)};
    b.insert(b.end(), profile.begin() + static_cast<std::ptrdiff_t>(from),
             profile.begin() + static_cast<std::ptrdiff_t>(from + n));
    return b;
}

TEST(PictureMetadata, JpegProfileChunksArePutBackInTheirOrder) {
    const Bytes profile = FakeProfile(3000);
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0};
    Bytes tiff = TiffBlock(true, {{274, 3, Short(6, true)}});
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    // The chunks stored 3, 1, 2.
    TPictureMetadata m = Read(Jpeg({{0xE1, exif},
                                    {0xE2, IccChunk(3, 3, profile, 2000, 1000)},
                                    {0xE2, IccChunk(1, 3, profile, 0, 1000)},
                                    {0xE2, IccChunk(2, 3, profile, 1000, 1000)}}));
    EXPECT_EQ(m.Orientation, 6);
    EXPECT_EQ(m.IccProfile, profile);
}

TEST(PictureMetadata, IncompleteOrRepeatedChunksDropTheProfile) {
    const Bytes profile = FakeProfile(2000);
    // After the missing chunk come two chunks both numbered 1, two that disagree on the total (2
    // and 3), and one numbered 0, although numbering starts at 1.
    const std::vector<std::vector<std::pair<uint8_t, Bytes>>> files = {
        {{0xE2, IccChunk(1, 2, profile, 0, 1000)}},  // chunk 2 missing
        {{0xE2, IccChunk(1, 2, profile, 0, 1000)}, {0xE2, IccChunk(1, 2, profile, 1000, 1000)}},
        {{0xE2, IccChunk(1, 2, profile, 0, 1000)}, {0xE2, IccChunk(2, 3, profile, 1000, 1000)}},
        {{0xE2, IccChunk(0, 1, profile, 0, 1000)}},
    };
    for (const auto& f : files) EXPECT_TRUE(Read(Jpeg(f)).IccProfile.empty());
    // A segment running past the end of the file.
    Bytes cut = Jpeg({{0xE2, IccChunk(1, 1, profile, 0, 1000)}});
    // The whole file is 1026 bytes, so this cut falls inside the profile data while the segment
    // still announces its full length.
    cut.resize(600);
    EXPECT_TRUE(Read(cut).IccProfile.empty());
}

Bytes PngChunk(const char* type, const Bytes& data) {
    Bytes c;
    // The length counts the data alone, without the type and the CRC.
    Put32(c, static_cast<uint32_t>(data.size()), true);
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    Put32(c, 0, true);  // the CRC is not looked at here
    return c;
}

TEST(PictureMetadata, PngProfileAndExifChunks) {
    const Bytes profile = FakeProfile(5000);
    // compressBound gives the worst case, so the buffer is large enough; compress then sets n to
    // the size really used, and the buffer is cut to it.
    Bytes packed(compressBound(profile.size()));
    uLongf n = packed.size();
    ASSERT_EQ(compress(packed.data(), &n, profile.data(), profile.size()), Z_OK);
    packed.resize(n);
    // An iCCP chunk starts with the profile's name and a closing zero, then the compression
    // method, 0 for zlib; the compressed stream begins at byte 4.
    Bytes iccp = {'P', '3', 0, 0};
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    Bytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& c : {PngChunk("IHDR", Bytes(13)), PngChunk("iCCP", iccp),
                           PngChunk("eXIf", TiffBlock(false, {{274, 3, Short(8, false)}})), PngChunk("IDAT", Bytes(5)),
                           PngChunk("IEND", {})})
        f.insert(f.end(), c.begin(), c.end());
    TPictureMetadata m = Read(f);
    EXPECT_EQ(m.Orientation, 8);
    EXPECT_EQ(m.IccProfile, profile);
    // Damaged compressed data: no profile, the orientation still read.
    Bytes damaged = f;
    // Past the 8-byte signature, the 25 bytes of IHDR (4 + 4 + 13 + 4), the length and type of
    // iCCP (8) and the name and method (4), the stream starts at 45. Index 51 is its byte 6,
    // behind the two-byte zlib header.
    damaged[8 + 25 + 8 + 4 + 6] ^= 0xFF;
    TPictureMetadata d = Read(damaged);
    EXPECT_TRUE(d.IccProfile.empty());
    EXPECT_EQ(d.Orientation, 8);
}

TEST(PictureMetadata, TiffTagsOfTheFirstDirectory) {
    const Bytes profile = FakeProfile(700);
    for (bool be : {false, true}) {
        // Tag 34675 holds the ICC profile. The orientation fits in its entry, so the 700 profile
        // bytes are the whole tail, at offset 38.
        TPictureMetadata m = Read(TiffBlock(be, {{274, 3, Short(3, be)}, {34675, 7, profile}}));
        EXPECT_EQ(m.Orientation, 3);
        EXPECT_EQ(m.IccProfile, profile);
    }
    // A profile said to run past the end of the file.
    Bytes cut = TiffBlock(false, {{34675, 7, profile}});
    // The entry still says 700 bytes from offset 26, ending at 726, but only 716 bytes remain.
    cut.resize(cut.size() - 10);
    EXPECT_TRUE(Read(cut).IccProfile.empty());
}

TEST(PictureMetadata, OtherFilesHaveNone) {
    for (const Bytes& f : {Bytes{}, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, Bytes(100, 0xFF)}) {
        TPictureMetadata m = Read(f);
        EXPECT_EQ(m.Orientation, 1);
        EXPECT_TRUE(m.IccProfile.empty());
    }
}

TEST(PictureMetadata, DamagedHeadersOfTheTestFilesNeverThrow) {
    // Every JPEG, PNG, TIFF and Photoshop file of the test data, cut and
    // with bytes overwritten: defaults or what is found, never an error.
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_support::DataPath(""))) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".jpg" && ext != ".png" && ext != ".tif" && ext != ".psd")) continue;
        const Bytes bytes = testing_support::ReadFileBytes(e.path().string());
        // Seeding with the file's size makes the same file get the same damage on each run, so a
        // failure can be repeated.
        std::mt19937 rng(static_cast<uint32_t>(bytes.size()));
        for (int m = 0; m < 20 && !bytes.empty(); ++m) {
            // The cuts grow in steps of a twentieth, from 5% of the file to its full length at m =
            // 19. A file under 20 bytes can give an empty cut, hence the test for it below.
            Bytes mut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * static_cast<size_t>(m + 1) / 20));
            // Damage stays within the first 512 bytes, where it is likelier to hit header fields
            // than image data.
            for (int k = 0; k < 4 && !mut.empty(); ++k) mut[rng() % std::min<size_t>(mut.size(), 512)] = static_cast<uint8_t>(rng());
            TPictureMetadata md;
            EXPECT_NO_THROW(md = Read(mut)) << e.path();
            EXPECT_GE(md.Orientation, 1);
            EXPECT_LE(md.Orientation, 8);
        }
        ++files;
    }
    // Without this, a missing or empty data folder would let the test pass having read nothing.
    EXPECT_GT(files, 10u);
}

TEST(OrientBitmap, EachOrientationTurnsAndMirrors) {
    // 3 x 2, each pixel's red its number:  0 1 2
    //                                       3 4 5
    TBitmap src(3, 2, pf24bit);
    for (int i = 0; i < 6; ++i) src.SetPixelColor(i % 3, i / 3, static_cast<TColor>(i * 40));
    // want[o][i] is the number of the source pixel expected at place i of the result, counted row
    // by row in the result's own width. Orientations start at 1, so the first list is only a
    // filler.
    const std::vector<std::vector<int>> want = {
        {},
        {0, 1, 2, 3, 4, 5},  // 1
        {2, 1, 0, 5, 4, 3},  // 2 mirrored left-right
        {5, 4, 3, 2, 1, 0},  // 3 half a turn
        {3, 4, 5, 0, 1, 2},  // 4 mirrored top-bottom
        {0, 3, 1, 4, 2, 5},  // 5 transposed (2 x 3)
        {3, 0, 4, 1, 5, 2},  // 6 a quarter turn clockwise
        {5, 2, 4, 1, 3, 0},  // 7 transversed
        {2, 5, 1, 4, 0, 3},  // 8 a quarter turn anticlockwise
    };
    for (int o = 1; o <= 8; ++o) {
        TBitmap out;
        OrientBitmap(src, out, o);
        // Orientations 5 to 8 exchange the sides, so the 3 x 2 source becomes 2 x 3.
        const int w = o >= 5 ? 2 : 3;
        ASSERT_EQ(out.Width(), w) << o;
        ASSERT_EQ(out.Height(), o >= 5 ? 3 : 2) << o;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out.PixelColor(i % w, i / w), static_cast<TColor>(want[o][i] * 40)) << o << " at " << i;
        // Turned back, the source again.
        TBitmap back;
        // Orientations 6 and 8 undo each other; the others are their own inverse.
        OrientBitmap(out, back, InverseOrientation(o));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(back.PixelColor(i % 3, i / 3), src.PixelColor(i % 3, i / 3)) << o;
    }
}

TEST(UprightGraphic, ARasterPictureIsTurnedOnceAndCopiesStayTurned) {
    auto bmp = std::make_unique<TBitmap>(3, 2, pf24bit);
    for (int i = 0; i < 6; ++i) bmp->SetPixelColor(i % 3, i / 3, static_cast<TColor>(i * 40));
    TPictureMetadata m;
    m.Orientation = 6;
    auto g = MakeUpright(std::move(bmp), m);
    auto* u = dynamic_cast<TUprightGraphic*>(g.get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Orientation(), 6);
    // The wrapper answers with the class name of the picture it was made from, though its size is
    // already the turned one.
    EXPECT_STREQ(g->ClassName(), "TBitmap");
    EXPECT_EQ(g->Width(), 2);
    EXPECT_EQ(g->Height(), 3);
    auto copy = g->Clone();
    // The clone is drawn as well, since a copy that lost the turn, or applied it twice, would
    // differ in size or colours.
    for (const TGraphic* each : {g.get(), copy.get()}) {
        TBitmap drawn;
        drawn.Assign(*each);
        ASSERT_EQ(drawn.Width(), 2);
        // For orientation 6 the top left pixel comes from source pixel 3 and the bottom right one
        // from pixel 2, giving reds of 120 and 80.
        EXPECT_EQ(drawn.PixelColor(0, 0), static_cast<TColor>(3 * 40));
        EXPECT_EQ(drawn.PixelColor(1, 2), static_cast<TColor>(2 * 40));
    }
    // Upright and without a profile: the picture itself.
    auto plain = std::make_unique<TBitmap>(3, 2, pf24bit);
    // The address is taken before the move and serves only for comparison: equality shows that no
    // wrapper was put around the picture.
    TBitmap* raw = plain.get();
    EXPECT_EQ(MakeUpright(std::move(plain), TPictureMetadata{}).get(), raw);
}

}  // namespace
