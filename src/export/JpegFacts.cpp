#include "export/JpegFacts.h"

#include <utility>

namespace {
constexpr uint8_t kSOI = 0xD8, kSOF0 = 0xC0, kDHT = 0xC4, kDAC = 0xCC, kAPP14 = 0xEE, kSOS = 0xDA, kEOI = 0xD9;

TJpegFacts Refuse(std::string why) {
    TJpegFacts f;
    f.Refusal = std::move(why);
    return f;
}

uint16_t Be16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] << 8 | d[at + 1]); }
}  // namespace

TJpegFacts InspectJpeg(std::span<const uint8_t> d) {
    if (d.size() < 4 || d[0] != 0xFF || d[1] != kSOI) return Refuse("not JPEG data");
    bool adobe = false;
    size_t at = 2;
    while (at + 4 <= d.size()) {
        if (d[at] != 0xFF) return Refuse("damaged JPEG markers");
        uint8_t marker = d[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        size_t len = Be16(d, at + 2);
        if (len < 2 || at + 2 + len > d.size()) return Refuse("damaged JPEG markers");
        std::span<const uint8_t> body = d.subspan(at + 4, len - 2);
        if (marker == kAPP14 && body.size() >= 5 && body[0] == 'A' && body[1] == 'd' && body[2] == 'o' &&
            body[3] == 'b' && body[4] == 'e')
            adobe = true;
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != kDHT && marker != kDAC && marker != 0xC8;
        if (frame) {
            if (marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE) return Refuse("progressive JPEG");
            if (marker != kSOF0) return Refuse("JPEG that is not baseline");
            if (body.size() < 6) return Refuse("damaged JPEG markers");
            TJpegFacts f;
            int precision = body[0];
            f.Height = Be16(body, 1);
            f.Width = Be16(body, 3);
            f.Components = body[5];
            f.Adobe = adobe;
            if (precision != 8) return Refuse("JPEG that is not 8 bits");
            if (f.Width == 0 || f.Height == 0) return Refuse("JPEG without a frame size");
            if (f.Components != 1 && f.Components != 3 && f.Components != 4)
                return Refuse("JPEG of " + std::to_string(f.Components) + " components");
            if (body.size() < 6 + 3 * static_cast<size_t>(f.Components)) return Refuse("damaged JPEG markers");
            // Cut data would show cut on the page: the normal export reports it.
            size_t end = d.size();
            while (end > 2 && d[end - 1] == 0) --end;
            if (d[end - 2] != 0xFF || d[end - 1] != kEOI) return Refuse("JPEG data without its end");
            f.Embeddable = true;
            return f;
        }
        if (marker == kSOS) break;
        at += 2 + len;
    }
    return Refuse("JPEG without a frame header");
}
