#include "pictures/PNGChunkIDAT.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGColour.h"
#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "platform/core/ByteReader.h"
#include "platform/graphics/BandReducer.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"

namespace {
constexpr size_t kInputBuffer = 65535;

constexpr std::array<uint8_t, 256> kIdentity = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
}();

std::string ZlibDescription(int code) {
    switch (code) {
        case Z_ERRNO: return "file error (-1)";
        case Z_STREAM_ERROR: return "stream error (-2)";
        case Z_MEM_ERROR: return "insufficient memory (-4)";
        case Z_BUF_ERROR: return "buffer error (-5)";
        case Z_VERSION_ERROR: return "incompatible version (-6)";
        default: return "data error (-3)";  // also a preset dictionary, which PNG never uses
    }
}

[[noreturn]] void ThrowZlib(int code) { throw EPNGZLIBError(std::string(msg::png::ZLIBError) + ZlibDescription(code)); }

// One inflate stream over the image data, which may continue over many
// consecutive data chunks; the CRC of each chunk is checked as it is left.
class TImageDataReader {
public:
    TImageDataReader(TStream& stream, uint32_t firstLength) : stream_(stream), chunkLeft_(firstLength) {
        crc_ = PngCrc(0, reinterpret_cast<const uint8_t*>("IDAT"), 4);
        int r = inflateInit(&z_);
        if (r != Z_OK) ThrowZlib(r);
    }
    ~TImageDataReader() { inflateEnd(&z_); }
    TImageDataReader(const TImageDataReader&) = delete;
    TImageDataReader& operator=(const TImageDataReader&) = delete;

    // Fills dst with up to n decompressed bytes; fewer when the data ends.
    size_t Read(uint8_t* dst, size_t n) {
        z_.next_out = dst;
        z_.avail_out = static_cast<uInt>(n);
        while (z_.avail_out > 0 && !ended_) {
            if (z_.avail_in == 0) {
                if (chunkLeft_ == 0) {
                    // The file ends where the next chunk's CRC and header should be.
                    if (stream_.Remaining() < 12) {
                        cutShort_ = true;
                        break;
                    }
                    NextChunk();
                    continue;
                }
                int64_t want = std::min<int64_t>(static_cast<int64_t>(kInputBuffer), chunkLeft_);
                int64_t got = stream_.Read(in_.data(), want);
                if (got <= 0) {
                    cutShort_ = true;
                    break;
                }
                crc_ = PngCrc(crc_, in_.data(), static_cast<size_t>(got));
                chunkLeft_ -= got;
                z_.next_in = in_.data();
                z_.avail_in = static_cast<uInt>(got);
            }
            int r = inflate(&z_, Z_NO_FLUSH);
            if (r == Z_STREAM_END) ended_ = true;
            else if (r != Z_OK) ThrowZlib(r);
        }
        return n - z_.avail_out;
    }

    // After the last row: the rest of the current chunk, then its CRC.
    void Finish() {
        while (chunkLeft_ > 0) {
            int64_t got = stream_.Read(in_.data(), std::min<int64_t>(static_cast<int64_t>(kInputBuffer), chunkLeft_));
            if (got <= 0) {
                cutShort_ = true;
                return;
            }
            crc_ = PngCrc(crc_, in_.data(), static_cast<size_t>(got));
            chunkLeft_ -= got;
        }
        if (stream_.Remaining() < 4) {
            cutShort_ = true;
            return;
        }
        CheckCrc();
    }
    // The file ended inside the image data (or right after it, before its CRC).
    bool CutShort() const { return cutShort_; }

private:
    void CheckCrc() {
        uint8_t b[4];
        if (stream_.Read(b, 4) != 4 || TByteReader(b, TByteOrder::boBigEndian).U32(0) != crc_) throw EPngInvalidCRC();
    }

    void NextChunk() {
        CheckCrc();
        uint8_t h[8];
        if (stream_.Read(h, 8) != 8 || std::memcmp(h + 4, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
        chunkLeft_ = TByteReader(h, TByteOrder::boBigEndian).U32(0);
        crc_ = PngCrc(0, h + 4, 4);
    }

    TStream& stream_;
    z_stream z_{};
    std::vector<uint8_t> in_ = std::vector<uint8_t>(kInputBuffer);
    int64_t chunkLeft_;
    uint32_t crc_ = 0;
    bool ended_ = false;
    bool cutShort_ = false;
};

inline uint8_t PaethPredict(int a, int b, int c) {
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

template <int Bpp>
void UnfilterFixed(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t n) {
    switch (filter) {
        case 1:
            for (size_t i = Bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - Bpp]);
            break;
        case 2:
            for (size_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            break;
        case 3:
            for (size_t i = 0; i < n && i < Bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
            for (size_t i = Bpp; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - Bpp] + prior[i]) >> 1));
            break;
        case 4:
            for (size_t i = 0; i < n && i < Bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            for (size_t i = Bpp; i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + PaethPredict(row[i - Bpp], prior[i], prior[i - Bpp]));
            break;
        default: break;  // none, or a type the format does not define: left as it is
    }
}

void Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t n, int bpp) {
    switch (bpp) {
        case 1: UnfilterFixed<1>(filter, row, prior, n); break;
        case 2: UnfilterFixed<2>(filter, row, prior, n); break;
        case 3: UnfilterFixed<3>(filter, row, prior, n); break;
        case 4: UnfilterFixed<4>(filter, row, prior, n); break;
        case 6: UnfilterFixed<6>(filter, row, prior, n); break;
        default: UnfilterFixed<8>(filter, row, prior, n); break;
    }
}

// A decode no longer wanted stops within this many rows.
constexpr int kRowsBetweenStopChecks = 16;

inline unsigned SampleAt(const uint8_t* s, int k, int depth) {
    int bit = k * depth;
    return (s[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

inline void PutPacked(uint8_t* d, int x, int bits, unsigned v) {
    int bit = x * bits;
    int shift = 8 - bits - (bit & 7);
    uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    uint8_t& b = d[bit >> 3];
    b = static_cast<uint8_t>((b & ~mask) | ((v << shift) & mask));
}

// Puts the count samples of an unfiltered row at columns x0, x0 + dx, ...
class TRowPlacer {
public:
    TRowPlacer(TChunkIHDR& h, const uint8_t* gamma) : h_(h), m_(h.Memory()), gamma_(gamma) {
        identity_ = true;
        for (int i = 0; i < 256; ++i)
            if (gamma[i] != i) identity_ = false;
    }

    void Place(const uint8_t* s, int count, int x0, int dx, int y) {
        TBitmap& b = m_.pixels;
        uint8_t* d = b.ScanLine(y).data();
        const size_t stride = b.Stride();
        const int width = static_cast<int>(h_.Width);
        const size_t band = static_cast<size_t>(y - bandTop_);
        // Without a profile to take them through, the low bytes are not kept.
        uint8_t* lo = m_.lowBytes.empty() ? scratch_.data() : m_.lowBytes.data() + band * stride;
        // The alpha is the picture's own plane unless it is blended over white.
        const size_t alphaRow = m_.onWhite ? band : static_cast<size_t>(y);
        uint8_t* al = m_.alpha.empty() ? nullptr : m_.alpha.data() + alphaRow * h_.Width;
        const uint8_t* g = gamma_;
        const int depth = h_.BitDepth;
        switch (h_.ColorType) {
            case ctGray:
            case ctPalette:
                if (depth == 16) {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) {
                        d[x] = s[k * 2];
                        lo[x] = s[k * 2 + 1];
                    }
                } else if (depth == 2) {
                    // A gray sample v is level 5v of the 16-entry ramp (0, 85,
                    // 170, 255); a palette index keeps its value.
                    const unsigned mul = h_.ColorType == ctGray ? 5 : 1;
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx)
                        PutPacked(d, x, 4, SampleAt(s, k, 2) * mul);
                } else if (dx == 1 && x0 == 0) {
                    std::memcpy(d, s, std::min(stride, (static_cast<size_t>(count) * depth + 7) / 8));
                } else if (depth == 8) {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) d[x] = s[k];
                } else {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx)
                        PutPacked(d, x, depth, SampleAt(s, k, depth));
                }
                break;
            case ctRGB:
            case ctRGBAlpha: {
                const int chans = h_.ColorType == ctRGB ? 3 : 4;
                if (depth == 8) {
                    if (identity_ && dx == 1 && chans == 3) {
                        for (int k = 0; k < count; ++k) {
                            uint8_t* p = d + k * 3;
                            const uint8_t* q = s + k * 3;
                            p[0] = q[2];
                            p[1] = q[1];
                            p[2] = q[0];
                        }
                    } else {
                        for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) {
                            const uint8_t* q = s + k * chans;
                            uint8_t* p = d + x * 3;
                            p[0] = g[q[2]];
                            p[1] = g[q[1]];
                            p[2] = g[q[0]];
                            if (al) al[x] = q[3];
                        }
                    }
                } else {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) {
                        const uint8_t* q = s + k * chans * 2;
                        uint8_t* p = d + x * 3;
                        uint8_t* l = lo + x * 3;
                        p[0] = g[q[4]], l[0] = g[q[5]];
                        p[1] = g[q[2]], l[1] = g[q[3]];
                        p[2] = g[q[0]], l[2] = g[q[1]];
                        if (al) al[x] = q[6];
                    }
                }
                break;
            }
            case ctGrayAlpha:
                if (depth == 8) {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) {
                        d[x] = s[k * 2];
                        al[x] = s[k * 2 + 1];
                    }
                } else {
                    for (int k = 0, x = x0; k < count && x < width; ++k, x += dx) {
                        d[x] = s[k * 4];
                        lo[x] = s[k * 4 + 1];
                        al[x] = s[k * 4 + 2];
                    }
                }
                break;
            default: break;
        }
    }

    // The row of the image memory the first row of the band planes (the
    // low bytes, and the alpha when it is blended over white) stands for.
    void SetBandTop(int y) { bandTop_ = y; }

private:
    TChunkIHDR& h_;
    TPNGImageMemory& m_;
    const uint8_t* gamma_;
    bool identity_ = true;
    int bandTop_ = 0;
    // Where the low bytes of a row go when nothing needs them.
    std::vector<uint8_t> scratch_ = std::vector<uint8_t>(h_.BitDepth == 16 ? m_.pixels.Stride() : 0);
};

// Rows decoded together before they are finished: taken through the
// profile, blended over white.
constexpr int kBandRows = 64;

inline uint8_t OverWhite(unsigned c, unsigned a) {
    // The blend the picture is drawn with, over white.
    return static_cast<uint8_t>((c * a + (255 - a) * 255 + 255) >> 8);
}

// Rows y0 to y1 of the pixels blended over white with their alpha, which
// m.alpha holds from row top on.
void BlendOverWhite(TPNGImageMemory& m, bool grey, size_t w, int y0, int y1, int top) {
    for (int y = y0; y < y1; ++y) {
        uint8_t* d = m.pixels.ScanLine(y).data();
        const uint8_t* a = m.alpha.data() + static_cast<size_t>(y - top) * w;
        if (grey) {
            for (size_t x = 0; x < w; ++x) d[x] = OverWhite(d[x], a[x]);
        } else {
            for (size_t x = 0; x < w; ++x, d += 3) {
                if (a[x] == 255) continue;
                d[0] = OverWhite(d[0], a[x]), d[1] = OverWhite(d[1], a[x]), d[2] = OverWhite(d[2], a[x]);
            }
        }
    }
}

size_t RowBytes(const TChunkIHDR& h, uint64_t w) {
    const uint64_t depth = h.BitDepth;
    switch (h.ColorType) {
        case ctRGB: return static_cast<size_t>(w * depth * 3 / 8);
        case ctGrayAlpha: return static_cast<size_t>(w * depth * 2 / 8);
        case ctRGBAlpha: return static_cast<size_t>(w * depth * 4 / 8);
        default: return static_cast<size_t>((w * depth + 7) / 8);
    }
}

int FilterDistance(const TChunkIHDR& h) {
    const int depth = h.BitDepth;
    switch (h.ColorType) {
        case ctGray: return depth == 16 ? 2 : 1;
        case ctRGB: return depth * 3 / 8;
        case ctGrayAlpha: return depth / 4;
        case ctRGBAlpha: return depth / 2;
        default: return 1;
    }
}

// Where each of the seven passes of an interlaced picture starts, and its steps.
constexpr int rowStart[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int colStart[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int rowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int colStep[7] = {8, 8, 4, 4, 2, 2, 1};

// The rows of the seven passes of an interlaced picture together.
int PassRowTotal(const TChunkIHDR& h) {
    const int width = static_cast<int>(h.Width), height = static_cast<int>(h.Height);
    int n = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (width > colStart[pass] && height > rowStart[pass])
            n += (height - rowStart[pass] + rowStep[pass] - 1) / rowStep[pass];
    return n;
}
}  // namespace

bool TChunkIDAT::ReadChunk(TStream& stream, uint32_t length) {
    TChunkIHDR* h = owner_->Header();
    if (!h || h->Memory().bitsPerPixel == 0) throw EPNGHeaderNotPresent();
    TPNGImageMemory& m = h->Memory();
    const bool grey = h->ColorType == ctGray || h->ColorType == ctGrayAlpha;
    const size_t rowBytes = RowBytes(*h, h->Width);
    const int distance = FilterDistance(*h);
    std::vector<uint8_t> cur(rowBytes + 1), prev(rowBytes + 1, 0);
    TImageDataReader reader(stream, length);
    TRowPlacer placer(*h, owner_->GammaTable().data());
    const int height = static_cast<int>(h->Height);
    const int width = static_cast<int>(h->Width);

    // Rows that had all their bytes, and whether any data arrived at all.
    int wholeRows = 0;
    bool anyRow = false;
    auto decodeRow = [&](size_t n) -> bool {
        const size_t got = reader.Read(cur.data(), n + 1);
        if (got == 0) return false;
        anyRow = true;
        if (got == n + 1) ++wholeRows;
        // A row cut short by the end of the data is completed with zeros.
        std::fill(cur.begin() + static_cast<std::ptrdiff_t>(got), cur.begin() + static_cast<std::ptrdiff_t>(n + 1),
                  uint8_t{0});
        Unfilter(cur[0], cur.data() + 1, prev.data() + 1, n, distance);
        return true;
    };

    // The low bytes and the alpha to blend are kept for a band of rows at a
    // time, or for the whole picture while its passes fill it.
    const bool interlaced = owner_->InterlaceMethod() != 0;
    const auto deep = DeepSamplesTransform(*owner_);
    const TPngColourSource source = PngColourSource(PngColourChunks(*owner_));
    if (m.onWhite && !deep &&
        (source == TPngColourSource::Cicp || source == TPngColourSource::Icc ||
         source == TPngColourSource::Chromaticities)) {
        // The picture holder takes its colours through a profile after this:
        // blended first, its edges would not come out as drawn. It keeps
        // its alpha.
        m.onWhite = false;
        m.alpha.assign(size_t{h->Width} * static_cast<size_t>(m.bandRows > 0 ? m.bandRows : height), 0);
    }
    // Blended over white, a grey level is shown as it is: as the picture
    // with its alpha draws it.
    if (m.onWhite && h->ColorType == ctGrayAlpha) m.pixels.SetPalette(TChunkIHDR::GrayRamp(256, kIdentity.data()));
    else if (grey) m.pixels.SetPalette(TChunkIHDR::GrayRamp(1 << m.bitsPerPixel, owner_->GammaTable().data()));
    const int band = m.bandRows > 0 ? m.bandRows : interlaced ? height : std::min(height, kBandRows);
    const size_t stride = m.pixels.Stride();
    if (deep) m.lowBytes.assign(stride * static_cast<size_t>(band), 0);
    if (m.onWhite) m.alpha.assign(h->Width * static_cast<size_t>(band), 0);
    auto finish = [&](int y0, int y1, int top) {
        if (deep) ConvertDeepRows(m, h->Width, grey, y0, y1, top, *deep);
        if (m.onWhite) BlendOverWhite(m, grey, h->Width, y0, y1, top);
    };

    if (m.bandRows > 0) {
        // Reduced as it decodes: the pixels, like the alpha and low bytes,
        // hold one band, each band once complete drawn as the whole picture
        // would be and averaged into the reduced one.
        const TPixelSize size = FitWithin(width, height, owner_->ReduceTo());
        TBandReducer reducer(width, height, size.Width, size.Height);
        auto flush = [&](int rows) {
            finish(0, rows, 0);
            // The picture is drawn as the band it holds for that time.
            struct TBandHeight {
                TChunkIHDR& h;
                uint32_t full;
                ~TBandHeight() { h.Height = full; }
            } guard{*h, h->Height};
            h->Height = static_cast<uint32_t>(band);
            reducer.AddBand(*owner_, rows);
        };
        int y = 0, top = 0;
        for (; y < height; ++y) {
            if (y % kRowsBetweenStopChecks == 0) owner_->Budget().CheckStop();
            if (y - top == band) {
                flush(band);
                top = y;
            }
            if (!decodeRow(rowBytes)) break;
            placer.Place(cur.data() + 1, width, 0, 1, y - top);
            std::swap(cur, prev);
        }
        flush(y - top);
        m.reduced = reducer.Finish();  // rows the data did not reach are black
    } else if (!interlaced) {
        // Rows of 8 bits or less drawn as they are are final once placed;
        // 16-bit ones may still go through the picture's profile, and rows
        // blended over white wait for their band.
        const bool final = h->BitDepth <= 8 && !m.onWhite;
        int y = 0, top = 0;
        for (; y < height; ++y) {
            if (y % kRowsBetweenStopChecks == 0) {
                owner_->Budget().CheckStop();
                if (final && y > 0) owner_->ReportRows(y);
            }
            if (y - top == band) {
                finish(top, y, top);
                placer.SetBandTop(top = y);
            }
            if (!decodeRow(rowBytes)) break;
            placer.Place(cur.data() + 1, width, 0, 1, y);
            std::swap(cur, prev);
        }
        finish(top, y, top);
        // Rows the data did not reach are black, or transparent: white.
        if (m.onWhite && y < height) std::memset(m.pixels.ScanLine(y).data(), 255, stride * static_cast<size_t>(height - y));
        else h->ZeroRows(y);
        if (final) owner_->ReportRows(y);
    } else {
        h->ZeroRows(0);  // each pass fills only some pixels
        bool more = true;
        int passRows = 0;
        for (int pass = 0; pass < 7 && more; ++pass) {
            const int pw = (width - colStart[pass] + colStep[pass] - 1) / colStep[pass];
            if (pw <= 0) continue;
            const size_t n = RowBytes(*h, static_cast<uint64_t>(pw));
            std::fill(prev.begin(), prev.end(), uint8_t{0});
            for (int y = rowStart[pass]; y < height; y += rowStep[pass]) {
                if (++passRows % kRowsBetweenStopChecks == 0) owner_->Budget().CheckStop();
                if (!decodeRow(n)) {
                    more = false;
                    break;
                }
                placer.Place(cur.data() + 1, pw, colStart[pass], colStep[pass], y);
                std::swap(cur, prev);
            }
        }
        finish(0, height, 0);
    }
    // The low bytes and the blended alpha have served.
    m.lowBytes = {};
    if (m.onWhite) m.alpha = {};
    m.profileApplied = deep != nullptr;
    if (!reader.CutShort()) reader.Finish();
    if (reader.CutShort()) {
        // A file cut short is shown with the rows that arrived; one that ends
        // before any of them fails as its missing CRC says.
        if (!anyRow) throw EPngInvalidCRC();
        owner_->NoteCutShort(interlaced ? (wholeRows == PassRowTotal(*h) ? height : 0) : wholeRows);
        return false;
    }
    return true;
}
