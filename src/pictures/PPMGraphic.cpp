#include "pictures/PPMGraphic.h"

#include "pictures/GreyPalette.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/CheckedMath.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

namespace {

constexpr const char* kNotPPM = "Not a valid ppm file.";
constexpr const char* kReadError = "PPM: Stream read error.";

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }


// Samples of a map whose maximum value is above 255 are scaled to 8 bits,
// rounding to the nearest; values above the maximum saturate.
uint8_t Scale(uint32_t v, uint32_t maxValue) {
    if (v >= maxValue) return 255;
    return static_cast<uint8_t>((uint64_t{v} * 255 + maxValue / 2) / maxValue);
}

// Clears the stream pointer however the load ends, so no reference outlives it.
struct StreamGuard {
    TStream*& slot;
    ~StreamGuard() { slot = nullptr; }
};

}  // namespace

bool TPPMGraphic::AtEnd() {
    if (index_ < filled_) return false;
    return stream_->Remaining() == 0;
}

int64_t TPPMGraphic::Available() {
    return static_cast<int64_t>(filled_ - std::min(index_, filled_)) + stream_->Remaining();
}

uint8_t TPPMGraphic::ReadByte() {
    if (index_ >= filled_) {
        const int64_t got = stream_->Read(buffer_.data(), kBufferSize);
        if (got <= 0) throw Exception(kReadError);
        filled_ = static_cast<size_t>(got);
        index_ = 0;
    }
    return buffer_[index_++];
}

void TPPMGraphic::ReadBytes(uint8_t* dest, size_t count) {
    while (count > 0) {
        if (index_ >= filled_) {
            const int64_t got = stream_->Read(buffer_.data(), kBufferSize);
            if (got <= 0) throw Exception(kReadError);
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

void TPPMGraphic::LoadFromStream(TStream& stream) {
    SetSize(0, 0);
    stream_ = &stream;
    StreamGuard guard{stream_};
    index_ = filled_ = kBufferSize;

    // The magic line: "P" and the kind; a comment may follow it.
    if (ReadByte() != 'P') throw Exception(kNotPPM);
    std::string kindText;
    if (!AtEnd()) {
        const uint8_t c = ReadByte();
        if (c != '\n' && c != '\r' && c != '#') kindText.push_back(static_cast<char>(c));
        else if (c == '#') SkipComment();
    }
    if (kindText.size() != 1 || !IsDigit(static_cast<uint8_t>(kindText[0])))
        throw EConvertError(FormatMessage(msg::InvalidInteger, PrintableText(kindText)));
    const int kind = kindText[0] - '0';
    if (kind < 1 || kind > 6) return;

    // Width, height and maximum value may sit on the magic line as well as
    // on the lines after it.
    const uint32_t w = ReadNumber();
    const uint32_t h = ReadNumber();
    uint32_t maxValue = 1;
    if (kind != 1 && kind != 4) maxValue = ReadNumber();
    const bool wide = maxValue > 255;
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);

    TPixelFormat pf = pf24bit;
    if (kind == 1 || kind == 4) pf = pf1bit;
    else if (kind == 2 || kind == 5) pf = pf8bit;
    const int samplesPerPixel = pf == pf24bit ? 3 : 1;
    Budget().CheckImage(width, height, BitsPerPixel(pf));

    // A map that cannot hold its samples would fail on the last of them:
    // fail before the picture is allocated.
    const int64_t samples = static_cast<int64_t>(*CheckedProduct({width, height, samplesPerPixel}));
    int64_t needed = 0;
    switch (kind) {
        case 1: needed = samples; break;
        case 2: case 3: needed = samples > 0 ? 2 * samples - 1 : 0; break;
        case 4: needed = (int64_t{width} + 7) / 8 * height; break;
        default: needed = samples * (wide ? 2 : 1); break;
    }
    if (Available() < needed) throw Exception(kReadError);

    SetPixelFormat(pf);
    if (pf == pf1bit) SetPalette({{255, 255, 255}, {0, 0, 0}});
    else if (pf == pf8bit) SetPalette(GreyRamp256());
    SetSize(width, height);
    if (width == 0 || height == 0) return;

    const size_t wpx = static_cast<size_t>(width);
    std::vector<uint8_t> row(wpx * static_cast<size_t>(samplesPerPixel) * (wide ? 2 : 1));
    for (int y = 0; y < height; ++y) {
        auto line = ScanLine(y);
        uint8_t* d = line.data();
        switch (kind) {
            case 1: {
                std::memset(d, 0, (wpx + 7) / 8);
                for (size_t x = 0; x < wpx; ++x)
                    if (ReadNumber(true) & 1) d[x >> 3] = static_cast<uint8_t>(d[x >> 3] | (0x80u >> (x & 7)));
                break;
            }
            case 2:
            case 3: {
                const size_t n = wpx * static_cast<size_t>(samplesPerPixel);
                for (size_t i = 0; i < n; ++i) {
                    const uint32_t v = ReadNumber();
                    row[i] = wide ? Scale(v, maxValue) : static_cast<uint8_t>(v & 0xFF);
                }
                break;
            }
            case 4:
                ReadBytes(d, (wpx + 7) / 8);
                break;
            default: {
                const size_t n = wpx * static_cast<size_t>(samplesPerPixel);
                ReadBytes(row.data(), row.size());
                if (wide) {
                    for (size_t i = 0; i < n; ++i)
                        row[i] = Scale((uint32_t{row[2 * i]} << 8) | row[2 * i + 1], maxValue);
                }
                break;
            }
        }
        if (kind == 2 || kind == 5) {
            std::memcpy(d, row.data(), wpx);
        } else if (kind == 3 || kind == 6) {
            const uint8_t* s = row.data();
            for (size_t x = 0; x < wpx; ++x, d += 3, s += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        }
    }
    Changed();
}
