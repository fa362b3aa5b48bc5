#include "pictures/PhotoPixels.h"

#include <string_view>
#include <vector>

#include "pictures/PhotoMessages.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

std::vector<uint8_t> ReadRestOfStream(TStream& stream, const TDecodeBudget& budget, const char* format) {
    const int64_t n = stream.Remaining();
    if (n <= 0) throw EInvalidGraphic(PhotoError(format, photomsg::Empty));
    budget.CheckBytes(static_cast<uint64_t>(n));
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    stream.ReadBuffer(bytes.data(), n);
    return bytes;
}

std::string PhotoError(const char* format, const std::string& detail) {
    return PhotoError(format, photomsg::Damaged) + " : " + detail;
}

std::string PhotoError(const char* format, const char* text, std::initializer_list<std::string_view> more) {
    std::vector<std::string_view> args{format};
    args.insert(args.end(), more.begin(), more.end());
    std::string out;
    size_t next = 0;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] == '%' && text[i + 1] == 's') {
            if (next < args.size()) out += args[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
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
