/*
 * Finds a picture's orientation, colour profile and date taken by walking the headers of its
 * container, without decoding pixels. ReadPictureMetadata chooses a walker from the first bytes,
 * and CompleteFromExif then fills whatever is still at its default from the EXIF block the
 * metadata carries. The EXIF queries each parse their block afresh through ParseExif, so they also
 * work alone, as the PNG walker uses one for a chunk. Nothing is shared between calls except the
 * stream's position.
 */
#include "platform/photo/PictureMetadata.h"

#include <libexif/exif-data.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

#include "platform/core/ByteReader.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/kinds/JpegMetadata.h"

namespace {


struct ExifDeleter {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};

// A short read counts as failure. The position is moved each time, so callers pass absolute
// offsets.
bool ReadAt(TStream& s, int64_t at, void* buf, int64_t n) {
    s.SetPosition(at);
    return s.Read(buf, n) == n;
}

// zlib data of a PNG iCCP chunk, inflated up to the profile size limit.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& in, size_t from, const TDecodeBudget& budget) {
    std::vector<uint8_t> out;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(in.data() + from);
    z.avail_in = static_cast<uInt>(in.size() - from);
    std::array<uint8_t, 16384> buf{};
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t got = buf.size() - z.avail_out;
        // Tested before the append, so the output never grows past the limit, however far a small
        // input expands.
        if (out.size() + got > kMaxMetadataBlock) {
            rc = Z_DATA_ERROR;
            break;
        }
        if (got) {
            budget.CheckBytes(out.size() + got);
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(got));
        }
        if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // Input that stops early also ends the loop, with a code other than Z_STREAM_END: a profile
    // comes back whole or not at all.
    if (rc != Z_STREAM_END) return {};
    return out;
}

TPictureMetadata FromPng(TStream& s, int64_t start, const TDecodeBudget& budget) {
    TPictureMetadata m;
    int64_t at = start + 8;
    const int64_t size = s.Size();
    // A chunk takes at least 12 bytes: length, type and checksum, 4 each. This also keeps the
    // subtraction below from going negative before its cast to unsigned.
    while (at + 12 <= size) {
        uint8_t h[8];
        if (!ReadAt(s, at, h, 8)) break;
        const uint64_t len = (uint64_t{h[0]} << 24) | (uint64_t{h[1]} << 16) | (uint64_t{h[2]} << 8) | h[3];
        if (len > static_cast<uint64_t>(size - at - 12)) break;
        if (std::memcmp(h + 4, "IEND", 4) == 0) break;
        if (std::memcmp(h + 4, "iCCP", 4) == 0 && m.IccProfile.empty()) {
            auto data = ReadMetadataBlock(s, at + 8, len, budget);
            // Profile name (1..79 bytes), a zero, the method (0: zlib), the data.
            auto zero = std::find(data.begin(), data.end(), uint8_t{0});
            if (zero != data.end() && zero - data.begin() <= 79 && zero + 2 <= data.end() && zero[1] == 0)
                m.IccProfile = Inflate(data, static_cast<size_t>(zero - data.begin()) + 2, budget);
        } else if (std::memcmp(h + 4, "eXIf", 4) == 0 && m.Orientation == 1) {
            auto data = ReadMetadataBlock(s, at + 8, len, budget);
            m.Orientation = ExifOrientation(data);
        }
        // The checksum is stepped over, not verified. A 13-byte chunk at offset 8 puts the next
        // one at 8 + 12 + 13 = 33.
        at += 12 + static_cast<int64_t>(len);
    }
    return m;
}

// TIFF: tags 274 (orientation) and 34675 (ICC profile) of the first directory.
TPictureMetadata FromTiff(TStream& s, int64_t start, const TDecodeBudget& budget) {
    TPictureMetadata m;
    uint8_t h[8];
    if (!ReadAt(s, start, h, 8)) return m;
    const TByteOrder order = h[0] == 'I' ? TByteOrder::boLittleEndian : TByteOrder::boBigEndian;
    TByteReader hr({h, 8}, order);
    // Offsets inside a TIFF count from its own header, which need not be the start of the stream.
    const int64_t ifd = start + hr.U32(4);
    uint8_t c[2];
    if (!ReadAt(s, ifd, c, 2)) return m;
    const uint16_t count = TByteReader({c, 2}, order).U16(0);
    auto entries = ReadMetadataBlock(s, ifd + 2, uint64_t{count} * 12, budget);
    if (entries.empty()) return m;
    TByteReader r(entries, order);
    for (uint16_t i = 0; i < count; ++i) {
        // An entry is 12 bytes: tag (2), type (2), count (4), then the value or its offset (4).
        const size_t e = size_t{i} * 12;
        const uint16_t tag = r.U16(e), type = r.U16(e + 2);
        const uint32_t n = r.U32(e + 4);
        if (tag == 274 && type == 3 && n >= 1) {
            // A 16-bit value fills the first two bytes of the value field in either byte order, so
            // it is read at e + 8 directly.
            const int o = r.U16(e + 8);
            if (o >= 1 && o <= 8) m.Orientation = o;
        } else if (tag == 34675 && (type == 7 || type == 1) && n > 4) {
            // Types 1 and 7 are one byte per element, so n is the size in bytes; above 4 the value
            // no longer fits in the entry and the field holds its offset.
            m.IccProfile = ReadMetadataBlock(s, start + r.U32(e + 8), n, budget);
        }
    }
    return m;
}

}  // namespace

namespace {

// The block parsed by libexif; null when it cannot be.
std::unique_ptr<ExifData, ExifDeleter> ParseExif(std::span<const uint8_t> exif) {
    // Declared out here because exif may be pointed at it below and must stay valid until the
    // load.
    std::vector<uint8_t> withHeader;
    if (exif.size() < 6 || std::memcmp(exif.data(), "Exif\0\0", 6) != 0) {
        // A bare TIFF-style block (a PNG eXIf chunk) gets the header the library expects.
        withHeader.assign({'E', 'x', 'i', 'f', 0, 0});
        withHeader.insert(withHeader.end(), exif.begin(), exif.end());
        exif = withHeader;
    }
    if (exif.size() > 0xFFFFFFFFu) return nullptr;
    std::unique_ptr<ExifData, ExifDeleter> data(exif_data_new());
    if (!data) return nullptr;
    // With this option on, libexif corrects the data after loading and may add or change entries,
    // so the queries could report values the file does not hold.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), exif.data(), static_cast<unsigned>(exif.size()));
    return data;
}

// "YYYY:MM:DD HH:MM:SS", digits where the digits go.
bool IsExifDate(const std::string& s) {
    static const char kShape[] = "dddd:dd:dd dd:dd:dd";
    // sizeof counts the closing zero: 20 - 1 = 19 characters.
    if (s.size() != sizeof kShape - 1) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (kShape[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != kShape[i]) return false;
    return true;
}

}  // namespace

std::string ExifDateTaken(std::span<const uint8_t> exif) {
    auto data = ParseExif(exif);
    if (!data) return {};
    // The first well-formed date wins, so a malformed original date falls through to the general
    // one.
    for (auto [ifd, tag] : {std::pair{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL}, std::pair{EXIF_IFD_0, EXIF_TAG_DATE_TIME}}) {
        ExifEntry* e = exif_content_get_entry(data->ifd[ifd], tag);
        if (!e || e->format != EXIF_FORMAT_ASCII || !e->data || e->size < 19) continue;
        std::string text(reinterpret_cast<const char*>(e->data), 19);
        if (IsExifDate(text)) return text;
    }
    return {};
}

int ExifOrientation(std::span<const uint8_t> exif) {
    auto data = ParseExif(exif);
    if (!data) return 1;
    ExifEntry* e = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The size test covers the two bytes exif_get_short reads, whatever the component count
    // claims.
    if (!e || e->format != EXIF_FORMAT_SHORT || e->components < 1 || !e->data || e->size < 2) return 1;
    const int o = exif_get_short(e->data, exif_data_get_byte_order(data.get()));
    return o >= 1 && o <= 8 ? o : 1;
}

TPictureMetadata ReadPictureMetadata(TStream& stream, const TDecodeBudget& budget) {
    const int64_t start = stream.Position();
    uint8_t sig[8] = {};
    TPictureMetadata m;
    try {
        if (stream.Read(sig, 8) != 8) return m;
        // m is assigned only when a walker returns, so one that throws midway leaves all the
        // defaults, not half a result.
        if (sig[0] == 0xFF && sig[1] == 0xD8) m = ReadJpegMetadata(stream, start, budget);
        else if (std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8) == 0) m = FromPng(stream, start, budget);
        else if (std::memcmp(sig, "II*\0", 4) == 0 || std::memcmp(sig, "MM\0*", 4) == 0) m = FromTiff(stream, start, budget);
    } catch (const TByteRangeError&) {
    } catch (const Exception&) {
        // Metadata that cannot be read is no reason to refuse a picture that could.
    }
    stream.SetPosition(start);
    CompleteFromExif(m);
    return m;
}

void CompleteFromExif(TPictureMetadata& m) {
    if (m.Exif.empty()) return;
    // 1 stands both for upright and for not given, so a reader's 1 gives way to the EXIF value
    // while 2 to 8 are kept.
    if (m.Orientation == 1) m.Orientation = ExifOrientation(m.Exif);
    if (m.DateTaken.empty()) m.DateTaken = ExifDateTaken(m.Exif);
}
