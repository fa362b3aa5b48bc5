/*
 * Reads a portable map from a stream into a bitmap: bit, grey and colour maps in plain or raw
 * form, the keyword-headed P7 map, and float maps. The load parses a header, checks its values,
 * then the size against the budget, then the bytes left against the raster's least size, and only
 * then sizes the picture and decodes row by row. Header and raster readers share one buffer and
 * its two positions, so the raster starts exactly where header parsing stopped. Samples end as
 * 8-bit levels in blue, green, red order, with alpha fourth.
 */
#include "pictures/PPMGraphic.h"

#include "pictures/GreyPalette.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

constexpr uint32_t kMaxSampleValue = 65535;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A header's kind holds the digit's value for the numbered maps but the letter's character code
// for the float ones, so both fit one field.
bool IsFloatKind(int kind) { return kind == 'F' || kind == 'f'; }

uint32_t SamplesOf(TPnmTuple t) {
    switch (t) {
        case TPnmTuple::Bitmap:
        case TPnmTuple::Grey: return 1;
        case TPnmTuple::GreyAlpha: return 2;
        case TPnmTuple::Rgb: return 3;
        case TPnmTuple::RgbAlpha: return 4;
    }
    return 1;
}

// Each level of 0..maxValue as round(v x 255 / maxValue); what lies above
// the maximum saturates.
std::vector<uint8_t> ScaleTable(uint32_t maxValue, size_t levels) {
    // Filling with 255 first covers the maximum and everything above it, so the loop stops short
    // of maxValue. A maximum of 0 never reaches the division.
    std::vector<uint8_t> table(levels, 255);
    // Adding maxValue before dividing by twice maxValue rounds to nearest, halves up: level 1 of 2
    // gives (510 + 2) / 4 = 128. The 64-bit arithmetic keeps v x 510 from overflowing.
    for (uint32_t v = 0; v < maxValue && v < levels; ++v)
        table[v] = static_cast<uint8_t>((uint64_t{v} * 510 + maxValue) / (uint64_t{2} * maxValue));
    return table;
}

// A linear-light sample as an 8-bit sRGB level.
uint8_t LinearToSrgb(float v) {
    // Written as a negated comparison because each comparison with NaN is false; v <= 0 would let
    // NaN through to the conversion below.
    if (!(v > 0)) return 0;  // NaN too
    // Infinity and overbright samples stop here, so the result of the curve always fits a byte.
    if (v >= 1) return 255;
    // The sRGB curve is linear near black and a power above it: 0.5 gives about 0.7354, which
    // becomes level 188.
    const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(static_cast<double>(v), 1 / 2.4) - 0.055;
    return static_cast<uint8_t>(std::lround(e * 255));
}

// Clears the stream pointer however the load ends, so no reference outlives it.
struct StreamGuard {
    TStream*& slot;
    ~StreamGuard() { slot = nullptr; }
};

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(static_cast<uint8_t>(s[b]))) ++b;
    while (e > b && IsSpace(static_cast<uint8_t>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Grey with alpha has no layout of its own here: it is widened to 32 bits, the grey repeated in
// the three colour bytes.
TPixelFormat PNMPixelFormat(const TPNMHeader& h) {
    switch (h.tuple) {
        case TPnmTuple::Bitmap: return pf1bit;
        case TPnmTuple::Grey: return pf8bit;
        case TPnmTuple::Rgb: return pf24bit;
        case TPnmTuple::GreyAlpha:
        case TPnmTuple::RgbAlpha: return pf32bit;
    }
    return pf32bit;
}

// The fewest bytes the raster can take, used to refuse a short file before memory is set aside.
// For plain maps it is a lower bound, since numbers may have more digits and wider gaps.
uint64_t PNMRasterBytes(const TPNMHeader& h) {
    // Multiplies with saturation, so an enormous width and height can't wrap round to a small size
    // that would pass the data check.
    const auto times = [](uint64_t a, uint64_t b) { return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b; };
    const uint64_t samples = times(times(h.width, h.height), h.depth);
    switch (h.kind) {
        // Plain bitmap digits may stand side by side, so one byte per pixel is enough.
        case pnPlainBitmap: return samples;
        // A digit and a separator for each sample but the last.
        case pnPlainGreyMap: case pnPlainPixMap: return samples > 0 ? times(samples, 2) - 1 : 0;
        // Rows are padded to whole bytes: a width of 10 takes 2 bytes. Dividing first avoids the
        // overflow that width + 7 could have.
        case pnRawBitmap: return times(h.width / 8 + (h.width % 8 != 0), h.height);
        case pnRawGreyMap: case pnRawPixMap: case pnArbitraryMap: return times(samples, h.maxValue > 255 ? 2 : 1);
        // Float maps store four bytes per sample.
        default: return times(samples, 4);
    }
}

// Checks a header against the number of bytes that follow it. The kind comes first because the
// later tests and the raster size depend on it. Passing UINT64_MAX as dataBytes turns off the
// length test, as even a saturated size isn't greater.
THeaderVerdict CheckPNMHeader(const TPNMHeader& h, uint64_t dataBytes) {
    const bool floats = IsFloatKind(h.kind);
    if (!floats && (h.kind < pnPlainBitmap || h.kind > pnArbitraryMap))
        return THeaderVerdict::Invalid(FormatMessage(msg::pnm::UnknownKind, std::to_string(h.kind)));
    // Bitmaps and float maps carry no maximum value, so theirs is not tested.
    const bool hasMax = !floats && h.kind != pnPlainBitmap && h.kind != pnRawBitmap;
    if (hasMax && (h.maxValue == 0 || h.maxValue > kMaxSampleValue))
        return THeaderVerdict::Invalid(FormatMessage(msg::pnm::BadMaxValue, static_cast<long long>(h.maxValue)));
    // The raster readers size their row by depth but step through it by tuple, so a mismatch would
    // make them run past its end.
    if (h.depth != SamplesOf(h.tuple)) return THeaderVerdict::Invalid(msg::pnm::BadPamHeader);
    // The reader's own text for a short raster, not the stream's.
    if (dataBytes < PNMRasterBytes(h)) return THeaderVerdict::Invalid(msg::pnm::ReadError);
    return {};
}

// True only when the buffer is used up and the stream has nothing left; the stream alone may be at
// its end while buffered bytes still wait.
bool TPPMGraphic::AtEnd() {
    if (index_ < filled_) return false;
    return stream_->Remaining() == 0;
}

// Bytes not yet consumed: those waiting in the buffer plus those still in the stream. Right after
// the header this is the data left for the raster.
int64_t TPPMGraphic::Available() {
    return static_cast<int64_t>(filled_ - std::min(index_, filled_)) + stream_->Remaining();
}

// Refills the buffer when it is used up and throws the reader's own error at the end of data, so
// callers never see an end marker.
uint8_t TPPMGraphic::ReadByte() {
    if (index_ >= filled_) {
        const int64_t got = stream_->Read(buffer_.data(), kBufferSize);
        if (got <= 0) throw Exception(msg::pnm::ReadError);
        filled_ = static_cast<size_t>(got);
        index_ = 0;
    }
    return buffer_[index_++];
}

// Copies through the same buffer as ReadByte, in pieces if need be, so bytes that header parsing
// read ahead are delivered first.
void TPPMGraphic::ReadBytes(uint8_t* dest, size_t count) {
    while (count > 0) {
        if (index_ >= filled_) {
            const int64_t got = stream_->Read(buffer_.data(), kBufferSize);
            if (got <= 0) throw Exception(msg::pnm::ReadError);
            filled_ = static_cast<size_t>(got);
            index_ = 0;
        }
        const size_t n = std::min(count, filled_ - index_);
        std::memcpy(dest, buffer_.data() + index_, n);
        index_ += n;
        dest += n;
        count -= n;
    }
}

void TPPMGraphic::SkipComment() {
    // The comment runs to the end of its line (or of the file).
    while (!AtEnd()) {
        const uint8_t c = ReadByte();
        if (c == '\n' || c == '\r') return;
    }
}

// Skips to the next digit, passing over comments and any other character, then reads the number
// and the one character after it. For a raw map that character is the single separator before the
// raster. With oneDigit it stops after the digit, so "101" gives three pixels.
uint32_t TPPMGraphic::ReadNumber(bool oneDigit) {
    uint8_t c = ReadByte();
    while (!IsDigit(c)) {
        if (c == '#') SkipComment();
        c = ReadByte();
    }
    if (oneDigit) return static_cast<uint32_t>(c - '0');
    uint32_t value = 0;
    for (;;) {
        // Saturate: a number this large is refused by the budget anyway.
        value = value > 100000000u ? 1000000000u : value * 10 + static_cast<uint32_t>(c - '0');
        // The last number of a plain map may end the file.
        if (AtEnd()) return value;
        c = ReadByte();
        if (!IsDigit(c)) return value;
    }
}

// Returns the line without its line feed; a carriage return stays in and is left to Trim. A last
// line with no line feed ends in the read error.
std::string TPPMGraphic::ReadLine() {
    std::string line;
    for (;;) {
        const uint8_t c = ReadByte();
        if (c == '\n') return line;
        // Keeps binary data with no line feed from growing the string without limit.
        if (line.size() >= kBufferSize) throw Exception(msg::pnm::BadPamHeader);
        line.push_back(static_cast<char>(c));
    }
}

// Reads keyword lines up to ENDHDR, whose line feed is the last byte consumed, so the raster
// follows directly. Keys may come in any order, and a repeated number replaces the earlier one.
void TPPMGraphic::ReadPamHeader(TPNMHeader& h) {
    // The magic stands alone on its line ("P7 332" is another format).
    if (!Trim(ReadLine()).empty()) throw Exception(msg::pnm::BadPamHeader);
    bool width = false, height = false, depth = false, maxValue = false;
    std::string tuple;
    for (;;) {
        const std::string line = Trim(ReadLine());
        if (line.empty() || line[0] == '#') continue;
        if (line == "ENDHDR") break;
        size_t end = 0;
        while (end < line.size() && !IsSpace(static_cast<uint8_t>(line[end]))) ++end;
        const std::string key = line.substr(0, end);
        const std::string value = Trim(line.substr(end));
        if (key == "TUPLTYPE") {
            // Several lines make one type, joined by a space.
            if (!tuple.empty() && !value.empty()) tuple.push_back(' ');
            tuple += value;
            continue;
        }
        uint64_t number = 0;
        const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        const bool ok = ec == std::errc() && ptr == value.data() + value.size() && !value.empty();
        // Too many digits is not a syntax error: the value saturates, so the size checks refuse it
        // rather than the line parser.
        if (ec == std::errc::result_out_of_range) number = UINT64_MAX;
        else if (!ok) throw Exception(FormatMessage(msg::pnm::BadPamLine, PrintableText(line.substr(0, 64))));
        // Depth and maximum are capped before being narrowed to 32 bits; otherwise a depth of
        // 4294967299 would wrap to 3 and look valid. Both caps lie above what the header check
        // accepts.
        if (key == "WIDTH") h.width = number, width = true;
        else if (key == "HEIGHT") h.height = number, height = true;
        else if (key == "DEPTH") h.depth = static_cast<uint32_t>(std::min<uint64_t>(number, 1000)), depth = true;
        else if (key == "MAXVAL") h.maxValue = static_cast<uint32_t>(std::min<uint64_t>(number, 1u << 30)), maxValue = true;
        else throw Exception(FormatMessage(msg::pnm::BadPamLine, PrintableText(line.substr(0, 64))));
    }
    if (!width || !height || !depth || !maxValue) throw Exception(msg::pnm::BadPamHeader);

    struct Named {
        const char* name;
        TPnmTuple tuple;
    };
    static constexpr Named kTuples[] = {
        {"BLACKANDWHITE", TPnmTuple::Grey},        {"GRAYSCALE", TPnmTuple::Grey},
        {"RGB", TPnmTuple::Rgb},                   {"BLACKANDWHITE_ALPHA", TPnmTuple::GreyAlpha},
        {"GRAYSCALE_ALPHA", TPnmTuple::GreyAlpha}, {"RGB_ALPHA", TPnmTuple::RgbAlpha},
    };
    if (tuple.empty()) {
        // A map that names no type: its depth says what it holds.
        static constexpr TPnmTuple kByDepth[] = {TPnmTuple::Grey, TPnmTuple::GreyAlpha, TPnmTuple::Rgb,
                                                 TPnmTuple::RgbAlpha};
        // Must come before the lookup, which uses depth - 1 as its index: depth 3 picks the third
        // entry, Rgb.
        if (h.depth < 1 || h.depth > 4) throw Exception(msg::pnm::BadPamHeader);
        h.tuple = kByDepth[h.depth - 1];
        return;
    }
    const Named* found = nullptr;
    for (const auto& n : kTuples)
        if (tuple == n.name) found = &n;
    if (!found) throw Exception(FormatMessage(msg::pnm::UnknownTuple, PrintableText(tuple.substr(0, 64))));
    h.tuple = found->tuple;
    // CheckPNMHeader tests this too, but here the message can name both the depth and the type.
    if (h.depth != SamplesOf(h.tuple))
        throw Exception(FormatMessage(msg::pnm::DepthMismatch, {std::to_string(h.depth), tuple}));
}

// Reads the scale of a float map, of which only the sign is used: "-1.0" means little-endian
// samples, "1.0" big-endian. The one space character that ends the text is consumed, so the raster
// starts at the next byte.
bool TPPMGraphic::ReadFloatByteOrder() {
    uint8_t c = ReadByte();
    while (IsSpace(c)) c = ReadByte();
    std::string text;
    while (!IsSpace(c)) {
        if (text.size() > 64) throw Exception(msg::pnm::BadScale);
        text.push_back(static_cast<char>(c));
        c = ReadByte();
    }
    double scale = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), scale);
    // The whole text must be a number. Zero has no usable sign, and from_chars also accepts "inf"
    // and "nan", hence the finite test.
    if (ec != std::errc() || ptr != text.data() + text.size() || scale == 0 || !std::isfinite(scale))
        throw Exception(msg::pnm::BadScale);
    return scale < 0;
}

// Leaves the read position on the first raster byte. A digit that names no known kind matches no
// branch below and comes back with its sizes unread, for CheckPNMHeader to refuse.
TPNMHeader TPPMGraphic::ReadPNMHeader() {
    // The magic: "P" and the kind; a comment may follow it.
    if (ReadByte() != 'P') throw Exception(msg::pnm::NotPpm);
    std::string kindText;
    if (!AtEnd()) {
        const uint8_t c = ReadByte();
        if (c != '\n' && c != '\r' && c != '#') kindText.push_back(static_cast<char>(c));
        else if (c == '#') SkipComment();
    }
    TPNMHeader h;
    if (kindText == "F" || kindText == "f") {
        h.kind = kindText[0];
    } else {
        if (kindText.size() != 1 || !IsDigit(static_cast<uint8_t>(kindText[0])))
            throw EConvertError(FormatMessage(msg::InvalidInteger, PrintableText(kindText)));
        h.kind = kindText[0] - '0';
    }

    if (h.kind == pnArbitraryMap) {
        ReadPamHeader(h);
    } else if (h.kind >= pnPlainBitmap && h.kind <= pnRawPixMap) {
        // Width, height and maximum value may sit on the magic line as well
        // as on the lines after it.
        h.width = ReadNumber();
        h.height = ReadNumber();
        // Bitmaps have no maximum value in their header; reading one would swallow raster data.
        if (h.kind != pnPlainBitmap && h.kind != pnRawBitmap) h.maxValue = ReadNumber();
        h.tuple = h.kind == pnPlainBitmap || h.kind == pnRawBitmap ? TPnmTuple::Bitmap
                : h.kind == pnPlainGreyMap || h.kind == pnRawGreyMap ? TPnmTuple::Grey : TPnmTuple::Rgb;
        h.depth = SamplesOf(h.tuple);
    } else if (IsFloatKind(h.kind)) {
        h.width = ReadNumber();
        h.height = ReadNumber();
        h.littleEndian = ReadFloatByteOrder();
        h.tuple = h.kind == 'F' ? TPnmTuple::Rgb : TPnmTuple::Grey;
        h.depth = SamplesOf(h.tuple);
    }
    return h;
}

// Replaces the picture with the one in the stream. The old size is dropped first, so a refused
// header leaves a picture of 0 by 0.
void TPPMGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    stream_ = &stream;
    StreamGuard guard{stream_};
    // Marks the buffer as used up, so the first read refills it and bytes from an earlier load are
    // never served.
    index_ = filled_ = kBufferSize;

    const TPNMHeader h = ReadPNMHeader();
    // The header's own values first, then the size against the budget, then
    // the data against the size.
    CheckPNMHeader(h, UINT64_MAX).ThrowIfRefused();
    const TPixelFormat format = PNMPixelFormat(h);
    // Caps each side at 2^40, since a value above the signed range would turn negative in the
    // cast.
    const auto clampSide = [](uint64_t v) { return static_cast<int64_t>(std::min<uint64_t>(v, uint64_t{1} << 40)); };
    Budget().CheckImage(clampSide(h.width), clampSide(h.height), BitsPerPixel(format));
    // Only the header has been consumed at this point, so Available counts just the raster and
    // whatever trails it.
    CheckPNMHeader(h, static_cast<uint64_t>(Available())).ThrowIfRefused();

    SetPixelFormat(format);
    // In a bitmap file a 1 bit is black, so entry 0 is white and entry 1 black, and the file's
    // bits can be stored unchanged.
    if (format == pf1bit) SetPalette({{255, 255, 255}, {0, 0, 0}});
    else if (format == pf8bit) SetPalette(GreyRamp256());
    // The narrowing to int relies on the budget check above having refused larger sides.
    SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
    if (h.width > 0 && h.height > 0) {
        if (IsFloatKind(h.kind)) ReadFloatRaster(h);
        else ReadIntegerRaster(h);
    }
    Changed();
}

// Decodes each row in two steps: samples are scaled to 8 bits into row, in file order, then laid
// out as the bitmap wants them. Both bitmap kinds skip this and write their bits straight to the
// scan line.
void TPPMGraphic::ReadIntegerRaster(const TPNMHeader& h) {
    const size_t wpx = static_cast<size_t>(h.width);
    const int height = static_cast<int>(h.height);
    const size_t perPixel = h.depth;
    const bool wide = h.maxValue > 255;
    // The table covers each value a stored sample can take, 256 or 65536, not just those up to the
    // maximum, so raw samples can index it unchecked.
    const std::vector<uint8_t> scale = ScaleTable(h.maxValue, wide ? kMaxSampleValue + 1 : 256);
    std::vector<uint8_t> raw(h.kind >= pnRawGreyMap ? wpx * perPixel * (wide ? 2 : 1) : 0);
    std::vector<uint8_t> row(wpx * perPixel);
    for (int y = 0; y < height; ++y) {
        uint8_t* d = ScanLine(y).data();
        switch (h.kind) {
            case pnPlainBitmap:
                // The loop below only sets bits, so the row has to start cleared.
                std::memset(d, 0, (wpx + 7) / 8);
                // The leftmost pixel is the highest bit: x = 10 goes to byte 1, mask 0x80 >> 2 =
                // 0x20.
                for (size_t x = 0; x < wpx; ++x)
                    if (ReadNumber(true) & 1) d[x >> 3] = static_cast<uint8_t>(d[x >> 3] | (0x80u >> (x & 7)));
                continue;
            case pnRawBitmap:
                ReadBytes(d, (wpx + 7) / 8);
                continue;
            case pnPlainGreyMap:
            case pnPlainPixMap:
                // A plain number can exceed the table, so it is held to the last entry, which is
                // always 255.
                for (auto& s : row) s = scale[std::min<size_t>(ReadNumber(), scale.size() - 1)];
                break;
            default:
                ReadBytes(raw.data(), raw.size());
                if (wide) {
                    // Two-byte samples have the high byte first: 0x01 0x2C is 300, which with a
                    // maximum of 1000 becomes level 77.
                    for (size_t i = 0; i < row.size(); ++i) row[i] = scale[(uint32_t{raw[2 * i]} << 8) | raw[2 * i + 1]];
                } else {
                    for (size_t i = 0; i < row.size(); ++i) row[i] = scale[raw[i]];
                }
                break;
        }
        const uint8_t* s = row.data();
        switch (h.tuple) {
            case TPnmTuple::Grey: std::memcpy(d, s, wpx); break;
            case TPnmTuple::Rgb:
                // The file has red first, the bitmap blue first.
                for (size_t x = 0; x < wpx; ++x, d += 3, s += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
                break;
            case TPnmTuple::GreyAlpha:
                for (size_t x = 0; x < wpx; ++x, d += 4, s += 2) d[0] = d[1] = d[2] = s[0], d[3] = s[1];
                break;
            case TPnmTuple::RgbAlpha:
                for (size_t x = 0; x < wpx; ++x, d += 4, s += 4) d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
                break;
            case TPnmTuple::Bitmap: break;
        }
    }
}

// Decodes 32-bit float samples, one channel for grey or three for colour, through the sRGB curve.
// Values outside 0..1 are clipped, not rescaled.
void TPPMGraphic::ReadFloatRaster(const TPNMHeader& h) {
    const bool littleEndian = h.littleEndian;
    const size_t wpx = static_cast<size_t>(h.width);
    const int height = static_cast<int>(h.height);
    const size_t channels = h.depth;
    std::vector<uint8_t> raw(wpx * channels * 4);
    std::vector<uint8_t> row(wpx * channels);
    // The rows are stored from the bottom of the picture up.
    for (int fileRow = 0; fileRow < height; ++fileRow) {
        ReadBytes(raw.data(), raw.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const uint8_t* b = raw.data() + 4 * i;
            // Building the number from single bytes makes the result independent of the machine's
            // own byte order: 00 00 80 3F in little-endian gives 0x3F800000, which is 1.0.
            const uint32_t bits = littleEndian
                                      ? uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24)
                                      : uint32_t{b[3]} | (uint32_t{b[2]} << 8) | (uint32_t{b[1]} << 16) | (uint32_t{b[0]} << 24);
            float v;
            // Copying the bits is the well-defined way to view an integer as a float; a pointer
            // cast would break the aliasing rules.
            std::memcpy(&v, &bits, 4);
            row[i] = LinearToSrgb(v);
        }
        uint8_t* d = ScanLine(height - 1 - fileRow).data();
        const uint8_t* s = row.data();
        if (channels == 1) std::memcpy(d, s, wpx);
        else
            for (size_t x = 0; x < wpx; ++x, d += 3, s += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
}
