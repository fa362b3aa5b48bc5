/*
 * Holds a raster picture as one block of 4-byte-aligned rows and lets its size, format and palette
 * change. ReadRowBGRX turns stored pixels of each format into a common 0x00RRGGBB word, on which
 * PixelColor and most of ConvertTo rest; SetPixelColor goes the other way. Size, format, stride
 * and pixel block describe each other, so SetSize and ConvertTo build the new pixels aside and
 * swap them in at the end. Indexed formats also depend on palette_, which NearestIndex searches.
 */
#include "platform/graphics/Bitmap.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/graphics/Canvas.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
bool IsIndexed(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }

uint32_t PackBGRX(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{b} | (uint32_t{g} << 8) | (uint32_t{r} << 16); }

TColor BGRXToColor(uint32_t p) {
    return RGBColor(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p));
}

std::vector<TPaletteEntry> Vga16() {
    static const uint8_t v[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                     {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                     {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                     {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    std::vector<TPaletteEntry> p;
    for (auto& e : v) p.push_back({e[0], e[1], e[2]});
    return p;
}

// 6 x 6 x 6 colour cube followed by 40 grey levels: a general palette for
// direct colours reduced to 8 bits.
std::vector<TPaletteEntry> Cube256() {
    // Entry r * 36 + g * 6 + b holds the cube colour. Black and white appear in both parts;
    // NearestIndex takes the first exact match, so white resolves to 215, not 255.
    std::vector<TPaletteEntry> p;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back({static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51)});
    for (int i = 0; i < 40; ++i) {
        auto v = static_cast<uint8_t>((i * 255 + 20) / 39);
        p.push_back({v, v, v});
    }
    return p;
}

constexpr size_t kHugePage = size_t{2} << 20;
// Below this a block is an ordinary allocation: for a smaller picture the
// 2 MB of alignment slack is not worth it.
constexpr size_t kHugeFrom = size_t{32} << 20;
}  // namespace

// A large block is taken with room for its alignment through the ordinary
// operator new (which the allocation checks of the tests see); the start of
// the ordinary block is kept just before the aligned one.
void* AllocatePixelMemory(size_t bytes) {
    // FreePixelMemory makes the same comparison to tell the two kinds of block apart, so the
    // threshold must match in both and the size handed back must be the one asked for here.
    if (bytes < kHugeFrom) return ::operator new(bytes);
    if (bytes > SIZE_MAX - kHugePage - sizeof(void*)) throw std::bad_alloc();
    auto* raw = static_cast<uint8_t*>(::operator new(bytes + kHugePage + sizeof(void*)));
    // Counting the pointer slot before rounding up leaves room for it in front of the aligned
    // block. With 8-byte pointers, raw at 0x200010 gives at = 0x200018 and an aligned start of
    // 0x400000.
    const auto at = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    auto* aligned = raw + ((at + kHugePage - 1) / kHugePage * kHugePage - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(aligned - sizeof(void*), &raw, sizeof(void*));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only a hint: without huge pages the block is used as it is.
    (void)::madvise(aligned, bytes / 4096 * 4096, MADV_HUGEPAGE);
#endif
    return aligned;
}

void FreePixelMemory(void* p, size_t bytes) noexcept {
    if (!p) return;
    if (bytes < kHugeFrom) {
        ::operator delete(p);
        return;
    }
    // The aligned address is not one operator new returned, so the original pointer is read back
    // from the slot before it.
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof(void*));
    ::operator delete(raw);
}

TBitmap::TBitmap() { palette_ = {}; }

TBitmap::TBitmap(int width, int height, TPixelFormat pf) {
    // The format comes first: on a still empty bitmap it just sets pf_ and, for indexed formats,
    // the default palette. SetSize then allocates and whitens once in the final format, with no
    // pixels to convert.
    SetPixelFormat(pf);
    SetSize(width, height);
}

// canvas_ is left out because a canvas is tied to the bitmap it was made for; the copy gets its
// own from Canvas() on demand.
TBitmap::TBitmap(const TBitmap& other)
    : TGraphicKind<TBitmap>(other),
      width_(other.width_),
      height_(other.height_),
      pf_(other.pf_),
      stride_(other.stride_),
      pixels_(other.pixels_),
      palette_(other.palette_),
      transparentColor_(other.transparentColor_) {}

TBitmap& TBitmap::operator=(const TBitmap& other) {
    if (this == &other) return *this;
    TGraphic::operator=(other);
    width_ = other.width_;
    height_ = other.height_;
    pf_ = other.pf_;
    stride_ = other.stride_;
    pixels_ = other.pixels_;
    palette_ = other.palette_;
    transparentColor_ = other.transparentColor_;
    return *this;
}

TBitmap::TBitmap(TBitmap&& other) noexcept
    : TGraphicKind<TBitmap>(other),
      width_(other.width_),
      height_(other.height_),
      pf_(other.pf_),
      stride_(other.stride_),
      pixels_(std::move(other.pixels_)),
      palette_(std::move(other.palette_)),
      transparentColor_(other.transparentColor_) {
    // The moved-from bitmap keeps its format but becomes a valid empty one: with zero height
    // ScanLine throws and PixelColor returns black instead of reaching for pixels that are gone.
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this == &other) return *this;
    // This object's change handler is set aside and put back, so it survives whatever the base
    // assignment does to OnChange.
    auto onChange = std::move(OnChange);
    TGraphic::operator=(other);
    OnChange = std::move(onChange);
    width_ = other.width_;
    height_ = other.height_;
    pf_ = other.pf_;
    stride_ = other.stride_;
    pixels_ = std::move(other.pixels_);
    palette_ = std::move(other.palette_);
    transparentColor_ = other.transparentColor_;
    other.width_ = other.height_ = 0;
    other.stride_ = 0;
    return *this;
}

TBitmap::~TBitmap() = default;

size_t TBitmap::StrideFor(int width, TPixelFormat pf) {
    // Computed in 64 bits so that a wide row cannot overflow. Ten pixels at 24 bits are 240 bits:
    // (240 + 31) / 32 = 8 words, so 32 bytes, 2 of them padding.
    uint64_t bits = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(BitsPerPixel(pf));
    return static_cast<size_t>(((bits + 31) / 32) * 4);
}

std::vector<TPaletteEntry> TBitmap::DefaultPalette(TPixelFormat pf) {
    switch (pf) {
        case pf1bit: return {{0, 0, 0}, {255, 255, 255}};
        case pf4bit: return Vga16();
        case pf8bit: return Cube256();
        default: return {};
    }
}

// White in every format: the palette index nearest to white for indexed ones.
// p is at a multiple of 4 bytes from the start of the pixels.
void TBitmap::FillWhite(uint8_t* p, size_t n) const {
    if (n == 0) return;
    if (IsIndexed(pf_)) {
        uint8_t idx = NearestIndex(clWhite);
        // One byte value fills a whole run of packed pixels: multiplying a 4-bit index by 17
        // repeats it in both halves (15 * 17 = 0xFF), and a 1-bit index becomes eight equal bits.
        uint8_t fill = pf_ == pf8bit ? idx : pf_ == pf4bit ? static_cast<uint8_t>(idx * 17) : (idx ? 0xFF : 0x00);
        std::memset(p, fill, n);
    } else if (pf_ == pf15bit) {
        // White at 15 bits is 0x7FFF, low byte first. The unused top bit stays clear, so a plain
        // 0xFF fill would not do, and p must start on a whole pixel.
        for (size_t i = 0; i + 1 < n; i += 2) p[i] = 0xFF, p[i + 1] = 0x7F;
    } else if (pf_ == pf32bit || pf_ == pfDevice) {
        for (size_t i = 0; i + 3 < n; i += 4) p[i] = p[i + 1] = p[i + 2] = 0xFF, p[i + 3] = 0;
    } else {
        std::memset(p, 0xFF, n);
    }
}

namespace {
// A picture the budget allows that the machine cannot hold is reported
// with its size, like one over the budget.
template <typename Pixels>
void ResizeOrReport(Pixels& px, size_t bytes, int w, int h) {
    try {
        px.resize(bytes);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(FormatMessage(msg::OutOfMemory, std::to_string(w) + " x " + std::to_string(h)));
    }
}
}  // namespace

void TBitmap::SetSize(int w, int h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    if (w == width_ && h == height_) return;
    Budget().CheckImage(w, h, BitsPerPixel(pf_));
    size_t newStride = StrideFor(w, pf_);
    // The new block is filled beside the old one, so a failed allocation leaves the bitmap as it
    // was.
    decltype(pixels_) px;
    ResizeOrReport(px, newStride * static_cast<size_t>(h), w, h);
    FillWhite(px.data(), px.size());
    const int keepH = std::min(h, height_);
    const int keptPixels = std::min(w, width_);
    const int bpp = BitsPerPixel(pf_);
    // Whole bytes go by memcpy and the rest bit by bit. Five kept pixels at 4 bits make 20 / 8 = 2
    // full bytes, and the loop below handles x = 4 alone.
    const size_t fullBytes = static_cast<size_t>(keptPixels) * static_cast<size_t>(bpp) / 8;
    for (int y = 0; y < keepH; ++y) {
        const uint8_t* src = pixels_.data() + static_cast<size_t>(y) * stride_;
        uint8_t* dst = px.data() + static_cast<size_t>(y) * newStride;
        if (fullBytes) std::memcpy(dst, src, fullBytes);
        // The pixels of a last, partly kept byte of a packed format.
        for (int x = static_cast<int>(fullBytes * 8 / static_cast<size_t>(bpp)); x < keptPixels; ++x) {
            int bit = x * bpp;
            // Pixels are packed from the high bit down. For x = 4 at 4 bits, bit is 16 and the
            // mask 0x0F << 4 = 0xF0, so the lower half of the byte keeps its white.
            auto mask = static_cast<uint8_t>(((1 << bpp) - 1) << (8 - bpp - bit % 8));
            uint8_t& d = dst[bit / 8];
            d = static_cast<uint8_t>((d & ~mask) | (src[bit / 8] & mask));
        }
    }
    pixels_ = std::move(px);
    stride_ = newStride;
    width_ = w;
    height_ = h;
    Changed();
}

void TBitmap::SetSizeForOverwrite(int w, int h) {
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    // Checked while the old picture is still there, so a size over the budget throws without
    // losing it.
    Budget().CheckImage(w, h, BitsPerPixel(pf_));
    const size_t newStride = StrideFor(w, pf_);
    // The old pixels go first, so that the two never take memory together;
    // a failed allocation leaves an empty bitmap.
    pixels_ = {};
    width_ = height_ = 0;
    stride_ = 0;
    ResizeOrReport(pixels_, newStride * static_cast<size_t>(h), w, h);
    stride_ = newStride;
    width_ = w;
    height_ = h;
    // The last 4-byte word of each row may hold padding that no writer of
    // pixels touches; it gets the white SetSize gives it.
    const size_t used = (static_cast<size_t>(w) * static_cast<size_t>(BitsPerPixel(pf_)) + 7) / 8;
    // Rounding down keeps FillWhite on a 4-byte start. Five 24-bit pixels use 15 bytes, so padFrom
    // is 12 and bytes 12 to 15 turn white; the caller then overwrites 12 to 14.
    const size_t padFrom = used / 4 * 4;
    if (padFrom < newStride) {
        for (int y = 0; y < h; ++y)
            FillWhite(pixels_.data() + static_cast<size_t>(y) * newStride + padFrom, newStride - padFrom);
    }
    Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat pf) {
    if (pf == pf_) {
        if (IsIndexed(pf) && palette_.empty()) palette_ = DefaultPalette(pf);
        return;
    }
    ConvertTo(pf);
    Changed();
}

void TBitmap::SetPalette(std::vector<TPaletteEntry> entries) {
    // Pixels store an index of at most one byte, so entries past 256 could not be reached. The
    // stored indices are not remapped: existing pixels take on the colours now at their positions.
    if (entries.size() > 256) entries.resize(256);
    palette_ = std::move(entries);
    Changed();
}

std::span<uint8_t> TBitmap::ScanLine(int y) {
    if (y < 0 || y >= height_) throw EInvalidOperation("Scan line index out of range");
    // The span takes in the row's padding, and it dangles once the size or format changes, because
    // those replace the pixel block.
    return {pixels_.data() + static_cast<size_t>(y) * stride_, stride_};
}

std::span<const uint8_t> TBitmap::ScanLine(int y) const {
    if (y < 0 || y >= height_) throw EInvalidOperation("Scan line index out of range");
    return {pixels_.data() + static_cast<size_t>(y) * stride_, stride_};
}

uint8_t TBitmap::NearestIndex(TColor c) const {
    const auto& pal = palette_.empty() ? DefaultPalette(IsIndexed(pf_) ? pf_ : pf8bit) : palette_;
    int best = 0;
    int bestD = 1 << 30;
    int r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    // A palette may hold more entries than the format can index, so the search stops at what a
    // pixel can store; SetPixelColor and ConvertTo rely on this to pack the result without
    // masking.
    size_t n = std::min<size_t>(pal.size(), pf_ == pf1bit ? 2 : pf_ == pf4bit ? 16 : 256);
    for (size_t i = 0; i < n; ++i) {
        int dr = pal[i].Red - r, dg = pal[i].Green - g, db = pal[i].Blue - b;
        // Weighted squared distance: being off by 10 costs 400 in green, 300 in red and 200 in
        // blue. The strict comparison below lets the lowest index win a tie.
        int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return static_cast<uint8_t>(best);
}

void TBitmap::ReadRowBGRX(int y, int x0, int count, uint32_t* out) const {
    // Nothing is range-checked here: y and the columns x0 to x0 + count - 1 must lie inside the
    // picture, as PixelColor makes sure before its call, and out must hold count words.
    const uint8_t* row = pixels_.data() + static_cast<size_t>(y) * stride_;
    auto palColor = [&](unsigned idx) -> uint32_t {
        if (idx < palette_.size()) return PackBGRX(palette_[idx].Red, palette_[idx].Green, palette_[idx].Blue);
        return 0;
    };
    switch (pf_) {
        case pf1bit:
            for (int i = 0; i < count; ++i) {
                int x = x0 + i;
                out[i] = palColor((row[x >> 3] >> (7 - (x & 7))) & 1);
            }
            break;
        case pf4bit:
            for (int i = 0; i < count; ++i) {
                int x = x0 + i;
                out[i] = palColor((x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
            }
            break;
        case pf8bit:
            for (int i = 0; i < count; ++i) out[i] = palColor(row[x0 + i]);
            break;
        case pf15bit:
            for (int i = 0; i < count; ++i) {
                unsigned w = row[(x0 + i) * 2] | (row[(x0 + i) * 2 + 1] << 8);
                unsigned r = (w >> 10) & 31, g = (w >> 5) & 31, b = w & 31;
                // Repeating the top bits at the bottom makes the full range come out exactly: 31
                // gives 248 | 7 = 255, where a bare shift would stop at 248.
                out[i] = PackBGRX(static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 3) | (g >> 2)),
                                  static_cast<uint8_t>((b << 3) | (b >> 2)));
            }
            break;
        case pf16bit:
            for (int i = 0; i < count; ++i) {
                unsigned w = row[(x0 + i) * 2] | (row[(x0 + i) * 2 + 1] << 8);
                unsigned r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
                out[i] = PackBGRX(static_cast<uint8_t>((r << 3) | (r >> 2)), static_cast<uint8_t>((g << 2) | (g >> 4)),
                                  static_cast<uint8_t>((b << 3) | (b >> 2)));
            }
            break;
        case pf24bit:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + (x0 + i) * 3;
                out[i] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            }
            break;
        case pf32bit:
        case pfDevice:
            for (int i = 0; i < count; ++i) {
                const uint8_t* p = row + (x0 + i) * 4;
                out[i] = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            }
            break;
    }
}

TColor TBitmap::PixelColor(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return clBlack;
    uint32_t p;
    ReadRowBGRX(y, x, 1, &p);
    return BGRXToColor(p);
}

void TBitmap::SetPixelColor(int x, int y, TColor c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* row = pixels_.data() + static_cast<size_t>(y) * stride_;
    uint8_t r = RedOf(c), g = GreenOf(c), b = BlueOf(c);
    switch (pf_) {
        case pf1bit: {
            uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
            if (NearestIndex(c)) row[x >> 3] |= m;
            else row[x >> 3] &= static_cast<uint8_t>(~m);
            break;
        }
        case pf4bit: {
            uint8_t i = NearestIndex(c);
            uint8_t& d = row[x >> 1];
            d = (x & 1) ? static_cast<uint8_t>((d & 0xF0) | i) : static_cast<uint8_t>((d & 0x0F) | (i << 4));
            break;
        }
        case pf8bit: row[x] = NearestIndex(c); break;
        case pf15bit: {
            unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
            row[x * 2] = static_cast<uint8_t>(w);
            row[x * 2 + 1] = static_cast<uint8_t>(w >> 8);
            break;
        }
        case pf16bit: {
            unsigned w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
            row[x * 2] = static_cast<uint8_t>(w);
            row[x * 2 + 1] = static_cast<uint8_t>(w >> 8);
            break;
        }
        case pf24bit:
            row[x * 3] = b, row[x * 3 + 1] = g, row[x * 3 + 2] = r;
            break;
        case pf32bit:
        case pfDevice:
            row[x * 4] = b, row[x * 4 + 1] = g, row[x * 4 + 2] = r;
            break;
    }
}

void TBitmap::ConvertTo(TPixelFormat pf) {
    TPixelFormat from = pf_;
    if (width_ == 0 || height_ == 0) {
        pf_ = pf;
        stride_ = StrideFor(width_, pf);
        pixels_.assign(stride_ * static_cast<size_t>(height_), 0xFF);
        // With no pixels to convert, a palette set beforehand survives a move to an equal or wider
        // indexed format; otherwise the default one is put in.
        if (IsIndexed(pf) && !(IsIndexed(from) && BitsPerPixel(from) <= BitsPerPixel(pf) && !palette_.empty()))
            palette_ = DefaultPalette(pf);
        if (!IsIndexed(pf)) palette_.clear();
        return;
    }
    Budget().CheckImage(width_, height_, BitsPerPixel(pf));
    // Built in a separate bitmap while this one still answers ReadRowBGRX in the old format; a
    // throw before the swap at the end leaves it untouched.
    TBitmap out;
    out.SetBudget(Budget());
    out.pf_ = pf;
    out.width_ = width_;
    out.height_ = height_;
    out.stride_ = StrideFor(width_, pf);
    // Zeros matter for indexed output: the 1-bit writer below just sets bits, and unset ones have
    // to read as index 0.
    out.pixels_.assign(out.stride_ * static_cast<size_t>(height_), 0);

    std::vector<uint32_t> row(static_cast<size_t>(width_));
    if (IsIndexed(from) && IsIndexed(pf) && BitsPerPixel(from) < BitsPerPixel(pf)) {
        // Widening an indexed picture keeps its indices and its palette.
        out.palette_ = palette_;
        for (int y = 0; y < height_; ++y) {
            const uint8_t* s = pixels_.data() + y * stride_;
            uint8_t* d = out.pixels_.data() + y * out.stride_;
            for (int x = 0; x < width_; ++x) {
                unsigned idx = from == pf1bit ? (s[x >> 3] >> (7 - (x & 7))) & 1
                                              : ((x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4));
                if (pf == pf8bit) d[x] = static_cast<uint8_t>(idx);
                else d[x >> 1] = static_cast<uint8_t>((x & 1) ? (d[x >> 1] | idx) : (idx << 4));
            }
        }
    } else if (IsIndexed(pf)) {
        // Direct colours (or a narrower indexed format): an exact palette of
        // the colours used when they fit, else the general palette.
        size_t maxColors = size_t{1} << BitsPerPixel(pf);
        std::unordered_map<uint32_t, uint8_t> used;
        std::vector<TPaletteEntry> exact;
        bool fits = true;
        for (int y = 0; y < height_ && fits; ++y) {
            ReadRowBGRX(y, 0, width_, row.data());
            for (uint32_t p : row) {
                if (used.count(p)) continue;
                // Tested before the insertion, so a picture with exactly maxColors colours still
                // fits and the index cast to a byte stays within 255.
                if (used.size() == maxColors) {
                    fits = false;
                    break;
                }
                used.emplace(p, static_cast<uint8_t>(exact.size()));
                exact.push_back({static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
            }
        }
        out.palette_ = fits ? exact : DefaultPalette(pf);
        if (fits && pf == pf1bit && exact.size() == 1) out.palette_.push_back({255, 255, 255});
        // With an exact palette the map holds each colour of the picture and no search is needed;
        // otherwise it starts empty and remembers earlier searches.
        std::unordered_map<uint32_t, uint8_t> cache = fits ? used : std::unordered_map<uint32_t, uint8_t>{};
        for (int y = 0; y < height_; ++y) {
            ReadRowBGRX(y, 0, width_, row.data());
            uint8_t* d = out.pixels_.data() + y * out.stride_;
            for (int x = 0; x < width_; ++x) {
                auto it = cache.find(row[x]);
                uint8_t idx;
                if (it != cache.end()) idx = it->second;
                else {
                    idx = out.NearestIndex(BGRXToColor(row[x]));
                    if (cache.size() < 65536) cache.emplace(row[x], idx);
                }
                if (pf == pf8bit) d[x] = idx;
                else if (pf == pf4bit) d[x >> 1] = static_cast<uint8_t>((x & 1) ? (d[x >> 1] | idx) : (idx << 4));
                else if (idx) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
    } else {
        for (int y = 0; y < height_; ++y) {
            ReadRowBGRX(y, 0, width_, row.data());
            uint8_t* d = out.pixels_.data() + y * out.stride_;
            if (pf == pf24bit) {
                for (int x = 0; x < width_; ++x) {
                    d[x * 3] = static_cast<uint8_t>(row[x]);
                    d[x * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
                    d[x * 3 + 2] = static_cast<uint8_t>(row[x] >> 16);
                }
            } else if (pf == pf32bit || pf == pfDevice) {
                // ReadRowBGRX drops the fourth byte, so between the two 32-bit formats it is taken
                // from the source row; from other formats it becomes 0.
                const bool keepFourth = (from == pf32bit || from == pfDevice);
                const uint8_t* s = pixels_.data() + y * stride_;
                for (int x = 0; x < width_; ++x) {
                    d[x * 4] = static_cast<uint8_t>(row[x]);
                    d[x * 4 + 1] = static_cast<uint8_t>(row[x] >> 8);
                    d[x * 4 + 2] = static_cast<uint8_t>(row[x] >> 16);
                    d[x * 4 + 3] = keepFourth ? s[x * 4 + 3] : 0;
                }
            } else {
                for (int x = 0; x < width_; ++x) out.SetPixelColor(x, y, BGRXToColor(row[x]));
            }
        }
    }
    // From here on nothing can fail, so the fields change together. A direct format ends up with
    // the empty palette of out.
    pf_ = pf;
    stride_ = out.stride_;
    pixels_ = std::move(out.pixels_);
    palette_ = std::move(out.palette_);
}

TCanvas& TBitmap::Canvas() {
    if (!canvas_) canvas_ = std::make_unique<TCanvas>(*this);
    return *canvas_;
}

void TBitmap::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    TColor key = transparentColor_;
    // The key colour goes along only when Transparent() holds; otherwise the pointer is null.
    canvas.StretchBitmap(rect, *this, canvas.StretchMode, Transparent() ? &key : nullptr);
}

void TBitmap::Assign(const TGraphic& source) {
    if (&source == this) return;
    // Bitmaps, derived kinds included, are copied directly with their format and palette; other
    // graphics take the base class's route. Changed() is called either way.
    if (auto* b = dynamic_cast<const TBitmap*>(&source)) {
        *this = *b;
        Changed();
        return;
    }
    TGraphic::Assign(source);
    Changed();
}

bool TBitmap::AssignTo(TGraphic& dest) const {
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        *b = *this;
        return true;
    }
    return false;
}
