#include "pictures/PNGChunkIHDR.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pictures/PNGErrors.h"
#include "pictures/PNGObject.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/Stream.h"

namespace {
// The largest side the pictures are made for.
constexpr uint32_t kMaxSide = 65535;
}  // namespace

bool TChunkIHDR::ValidLayout(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case ctGray: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
        case ctPalette: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
        case ctRGB:
        case ctGrayAlpha:
        case ctRGBAlpha: return bitDepth == 8 || bitDepth == 16;
        default: return false;
    }
}

int TChunkIHDR::MemoryBits(uint8_t colorType, uint8_t bitDepth) {
    if (colorType == ctRGB || colorType == ctRGBAlpha) return 24;
    if (colorType == ctGrayAlpha || bitDepth == 16) return 8;
    return bitDepth == 2 ? 4 : bitDepth;
}

uint64_t TChunkIHDR::FilteredSize(uint32_t width, uint32_t height, uint8_t colorType, uint8_t bitDepth,
                                  uint8_t interlace) {
    static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint64_t bits = uint64_t{bitDepth} * static_cast<uint64_t>(colorType < 7 ? channels[colorType] : 0);
    auto rows = [&](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits + 7) / 8); };
    if (interlace != 1) return rows(width, height);
    // Adam7: each pass takes every n-th column and row from an offset.
    static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
    static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p)
        total += rows((uint64_t{width} + dx[p] - 1 - x0[p]) / dx[p], (uint64_t{height} + dy[p] - 1 - y0[p]) / dy[p]);
    return total;
}

std::vector<TPaletteEntry> TChunkIHDR::GrayRamp(int entries, const uint8_t* gamma) {
    std::vector<TPaletteEntry> ramp(static_cast<size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        int k = entries > 1 ? static_cast<int>(std::lround(i * 255.0 / (entries - 1))) : 0;
        uint8_t v = gamma[k];
        ramp[static_cast<size_t>(i)] = {v, v, v};
    }
    return ramp;
}

void TChunkIHDR::CopyFrom(const TChunk& source) {
    auto* s = dynamic_cast<const TChunkIHDR*>(&source);
    if (!s) throw EPngError(msg::png::IncompatibleChunks);
    TChunk::CopyFrom(source);
    static_cast<TPNGHeader&>(*this) = s->Header();
    memory_.Clear();
    if (s->memory_.bitsPerPixel == 0) return;
    PrepareImageMemory();
    const TBitmap& sp = s->memory_.pixels;
    std::memcpy(memory_.pixels.Bits(), sp.Bits(), sp.Stride() * static_cast<size_t>(sp.Height()));
    memory_.alpha = s->memory_.alpha;
    memory_.onWhite = s->memory_.onWhite;
    memory_.profileApplied = s->memory_.profileApplied;
    memory_.pixels.SetPalette(sp.PaletteEntries());
}

TPNGHeader ReadPNGHeader(const TByteReader& data) {
    data.Need(0, 13);
    return {data.U32(0), data.U32(4), data.U8(8), data.U8(9), data.U8(10), data.U8(11), data.U8(12)};
}

THeaderVerdict CheckPNGHeader(const TPNGHeader& h, uint64_t dataBytes) {
    if (h.Width > kMaxSide || h.Height > kMaxSide) return THeaderVerdict::Invalid(msg::png::SizeExceeds);
    if (h.CompressionMethod != 0) return THeaderVerdict::Invalid(msg::png::UnknownCompression);
    if (h.InterlaceMethod > 1) return THeaderVerdict::Invalid(msg::png::UnknownInterlace);
    // Nothing may be sized from a header the format does not define.
    if (h.Width == 0 || h.Height == 0 || !TChunkIHDR::ValidLayout(h.ColorType, h.BitDepth))
        return THeaderVerdict::Invalid(msg::png::InvalidIHDR);
    // A file far too short for its picture (a few bytes claiming gigabytes)
    // is refused before the memory is taken; one cut short but of a size
    // that could hold the picture still shows what it has. The slack covers
    // the zlib and chunk framing of small pictures.
    constexpr uint64_t kSlack = uint64_t{1} << 20;
    const uint64_t filtered = TChunkIHDR::FilteredSize(h.Width, h.Height, h.ColorType, h.BitDepth, h.InterlaceMethod);
    if (filtered > kSlack && (filtered - kSlack) / TChunkIHDR::kMaxInflateRatio > dataBytes)
        return THeaderVerdict::Invalid(msg::png::UnexpectedEnd);
    return {};
}

void TChunkIHDR::PrepareImageMemory(uint64_t dataBytes) {
    memory_.Clear();
    CheckPNGHeader(Header(), dataBytes).ThrowIfRefused();
    owner_->SetInterlaceMethod(InterlaceMethod);

    const int bpp = MemoryBits(ColorType, BitDepth);
    const int w = static_cast<int>(Width), h = static_cast<int>(Height);
    const TPixelFormat pf = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : bpp == 8 ? pf8bit : pf24bit;
    // A picture wanted small is reduced band by band as it decodes, where
    // its rows come in order (not interlaced) and need no deep conversion.
    const int side = owner_->ReduceTo();
    const bool banded = side > 0 && InterlaceMethod == 0 && BitDepth <= 8 && std::max(Width, Height) > uint32_t(side);
    const uint32_t heldRows = banded ? std::min<uint32_t>(Height, kReducedBandRows) : Height;
    const uint64_t stride = TBitmap::StrideFor(w, pf);
    const uint64_t rows = stride * heldRows;
    const uint64_t alphaBytes =
        (ColorType == ctGrayAlpha || ColorType == ctRGBAlpha) ? uint64_t{Width} * heldRows : 0;
    const uint64_t lowBytes = BitDepth == 16 ? rows : 0;
    owner_->Budget().CheckImage(w, h, bpp);
    owner_->Budget().CheckBytes(rows + alphaBytes + lowBytes);

    memory_.bitsPerPixel = bpp;
    memory_.bandRows = banded ? static_cast<int>(heldRows) : 0;
    memory_.hasPalette = ColorType == ctGray || ColorType == ctPalette || ColorType == ctGrayAlpha;
    // A picture wanted only on white keeps no alpha plane: its rows are
    // blended as they are decoded. The low bytes of 16-bit samples are kept
    // only while a profile needs them, by the image data's decoding.
    memory_.onWhite = alphaBytes > 0 && owner_->Budget().drawnOnWhite;
    if (!memory_.onWhite) memory_.alpha.assign(alphaBytes, 0);

    TBitmap& b = memory_.pixels;
    b.SetBudget(owner_->Budget());
    b.SetPixelFormat(pf);
    if (memory_.hasPalette) {
        std::vector<TPaletteEntry> pal;
        if (ColorType == ctPalette) pal = TBitmap::DefaultPalette(pf8bit);  // until the palette chunk arrives
        else pal = GrayRamp(BitDepth == 16 ? 256 : 1 << BitDepth, owner_->GammaTable().data());
        pal.resize(size_t{1} << bpp);
        b.SetPalette(std::move(pal));
    }
    b.SetSize(w, static_cast<int>(heldRows));
    // The rows are zeroed by the image data's decoding where it leaves any
    // undecoded, and overwritten by a copy: clearing 70 MB here as well
    // would cost a pass over a large photo.
}

void TChunkIHDR::ZeroRows(int from) {
    TBitmap& b = memory_.pixels;
    if (from < b.Height())
        std::memset(b.ScanLine(from).data(), 0, b.Stride() * static_cast<size_t>(b.Height() - from));
}

bool TChunkIHDR::ReadChunk(TStream& stream, uint32_t length) {
    ReadDataAndCheck(stream, length);
    if (data_.size() < 13) throw EPngInvalidIHDR();
    // Only the first chunk is the header; another one would build a second
    // image memory that nothing ever shows.
    if (owner_->Chunks().empty() || owner_->Chunks().front().get() != this) throw EPngInvalidIHDR();
    static_cast<TPNGHeader&>(*this) = ReadPNGHeader(TByteReader(data_, TByteOrder::boBigEndian));
    PrepareImageMemory(static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0)));
    return true;
}
