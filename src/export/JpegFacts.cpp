/*
 * Walks a JPEG's marker segments without decoding a pixel, to tell whether its bytes can go into a
 * PDF unchanged and what the PDF must say of them. InspectJpeg goes from the start marker to the
 * end marker, remembers which tables have been defined so far, holds each scan against them and
 * jumps over coded data with SkipEntropyData. A refusal goes through RefusedJpeg, which starts
 * from fresh facts, so nothing half-read reaches the caller. The ICC profile is joined from its
 * chunks at the end; whether it fits the picture is a separate question, put to IccComponents or
 * IccUsable.
 */
#include "export/JpegFacts.h"

#include <array>
#include <cstring>
#include <map>
#include <utility>

#include <lcms2.h>

namespace {
constexpr uint8_t kSOI = 0xD8, kSOF2 = 0xC2, kDHT = 0xC4, kDAC = 0xCC, kDQT = 0xDB,
                  kAPP2 = 0xE2, kAPP14 = 0xEE, kSOS = 0xDA, kEOI = 0xD9, kDNL = 0xDC;


// Has no bounds check: the caller makes sure that at + 1 lies inside d. Bytes 01 2C give 300.
uint16_t Be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }

// The length is passed in because a tag may hold a zero byte, as the 12-byte ICC tag does.
bool StartsWith(std::span<const uint8_t> body, const char* tag, size_t n) {
    return body.size() >= n && std::memcmp(body.data(), tag, n) == 0;
}

// The position after the entropy-coded data that starts at `at`: the next
// marker that is neither a stuffed byte, a fill byte nor a restart marker.
size_t SkipEntropyData(std::span<const uint8_t> d, size_t at) {
    // A single byte left over cannot be a marker, so the result is then d.size(), which
    // InspectJpeg reports as data without its end.
    while (at + 1 < d.size()) {
        if (d[at] != 0xFF) {
            // Most of a scan is bytes other than 0xFF.
            const void* ff = std::memchr(d.data() + at, 0xFF, d.size() - at);
            if (!ff) return d.size();
            at = static_cast<size_t>(static_cast<const uint8_t*>(ff) - d.data());
            continue;
        }
        uint8_t next = d[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            at += 2;
        } else if (next == 0xFF) {
            // One step only: in FF FF D9 the second FF is the one that begins the marker.
            ++at;
        } else {
            return at;
        }
    }
    return d.size();
}

struct TFrame {
    int Precision = 0;
    std::map<int, int> QuantOf;  // component id -> quantisation table
};
}  // namespace

// Judges by the 128-byte header alone: size in bytes 0 to 3, colour space at 16, signature at 36.
// The stated size must match exactly, so a cut or padded profile gives 0, as does a colour space
// not listed here.
int IccComponents(std::span<const uint8_t> p) {
    if (p.size() < 128) return 0;
    const uint32_t size = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    if (size != p.size() || !StartsWith(p.subspan(36), "acsp", 4)) return 0;
    std::span<const uint8_t> space = p.subspan(16, 4);
    if (StartsWith(space, "GRAY", 4)) return 1;
    if (StartsWith(space, "RGB ", 4) || StartsWith(space, "Lab ", 4)) return 3;
    if (StartsWith(space, "CMYK", 4)) return 4;
    return 0;
}

// The header check comes first as it costs little; lcms2 must then also open the profile and
// report a colour space of that many components.
bool IccUsable(std::span<const uint8_t> profile, int components) {
    if (IccComponents(profile) != components) return false;
    cmsHPROFILE h = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!h) return false;
    const cmsColorSpaceSignature space = cmsGetColorSpace(h);
    const bool ok = (components == 1 && space == cmsSigGrayData) ||
                    (components == 3 && (space == cmsSigRgbData || space == cmsSigLabData)) ||
                    (components == 4 && space == cmsSigCmykData);
    cmsCloseProfile(h);
    return ok;
}

TJpegFacts InspectJpeg(std::span<const uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != kSOI) return RefusedJpeg("not JPEG data");
    TJpegFacts f;
    bool frameSeen = false, scanSeen = false;
    TFrame frame;
    std::array<bool, 4> quant{}, dcTable{}, acTable{};
    // ICC chunks by their sequence number, with the count each claims.
    std::map<int, std::span<const uint8_t>> iccChunks;
    // -1 until a first good chunk sets the count that the later ones must repeat.
    int iccCount = -1;
    bool iccBad = false;
    size_t at = 2;
    for (;;) {
        // Running out of bytes after a scan means a picture cut short; before one, the markers
        // themselves are broken.
        if (at + 2 > d.size()) return RefusedJpeg(scanSeen ? "JPEG data without its end" : "damaged JPEG markers");
        if (d[at] != 0xFF) return RefusedJpeg("damaged JPEG markers");
        const uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == kEOI) {
            if (!scanSeen) return RefusedJpeg("JPEG without a frame header");
            f.End = at + 2;
            break;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (at + 4 > d.size()) return RefusedJpeg(scanSeen ? "JPEG data without its end" : "damaged JPEG markers");
        // The length counts its own two bytes but not the marker: a length of 67 leaves a body of
        // 65, one 8-bit quantisation table.
        const size_t len = Be16(d, at + 2);
        if (len < 2 || at + 2 + len > d.size())
            return RefusedJpeg(scanSeen ? "JPEG data without its end" : "damaged JPEG markers");
        std::span<const uint8_t> body = d.subspan(at + 4, len - 2);
        if (marker == kAPP14 && !scanSeen && StartsWith(body, "Adobe", 5)) f.Adobe = true;
        if (marker == kAPP2 && !scanSeen && StartsWith(body, "ICC_PROFILE\0", 12)) {
            // Chunks are numbered from 1 up to the count. A bad or repeated one costs the picture
            // its profile, not its embedding.
            if (body.size() < 14 || body[12] == 0 || body[13] == 0 || body[12] > body[13] ||
                (iccCount >= 0 && iccCount != body[13]) || iccChunks.count(body[12]))
                iccBad = true;
            else
                iccCount = body[13], iccChunks[body[12]] = body.subspan(14);
        }
        if (marker == kDQT) {
            // One segment may hold several tables, each of 65 bytes, or 129 with 16-bit values.
            for (size_t p = 0; p < body.size();) {
                const int precision = body[p] >> 4, id = body[p] & 15;
                const size_t size = 1 + 64 * (precision ? 2 : 1);
                if (id > 3 || precision > 1 || p + size > body.size()) return RefusedJpeg("damaged JPEG markers");
                quant[static_cast<size_t>(id)] = true;
                p += size;
            }
        }
        if (marker == kDHT) {
            for (size_t p = 0; p < body.size();) {
                // 17 is the class and id byte plus 16 counts, whose sum says how many symbol bytes
                // follow.
                if (p + 17 > body.size()) return RefusedJpeg("damaged JPEG markers");
                const int cls = body[p] >> 4, id = body[p] & 15;
                size_t count = 0;
                for (size_t i = 1; i <= 16; ++i) count += body[p + i];
                if (cls > 1 || id > 3 || count > 256 || p + 17 + count > body.size())
                    return RefusedJpeg("damaged JPEG markers");
                (cls == 0 ? dcTable : acTable)[static_cast<size_t>(id)] = true;
                p += 17 + count;
            }
        }
        if (marker == kDAC) return RefusedJpeg("arithmetic coding");
        const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != kDHT && marker != kDAC && marker != 0xC8;
        if (isFrame) {
            if (frameSeen) return RefusedJpeg("damaged JPEG markers");
            frameSeen = true;
            // These three tests leave only C0, C1 and C2: baseline, extended and progressive
            // Huffman frames.
            if (marker >= 0xC9) return RefusedJpeg("arithmetic coding");
            if (marker == 0xC3 || marker == 0xC7) return RefusedJpeg("lossless JPEG");
            if (marker == 0xC5 || marker == 0xC6) return RefusedJpeg("hierarchical JPEG");
            if (body.size() < 6) return RefusedJpeg("damaged JPEG markers");
            frame.Precision = body[0];
            f.Height = Be16(body, 1);
            f.Width = Be16(body, 3);
            f.Components = body[5];
            f.Progressive = marker == kSOF2;
            if (frame.Precision != 8) return RefusedJpeg(std::to_string(frame.Precision) + "-bit samples");
            if (f.Width == 0) return RefusedJpeg("JPEG without a frame size");
            // A height given later by a DNL marker is one few readers take.
            if (f.Height == 0) return RefusedJpeg("JPEG without a frame height");
            if (f.Components != 1 && f.Components != 3 && f.Components != 4)
                return RefusedJpeg("JPEG of " + std::to_string(f.Components) + " components");
            if (body.size() < 6 + 3 * static_cast<size_t>(f.Components)) return RefusedJpeg("damaged JPEG markers");
            for (int c = 0; c < f.Components; ++c) {
                const int tq = body[6 + 3 * c + 2];
                if (tq > 3) return RefusedJpeg("damaged JPEG markers");
                frame.QuantOf[body[6 + 3 * c]] = tq;
            }
        }
        if (marker == kDNL) return RefusedJpeg("JPEG without a frame height");
        // For a scan header this lands on the first byte of coded data.
        at += 2 + len;
        if (marker != kSOS) continue;

        // A scan: every table it decodes with must be in the data already,
        // else a reader has nothing to decode it with (libjpeg alone
        // supplies the standard Huffman tables of motion JPEG).
        if (!frameSeen) return RefusedJpeg("damaged JPEG markers");
        if (body.empty() || body.size() < 1 + 2 * static_cast<size_t>(body[0]) + 3) return RefusedJpeg("damaged JPEG markers");
        const int n = body[0];
        // With three components the body has 10 bytes: ss is byte 7, and ah the high half of byte
        // 9.
        const int ss = body[1 + 2 * n], ah = body[3 + 2 * n] >> 4;
        for (int k = 0; k < n; ++k) {
            auto q = frame.QuantOf.find(body[1 + 2 * k]);
            if (q == frame.QuantOf.end()) return RefusedJpeg("damaged JPEG markers");
            if (!quant[static_cast<size_t>(q->second)]) return RefusedJpeg("no quantisation table of its own");
            const int td = body[2 + 2 * k] >> 4, ta = body[2 + 2 * k] & 15;
            if (td > 3 || ta > 3) return RefusedJpeg("damaged JPEG markers");
            // A progressive scan uses one kind of table at most: DC for a first pass (ss 0, ah 0),
            // AC when ss is above 0, and none when it refines DC (ss 0, ah 1), which is sent as
            // plain bits.
            const bool needsDc = !f.Progressive || (ss == 0 && ah == 0);
            const bool needsAc = !f.Progressive || ss > 0;
            if ((needsDc && !dcTable[static_cast<size_t>(td)]) || (needsAc && !acTable[static_cast<size_t>(ta)]))
                return RefusedJpeg("no Huffman table of its own");
        }
        scanSeen = true;
        at = SkipEntropyData(d, at);
    }
    // Keys are distinct and within 1 to the count, so an equal size proves that no chunk is
    // missing. The map's order joins them rightly even if they were stored out of order.
    if (!iccBad && iccCount > 0 && static_cast<int>(iccChunks.size()) == iccCount) {
        for (const auto& [seq, chunk] : iccChunks) f.Icc.insert(f.Icc.end(), chunk.begin(), chunk.end());
    }
    f.Embeddable = true;
    return f;
}

TJpegFacts RefusedJpeg(std::string why) {
    TJpegFacts f;
    f.Refusal = std::move(why);
    return f;
}
