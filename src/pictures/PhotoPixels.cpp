/*
 * Serves readers that decode a whole file from memory: it loads the rest of the stream, turns
 * error details into French messages, and stores decoded pixels over white in a 24-bit bitmap.
 * PhotoError picks a text by comparing the detail with fixed English phrases, then has
 * PhotoMessage fill it in. Both bitmap functions end in StoreRunOverWhite, which takes red first
 * and writes blue first; the deep one brings each row to 8 bits through the colour transform
 * beforehand. The bitmap's own size drives their loops, so the source must hold that many rows and
 * pixels.
 */
#include "pictures/PhotoPixels.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/core/ReaderMessages.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"

#include <algorithm>
#include <thread>
#include <vector>

std::vector<uint8_t> ReadRestOfStream(TStream& stream, const TDecodeBudget& budget, const char* format) {
    const int64_t n = stream.Remaining();
    if (n <= 0) throw EInvalidGraphic(PhotoError(format, "empty file"));
    // The budget is asked before the vector exists, so a size it refuses costs no memory.
    budget.CheckBytes(static_cast<uint64_t>(n));
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    return bytes;
}

std::string PhotoMessage(const char* format, const char* text, std::initializer_list<std::string_view> more) {
    // The format is argument 0 and fills the first %s. A mark with no argument left vanishes, and
    // surplus arguments are ignored.
    std::vector<std::string_view> args{format};
    args.insert(args.end(), more.begin(), more.end());
    std::string out;
    size_t next = 0;
    for (size_t i = 0; text[i]; ++i) {
        // Looking one character ahead stays inside the text: after a last '%' comes the
        // terminating zero, and that '%' is copied as it is.
        if (text[i] == '%' && text[i + 1] == 's') {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string PhotoError(const char* format, const std::string& detail) {
    // A library's own text may end in a newline (libheif's do), or in spaces.
    size_t end = detail.size();
    while (end > 0 && (detail[end - 1] == '\n' || detail[end - 1] == '\r' || detail[end - 1] == ' ' || detail[end - 1] == '\t'))
        --end;
    const std::string said = detail.substr(0, end);
    struct Known {
        const char* said;
        const char* text;
    };
    static const Known known[] = {
        {"empty file", msg::photo::Empty},
        {"not a WebP file", msg::photo::NotThisFormat},
        {"not a HEIF or AVIF file", msg::photo::NotThisFormat},
        {"not a JPEG XL file", msg::photo::NotThisFormat},
        {"out of memory", msg::photo::OutOfMemory},
        {"truncated data", msg::photo::Truncated},
        {"unsupported feature", msg::photo::Unsupported},
        {"cannot start the decoder", msg::photo::DecoderFailed},
        {"library version mismatch", msg::photo::DecoderFailed},
        {"no picture in the file", msg::photo::NoPicture},
        {"animation without frames", msg::photo::NoPicture},
    };
    // The whole trimmed detail must match, case included; a longer sentence that merely contains a
    // phrase goes on to the damaged texts.
    for (const Known& k : known)
        if (said == k.said) return PhotoMessage(format, k.text);
    // The English findings that all mean a damaged file; any other is the
    // reader's own, in French, and follows.
    static const char* const damages[] = {
        "damaged data", "damaged header", "damaged animation", "damaged animation frame",
        "damaged or truncated animation", "invalid picture size", "invalid parameter", "cannot read the data",
        "cannot decode the picture", "the decoder returned no picture",
    };
    const std::string damaged = PhotoMessage(format, msg::photo::Damaged);
    for (const char* d : damages)
        if (said == d) return damaged;
    return said.empty() ? damaged : damaged + " : " + said;
}

void StoreRunOverWhite(uint8_t* d, const uint8_t* s, int count, bool alpha) {
    if (!alpha) {
        for (int x = 0; x < count; ++x, s += 3, d += 3) d[0] = s[2], d[1] = s[1], d[2] = s[0];
        return;
    }
    for (int x = 0; x < count; ++x, s += 4, d += 3) {
        const unsigned a = s[3];
        if (a == 255) {
            d[0] = s[2], d[1] = s[1], d[2] = s[0];
        } else {
            // The blend the PNG pictures draw with, over white.
            auto over = [a](unsigned c) {
                // Adding 255 before the shift keeps white exact: c = 255 gives 65280 >> 8 = 255
                // whatever a is. Black at a = 128 gives (127 * 255 + 255) >> 8 = 127.
                return static_cast<uint8_t>((c * a + (255u - a) * 255u + 255u) >> 8);
            };
            d[0] = over(s[2]), d[1] = over(s[1]), d[2] = over(s[0]);
        }
    }
}

void StoreOverWhite(TBitmap& dest, const uint8_t* pixels, size_t stride, bool alpha) {
    for (int y = 0; y < dest.Height(); ++y)
        StoreRunOverWhite(dest.ScanLine(y).data(), pixels + static_cast<size_t>(y) * stride, dest.Width(), alpha);
}

void StoreDeepOverWhite(TBitmap& dest, const uint8_t* pixels, size_t stride, bool alpha, int bits,
                        const TColorTransform& transform) {
    const size_t w = static_cast<size_t>(dest.Width());
    const int h = dest.Height();
    const size_t channels = alpha ? 4 : 3;
    const uint32_t max = (1u << bits) - 1;
    auto band = [&](int y0, int y1) {
        // Each band has its own scratch rows, so threads do not overwrite each other's samples.
        std::vector<uint16_t> deep(w * 3);
        std::vector<uint8_t> converted(w * 3), run(w * channels);
        for (int y = y0; y < y1; ++y) {
            const uint8_t* s = pixels + static_cast<size_t>(y) * stride;
            auto sample = [&](size_t i) {
                // Clamping to max keeps the scaled value within 16 bits. At 10 bits, 512 becomes
                // (512 * 65535 + 511) / 1023 = 32800; at 16 bits the largest product still fits in
                // 32 unsigned bits.
                const uint32_t v = std::min<uint32_t>(uint32_t{s[2 * i]} | (uint32_t{s[2 * i + 1]} << 8), max);
                return (v * 65535u + max / 2) / max;  // to the full 16 bits
            };
            // Red (c = 0) lands at index 2, because the transform works on blue, green, red.
            for (size_t x = 0; x < w; ++x)
                for (size_t c = 0; c < 3; ++c) deep[x * 3 + 2 - c] = static_cast<uint16_t>(sample(x * channels + c));
            transform.ApplyBGR16(deep.data(), converted.data(), w);
            for (size_t x = 0; x < w; ++x) {
                uint8_t* d = run.data() + x * channels;
                // Back to red first, since StoreRunOverWhite swaps the order once more.
                d[0] = converted[x * 3 + 2], d[1] = converted[x * 3 + 1], d[2] = converted[x * 3];
                // Alpha bypasses the colour transform and is only rounded to 8 bits: 32768 gives
                // 128.
                if (alpha) d[3] = static_cast<uint8_t>((sample(x * 4 + 3) * 255u + 32767u) / 65535u);
            }
            StoreRunOverWhite(dest.ScanLine(y).data(), run.data(), static_cast<int>(w), alpha);
        }
    };
    const uint64_t count = uint64_t{w} * static_cast<uint64_t>(h);
    // Under 262144 pixels one thread does it all. hardware_concurrency may return 0, which the
    // clamp raises to 1.
    const unsigned threads = count < (uint64_t{1} << 18) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Rounded up so that the bands cover the full height: 10 rows on 4 threads give bands of 3, 3,
    // 3 and 1.
    const int step = (h + static_cast<int>(threads) - 1) / static_cast<int>(threads);
    std::vector<std::thread> workers;
    for (int y = step; y < h; y += step) workers.emplace_back(band, y, std::min(h, y + step));
    // The calling thread does the first band itself. The joins must follow before returning, as
    // the workers use this function's locals by reference.
    band(0, std::min(h, step));
    for (auto& t : workers) t.join();
}
