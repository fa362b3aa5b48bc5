/*
 * Holds a PNG picture as an ordered list of chunks, decodes it from a stream, draws it with its
 * transparency and converts it to and from bitmaps. Loading creates a chunk for each frame it
 * keeps and lets the chunk read itself. The header chunk, first in the list, owns the image memory
 * that drawing and conversion read from. The gamma tables belong to the picture and are shared by
 * its chunks, so the order of reading matters. TransparencyKind decides whether pixels are copied,
 * keyed or blended.
 */
#include "pictures/PNGObject.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "pictures/PNGChunkIDAT.h"
#include "pictures/PNGColour.h"
#include "pictures/PNGChunkIEND.h"
#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGChunkPLTE.h"
#include "pictures/PNGChunktRNS.h"
#include "pictures/PNGErrors.h"
#include "platform/core/ByteReader.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/photo/PictureMetadata.h"

namespace {
constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The palette index of pixel x in a packed row, leftmost pixel in the highest bits. At 4 bits, x =
// 5 is the low half of byte 2; at 1 bit, x = 10 is bit 5 of byte 1. Other depths take a byte per
// pixel.
inline unsigned IndexAt(const uint8_t* row, int x, int bits) {
    switch (bits) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
        case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
        default: return row[x];
    }
}

// The reverse of IndexAt, keeping the neighbours that share the byte. At 4 bits v must be below
// 16, since it is combined without a mask; at 1 bit any nonzero v sets the bit.
inline void PutIndex(uint8_t* row, int x, int bits, unsigned v) {
    switch (bits) {
        case 1: {
            uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
            row[x >> 3] = static_cast<uint8_t>(v ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
            break;
        }
        case 4: {
            uint8_t& d = row[x >> 1];
            d = (x & 1) ? static_cast<uint8_t>((d & 0xF0) | v) : static_cast<uint8_t>((d & 0x0F) | (v << 4));
            break;
        }
        default: row[x] = static_cast<uint8_t>(v);
    }
}

// Mixes src over dst by alpha a (0 to 255), shifting by 8 instead of dividing by 255. The added
// 255 makes both ends exact: a = 255 gives src and a = 0 gives dst. For src 200, a 128, dst 100
// the sum is 38555, which gives 150.
inline uint8_t Blend(unsigned src, unsigned a, unsigned dst) {
    return static_cast<uint8_t>((src * a + (255 - a) * dst + 255) >> 8);
}
}  // namespace

TPNGObject::TPNGObject() { Clear(); }

TPNGObject::TPNGObject(const TPNGObject& other) : TGraphicKind<TPNGObject>(other) {
    Clear();
    CopyFromPng(other);
}

TPNGObject& TPNGObject::operator=(const TPNGObject& other) {
    if (this != &other) {
        // CopyFromPng does not take over the budget, so assignment sets it here first; Assign
        // leaves the destination's budget as it is.
        SetBudget(other.Budget());
        CopyFromPng(other);
    }
    return *this;
}

TPNGObject::~TPNGObject() = default;

// Back to a picture without chunks, with gamma tables that map each byte to itself. The save
// settings, the budget and the metadata are not touched, which is why loading resets the metadata
// separately.
void TPNGObject::Clear() {
    chunks_.clear();
    rowsDecoded_ = -1;
    chromaticities_.clear();
    std::iota(gamma_.begin(), gamma_.end(), uint8_t{0});
    inverseGamma_ = gamma_;
}

// Looks at the front chunk alone, since loading insists that an IHDR comes first. Null when the
// list is empty.
const TChunkIHDR* TPNGObject::Header() const {
    return chunks_.empty() ? nullptr : dynamic_cast<const TChunkIHDR*>(chunks_.front().get());
}

TChunkIHDR* TPNGObject::Header() {
    return chunks_.empty() ? nullptr : dynamic_cast<TChunkIHDR*>(chunks_.front().get());
}

const TChunkIHDR& TPNGObject::HeaderOrThrow() const {
    const TChunkIHDR* h = Header();
    // Zero bits per pixel means that no image memory has been built, so a header that only carries
    // sizes is refused as well. Width and Height do not ask for this and answer from the header
    // fields.
    if (!h || h->Memory().bitsPerPixel == 0) throw EPNGHeaderNotPresent();
    return *h;
}

int TPNGObject::Width() const {
    const TChunkIHDR* h = Header();
    return h ? static_cast<int>(h->Width) : 0;
}

int TPNGObject::Height() const {
    const TChunkIHDR* h = Header();
    return h ? static_cast<int>(h->Height) : 0;
}

namespace {
// Whether a chunk after the image data leaves the rows as drawn: text, time
// and EXIF do (an orientation is applied by the holder, afterwards); a
// palette, a key colour or a colour chunk out of place might not.
bool KeepsRowsDrawn(const std::string& type) {
    return type == "IEND" || type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME" || type == "eXIf";
}
}  // namespace

// Reads frames of length, type, data and checksum until IEND, or until a chunk's ReadChunk returns
// false. Nothing is rolled back when it throws: the former picture is already gone, and the chunks
// read so far stay in the list.
void TPNGObject::LoadFromStream(TStream& stream) {
    Clear();
    SetMetadata({});
    uint8_t sig[8];
    if (stream.Read(sig, 8) != 8 || std::memcmp(sig, kSignature, 8) != 0) throw EPNGInvalidFileHeader();
    bool decoded = false;
    bool first = true;
    // Every turn consumes at least the 12 bytes of a chunk's frame.
    for (;;) {
        uint8_t lb[4];
        if (stream.Read(lb, 4) != 4) throw EPngUnexpectedEnd();
        const uint32_t length = TByteReader(lb, TByteOrder::boBigEndian).U32(0);
        char typeBytes[4];
        stream.ReadBuffer(typeBytes, 4);
        const std::string type(typeBytes, 4);
        if (first && type != "IHDR") throw EPNGIHDRNotFirst();
        first = false;
        // Kept only when it comes before the image data, is the first of its kind and has its 32
        // bytes and 4 of checksum in the stream. Any other cHRM falls through to the skip below.
        if (type == "cHRM" && !decoded && length == 32 && stream.Remaining() >= 36 && chromaticities_.empty()) {
            // Kept for its primaries; like every chromaticities chunk, its
            // CRC is not checked.
            chromaticities_.resize(32);
            stream.ReadBuffer(chromaticities_.data(), 32);
            stream.Seek(4, TSeekOrigin::Current);
            continue;
        }
        if (type == "cHRM" || (type == "IDAT" && decoded)) {
            // The length is widened to 64 bits first, so that adding the checksum's 4 bytes cannot
            // wrap around.
            stream.Seek(int64_t{length} + 4, TSeekOrigin::Current);
            continue;
        }
        // A gAMA chunk fills the tables when it is read, so its effect is undone here, just before
        // the palette or the rows look their samples up.
        if (((type == "IDAT" && !decoded) || type == "PLTE") &&
            PngColourSource(PngColourChunks(*this)) != TPngColourSource::Gamma) {
            // A profile, an sRGB chunk or primaries describe the samples: a
            // gamma chunk beside them is not applied (the colour chunks all
            // come before the palette and the image data).
            std::iota(gamma_.begin(), gamma_.end(), uint8_t{0});
            inverseGamma_ = gamma_;
        }
        // A length the rest of the file cannot hold is refused before a
        // buffer is sized from it. The image data is read in bounded pieces
        // instead, so a file cut inside it is read up to where it ends.
        if (type != "IDAT" && int64_t{length} + 4 > stream.Remaining()) throw EPngUnexpectedEnd();
        // The chunk joins the list before it reads itself, so that Header already finds the IHDR
        // while that chunk is being read.
        chunks_.push_back(CreateChunk(*this, type));
        TChunk& chunk = *chunks_.back();
        // Bit 0x20 clear in the first letter means upper case, which marks a chunk the picture
        // cannot be understood without. An unknown tEXt-like name ('t' is 0x74) is kept as a
        // generic chunk; one starting with 'I' (0x49) is refused.
        if (chunk.IsGeneric() && !(static_cast<uint8_t>(type[0]) & 0x20)) throw EPNGUnknownCriticalChunk();
        const bool ok = chunk.ReadChunk(stream, length);
        // A late tRNS, for instance, can change how rows already decoded look, so the progress is
        // reported as zero rows again.
        if (decoded && !KeepsRowsDrawn(type)) ReportRows(0);
        if (type == "IDAT") decoded = true;
        // A false result ends the reading without an error, and what was decoded until then is
        // kept.
        if (!ok || type == "IEND") break;
    }
    if (!decoded) throw EPNGNoImageData();
    // Done before Changed, so that whoever is told of the change finds the final size and layout.
    TakeReduced();
    if (Header()->Memory().profileApplied) {
        // Taken to sRGB at their own depth: nothing converts them again.
        TPictureMetadata metadata;
        // ReportMetadata starts from the metadata set here and, seeing this flag, leaves the
        // profile out.
        metadata.ProfileApplied = true;
        SetMetadata(std::move(metadata));
    }
    ReportMetadata();
    Changed();
}

// A picture reduced while it decoded becomes that reduced picture: 8-bit
// RGB, opaque (its transparency is already drawn on white).
void TPNGObject::TakeReduced() {
    TChunkIHDR* h = Header();
    // Zero rows per band means the picture is held whole and there is nothing to take over.
    if (!h || h->Memory().bandRows == 0) return;
    TPNGImageMemory& m = h->Memory();
    m.pixels = std::move(m.reduced);
    m.reduced = TBitmap();
    m.bandRows = 0;
    m.onWhite = false;
    m.bitsPerPixel = 24;
    m.hasPalette = false;
    m.alpha.clear();
    m.lowBytes.clear();
    // The header follows the reduced bitmap, so from here on Width and Height give the reduced
    // size, not the one in the file.
    h->Width = static_cast<uint32_t>(m.pixels.Width());
    h->Height = static_cast<uint32_t>(m.pixels.Height());
    h->ColorType = ctRGB;
    h->BitDepth = 8;
    // A tRNS chunk left in the list would make TransparencyKind answer tkColorKey for what is now
    // an RGB picture.
    std::erase_if(chunks_, [](const std::unique_ptr<TChunk>& c) { return dynamic_cast<const TChunktRNS*>(c.get()); });
}

// What the chunks just read say of the picture, in this one reading of the
// file: the profile its colour chunks give (unless the deep samples went
// through it already) and its EXIF block.
void TPNGObject::ReportMetadata() {
    TPictureMetadata metadata = Metadata();
    if (!metadata.ProfileApplied) {
        try {
            metadata.IccProfile = PngColourProfile(PngColourChunks(*this), Budget());
        } catch (const EPictureTooLarge&) {
            metadata.IccProfile.clear();  // a profile beyond the budget is no reason to refuse the picture
        }
    }
    // The first eXIf chunk is taken and later ones are ignored.
    for (const auto& chunk : chunks_)
        if (chunk->Type() == "eXIf") {
            metadata.Exif = chunk->Data();
            break;
        }
    metadata.FromReader = true;
    SetMetadata(std::move(metadata));
}

// For gray and RGB a tRNS chunk always means a key colour. For a palette picture it means blending
// unless its ColorKey is set, so even an empty tRNS chunk gives tkAlpha. Types with an alpha plane
// count as opaque once they were blended over white.
TPNGTransparencyKind TPNGObject::TransparencyKind() const {
    const TChunkIHDR& h = HeaderOrThrow();
    const TChunktRNS* t = chunks_.Find<TChunktRNS>();
    switch (h.ColorType) {
        case ctGray:
        case ctRGB: return t ? tkColorKey : tkOpaque;
        case ctPalette: return !t ? tkOpaque : t->ColorKey ? tkColorKey : tkAlpha;
        default: return h.Memory().onWhite ? tkOpaque : tkAlpha;
    }
}

// The colour whose pixels are not drawn, as it appears in the image memory. Black is also the
// answer when there is no key at all, so ask TransparencyKind before relying on it.
TColor TPNGObject::KeyColor() const {
    const TChunkIHDR& h = HeaderOrThrow();
    const TChunktRNS* t = chunks_.Find<TChunktRNS>();
    if (!t) return clBlack;
    const auto& v = t->Alpha;
    const auto& pal = h.Memory().pixels.PaletteEntries();
    switch (h.ColorType) {
        case ctGray: {
            // The key sample through the same mapping as the pixels: the high
            // byte of a 16-bit sample, level 5v of a 2-bit one.
            unsigned idx;
            // The key sample is two bytes, high byte first, so depths up to 8 sit in v[1]. The
            // mask keeps just the bits of the depth: at depth 4, 0x1F becomes index 15.
            if (h.BitDepth == 16) idx = v[0];
            else if (h.BitDepth == 2) idx = 5u * (v[1] & 3u);
            else idx = v[1] & ((1u << h.BitDepth) - 1);
            uint8_t level = idx < pal.size() ? pal[idx].Red : 0;
            return RGBColor(level, level, level);
        }
        case ctRGB:
            // Three two-byte samples in red, green, blue order: the high bytes count at depth 16,
            // the low bytes at depth 8, each through the gamma table.
            if (h.BitDepth == 16) return RGBColor(gamma_[v[0]], gamma_[v[2]], gamma_[v[4]]);
            return RGBColor(gamma_[v[1]], gamma_[v[3]], gamma_[v[5]]);
        case ctPalette:
            for (size_t i = 0; i < t->Data().size() && i < 256; ++i)
                if (v[i] == 0) return i < pal.size() ? RGBColor(pal[i].Red, pal[i].Green, pal[i].Blue) : clBlack;
            return clBlack;
        default: return clBlack;
    }
}

std::vector<TPaletteEntry> TPNGObject::Palette() const {
    const TChunkIHDR& h = HeaderOrThrow();
    if (!h.Memory().hasPalette) return {};
    return h.Memory().pixels.PaletteEntries();
}

// Lends out the pixel bitmap when it can stand for the picture unchanged: opaque, 24 or 32 bits,
// and of the header's size. The size test turns away rows that hold just a band of the picture.
// The bitmap still belongs to the image memory, so the pointer must not outlive the header chunk.
const TBitmap* TPNGObject::PixelsInPlace() const {
    const TChunkIHDR* h = Header();
    if (!h || h->Memory().bitsPerPixel == 0 || TransparencyKind() != tkOpaque) return nullptr;
    const TBitmap& b = h->Memory().pixels;
    const bool trueColour = b.PixelFormat() == pf24bit || b.PixelFormat() == pf32bit;
    return trueColour && b.Width() == Width() && b.Height() == Height() ? &b : nullptr;
}

void TPNGObject::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    const TChunkIHDR& h = HeaderOrThrow();
    switch (TransparencyKind()) {
        case tkColorKey: {
            const TColor key = KeyColor();
            // Nearest sampling takes over source pixels unmixed, so a key pixel still equals the
            // key after scaling.
            canvas.StretchBitmap(rect, h.Memory().pixels, smNearest, &key);
            break;
        }
        case tkAlpha: DrawBlended(canvas, rect); break;
        case tkOpaque: canvas.StretchBitmap(rect, h.Memory().pixels, smNearest); break;
    }
}

// Blends the picture over what the canvas already shows, scaling by nearest pixel. Bitmaps of 24
// and 32 bits are written in place within the clip rectangle; for other formats the destination is
// copied to a surface of 4 bytes a pixel, blended there and copied back.
void TPNGObject::DrawBlended(TCanvas& canvas, const TRect& rectIn) const {
    TRect r = rectIn;
    if (r.Width() == 0 || r.Height() == 0) return;
    // A rectangle given with its sides swapped is put in order, so the picture is drawn upright
    // and not mirrored.
    if (r.Right < r.Left) std::swap(r.Left, r.Right);
    if (r.Bottom < r.Top) std::swap(r.Top, r.Bottom);
    const TChunkIHDR& h = HeaderOrThrow();
    const TPNGImageMemory& m = h.Memory();
    const int sw = static_cast<int>(h.Width), sh = static_cast<int>(h.Height);
    const int W = r.Width(), H = r.Height();

    // Palette pictures: colour and alpha of each index, and whether the
    // palette chunk gave that entry.
    uint8_t palB[256] = {}, palG[256] = {}, palR[256] = {}, palA[256];
    // The number of entries the palette chunk gave. A pixel whose index reaches it stops the
    // drawing with an error, whatever the size of the colour table.
    int entries = 0;
    std::fill(std::begin(palA), std::end(palA), uint8_t{255});
    if (h.ColorType == ctPalette) {
        if (const TChunkPLTE* p = chunks_.Find<TChunkPLTE>()) entries = p->Count;
        if (const TChunktRNS* t = chunks_.Find<TChunktRNS>()) std::copy(t->Alpha.begin(), t->Alpha.end(), palA);
        const auto& pal = m.pixels.PaletteEntries();
        for (size_t i = 0; i < pal.size() && i < 256; ++i) palR[i] = pal[i].Red, palG[i] = pal[i].Green, palB[i] = pal[i].Blue;
    }

    TBitmap& target = canvas.Bitmap();
    const bool direct = target.PixelFormat() == pf24bit || target.PixelFormat() == pf32bit;
    // Rows and columns of the destination that are really written.
    TRect area = direct ? IntersectRect(r, canvas.ClipRect()) : r;
    if (area.IsEmpty()) return;
    TBitmap surface;
    if (!direct) {
        try {
            surface = canvas.CopyToSurface(r);
        } catch (const EPictureTooLarge&) {
            throw EPNGOutMemory();
        } catch (const std::bad_alloc&) {
            throw EPNGOutMemory();
        }
    }

    // The source column of each destination column, worked out once for all rows. Stretching 4
    // columns to 8, offset 5 reads column 5 * 4 / 8 = 2. The product is taken in 64 bits so that
    // large sizes do not overflow.
    std::vector<int> colOf(static_cast<size_t>(area.Width()));
    for (int x = area.Left; x < area.Right; ++x)
        colOf[static_cast<size_t>(x - area.Left)] =
            W == sw ? x - r.Left : static_cast<int>(int64_t{x - r.Left} * sw / W);

    const int dpp = direct && target.PixelFormat() == pf24bit ? 3 : 4;
    const int bits = m.bitsPerPixel;
    for (int y = area.Top; y < area.Bottom; ++y) {
        const int sy = H == sh ? y - r.Top : static_cast<int>(int64_t{y - r.Top} * sh / H);
        const uint8_t* src = m.pixels.ScanLine(sy).data();
        // The alpha plane has one byte per pixel and no padding between rows, so it is stepped by
        // the width and not by the bitmap's stride.
        const uint8_t* alpha = m.alpha.empty() ? nullptr : m.alpha.data() + static_cast<size_t>(sy) * h.Width;
        // The target's rows count from the canvas origin, while the surface's begin at the corner
        // of r.
        uint8_t* d = direct ? target.ScanLine(y).data() + static_cast<size_t>(area.Left) * dpp
                            : surface.ScanLine(y - r.Top).data() + static_cast<size_t>(area.Left - r.Left) * 4;
        const int n = area.Width();
        switch (h.ColorType) {
            case ctGrayAlpha:
                for (int i = 0; i < n; ++i, d += dpp) {
                    const int sx = colOf[static_cast<size_t>(i)];
                    const unsigned a = alpha[sx], g = src[sx];
                    d[0] = Blend(g, a, d[0]);
                    d[1] = Blend(g, a, d[1]);
                    d[2] = Blend(g, a, d[2]);
                }
                break;
            case ctPalette:
                for (int i = 0; i < n; ++i, d += dpp) {
                    const unsigned idx = IndexAt(src, colOf[static_cast<size_t>(i)], bits);
                    if (static_cast<int>(idx) >= entries) throw EPngError(msg::png::NoSuchPaletteEntry);
                    const unsigned a = palA[idx];
                    d[0] = Blend(palB[idx], a, d[0]);
                    d[1] = Blend(palG[idx], a, d[1]);
                    d[2] = Blend(palR[idx], a, d[2]);
                }
                break;
            default:
                for (int i = 0; i < n; ++i, d += dpp) {
                    const int sx = colOf[static_cast<size_t>(i)];
                    const unsigned a = alpha[sx];
                    const uint8_t* s = src + sx * 3;
                    // Leaving the pixel alone at 0 and copying it at 255 are shortcuts: Blend
                    // gives the same bytes for both.
                    if (a == 0) continue;
                    if (a == 255) {
                        d[0] = s[0], d[1] = s[1], d[2] = s[2];
                    } else {
                        d[0] = Blend(s[0], a, d[0]);
                        d[1] = Blend(s[1], a, d[1]);
                        d[2] = Blend(s[2], a, d[2]);
                    }
                }
                break;
        }
    }
    if (!direct) canvas.CopyFromSurface(r, surface);
}

void TPNGObject::Assign(const TGraphic& source) {
    if (&source == this) return;
    if (auto* p = dynamic_cast<const TPNGObject*>(&source)) {
        CopyFromPng(*p);
        Changed();
        return;
    }
    if (auto* b = dynamic_cast<const TBitmap*>(&source)) {
        AssignFromBitmap(*b);
        Changed();
        return;
    }
    TGraphic::Assign(source);
}

bool TPNGObject::AssignTo(TGraphic& dest) const {
    if (auto* p = dynamic_cast<TPNGObject*>(&dest)) {
        p->Assign(*this);
        return true;
    }
    if (auto* b = dynamic_cast<TBitmap*>(&dest)) {
        ConvertToBitmap(*b);
        return true;
    }
    return TGraphic::AssignTo(dest);
}

// Creates each chunk anew for this owner from the source's type name, so that it has the matching
// class when CopyFrom takes over the contents. The settings copied before Clear survive it,
// because Clear does not touch them.
void TPNGObject::CopyFromPng(const TPNGObject& source) {
    if (&source == this) return;
    interlace_ = source.interlace_;
    CompressionLevel = source.CompressionLevel;
    MaxIdatSize = source.MaxIdatSize;
    Clear();
    for (const auto& c : source.chunks_) {
        chunks_.push_back(CreateChunk(*this, c->Type()));
        chunks_.back()->CopyFrom(*c);
    }
    rowsDecoded_ = source.rowsDecoded_;
}

// Converts into a new bitmap and moves it to dest at the end, so an error on the way leaves dest
// as it was. Formats with a palette copy the indices directly; 24-bit results are produced by
// drawing.
void TPNGObject::ConvertToBitmap(TBitmap& dest) const {
    const TChunkIHDR& h = HeaderOrThrow();
    const TPNGImageMemory& m = h.Memory();
    const TPNGTransparencyKind kind = TransparencyKind();
    TPixelFormat pf;
    // Blending makes colours no palette holds, so it needs 24 bits. Otherwise depth 1 stays at 1
    // bit, depths 2 and 4 use 4 bits, an 8-bit palette picture keeps 8, and the rest becomes
    // 24-bit.
    if (kind == tkAlpha) pf = pf24bit;
    else if (h.BitDepth == 1) pf = pf1bit;
    else if (h.BitDepth == 2 || h.BitDepth == 4) pf = pf4bit;
    else pf = h.ColorType == ctPalette ? pf8bit : pf24bit;

    TBitmap out;
    out.SetBudget(dest.Budget());
    out.SetPixelFormat(pf);
    const int w = Width(), hh = Height();
    if (pf != pf24bit) {
        // The picture's own colours: the platform's default palette of the
        // format would lose them.
        auto pal = m.pixels.PaletteEntries();
        // Filled up to the full size of the format, so that each index a pixel can hold has an
        // entry: 16 at 4 bits.
        pal.resize(size_t{1} << BitsPerPixel(pf));
        out.SetPalette(std::move(pal));
        out.SetSize(w, hh);
        // The image memory has the same packing: copy the indices, with the
        // key colour's pixels left white as drawing would leave them.
        const int bits = BitsPerPixel(pf);
        const TColor key = kind == tkColorKey ? KeyColor() : 0;
        bool keyed[256] = {};
        bool anyKeyed = false;
        if (kind == tkColorKey) {
            const auto& p = m.pixels.PaletteEntries();
            // Matched by colour and not by index, so two entries of the key's colour are both
            // treated as key, just as drawing compares colours.
            for (size_t i = 0; i < p.size() && i < 256; ++i)
                if (RGBColor(p[i].Red, p[i].Green, p[i].Blue) == key) keyed[i] = anyKeyed = true;
        }
        // The palette may not hold white itself, so the closest entry stands in for it.
        const unsigned white = out.NearestIndex(clWhite);
        for (int y = 0; y < hh; ++y) {
            const uint8_t* s = m.pixels.ScanLine(y).data();
            uint8_t* d = out.ScanLine(y).data();
            if (!anyKeyed) {
                // The shorter of the two strides bounds the copy, so neither row is overrun.
                std::memcpy(d, s, std::min(out.Stride(), m.pixels.Stride()));
                continue;
            }
            for (int x = 0; x < w; ++x) {
                const unsigned idx = IndexAt(s, x, bits);
                PutIndex(d, x, bits, keyed[idx] ? white : idx);
            }
        }
    } else {
        out.SetSize(w, hh);
        Draw(out.Canvas(), {0, 0, w, hh});
    }
    if (kind == tkColorKey) {
        out.SetTransparentColor(KeyColor());
        out.SetTransparent(true);
    } else {
        out.SetTransparent(false);
    }
    dest = std::move(out);
}

// Builds the chunk list a file would give: IHDR, PLTE for a palette bitmap, tRNS for a transparent
// one, IDAT and IEND. Palette bitmaps keep their depth and indices; others become 8-bit RGB. An
// empty bitmap leaves the picture without chunks.
void TPNGObject::AssignFromBitmap(const TBitmap& source) {
    Clear();
    if (source.Empty()) return;
    const TPixelFormat spf = source.PixelFormat();
    const bool indexed = spf == pf1bit || spf == pf4bit || spf == pf8bit;
    const int bpp = indexed ? BitsPerPixel(spf) : 24;

    chunks_.push_back(CreateChunk(*this, "IHDR"));
    auto& h = static_cast<TChunkIHDR&>(*chunks_.back());
    h.Width = static_cast<uint32_t>(source.Width());
    h.Height = static_cast<uint32_t>(source.Height());
    // 15- and 16-bit pictures are stored as RGB: no palette depth of that size exists.
    h.BitDepth = static_cast<uint8_t>(indexed ? bpp : 8);
    h.ColorType = indexed ? ctPalette : ctRGB;
    // Must follow the fields above, since the image memory is laid out from the size, depth and
    // colour type in the header.
    h.PrepareImageMemory();
    TPNGImageMemory& m = h.Memory();
    const int w = source.Width(), hh = source.Height();
    if (indexed) {
        for (int y = 0; y < hh; ++y)
            std::memcpy(m.pixels.ScanLine(y).data(), source.ScanLine(y).data(),
                        std::min(m.pixels.Stride(), source.Stride()));
        auto pal = source.PaletteEntries();
        // A 4-bit bitmap with 10 colours gets 16 entries here and a Count of 16 below, so no index
        // in its pixels can fail the palette test of DrawBlended.
        pal.resize(size_t{1} << bpp);
        m.pixels.SetPalette(pal);
        chunks_.push_back(CreateChunk(*this, "PLTE"));
        auto& p = static_cast<TChunkPLTE&>(*chunks_.back());
        p.Count = 1 << bpp;
        p.Data().resize(pal.size() * 3);
        for (size_t i = 0; i < pal.size(); ++i) {
            p.Data()[i * 3] = pal[i].Red;
            p.Data()[i * 3 + 1] = pal[i].Green;
            p.Data()[i * 3 + 2] = pal[i].Blue;
        }
    } else {
        std::vector<uint32_t> row(static_cast<size_t>(w));
        for (int y = 0; y < hh; ++y) {
            source.ReadRowBGRX(y, 0, w, row.data());
            uint8_t* d = m.pixels.ScanLine(y).data();
            for (int x = 0; x < w; ++x) {
                const uint32_t px = row[static_cast<size_t>(x)];
                // Blue is the lowest byte of the packed pixel: 0x00112233 is stored as 0x33, 0x22,
                // 0x11.
                d[x * 3] = static_cast<uint8_t>(px);
                d[x * 3 + 1] = static_cast<uint8_t>(px >> 8);
                d[x * 3 + 2] = static_cast<uint8_t>(px >> 16);
            }
        }
    }
    if (source.Transparent()) {
        const TColor c = source.TransparentColor();
        std::vector<uint8_t> bytes;
        if (indexed) {
            const auto& pal = m.pixels.PaletteEntries();
            for (size_t i = 0; i < pal.size(); ++i)
                if (RGBColor(pal[i].Red, pal[i].Green, pal[i].Blue) == c) {
                    // Entries up to the key are opaque and the key itself gets alpha 0: a match at
                    // index 2 gives 255, 255, 0. SetData makes the entries after it opaque. The
                    // first match is the one used.
                    bytes.assign(i + 1, 255);
                    bytes[i] = 0;
                    break;
                }
        } else {
            // Two-byte samples with a high byte of 0, so KeyColor finds the colour in v[1], v[3]
            // and v[5] at depth 8.
            bytes = {0, RedOf(c), 0, GreenOf(c), 0, BlueOf(c)};
        }
        // A transparent colour the palette does not hold leaves the picture opaque.
        if (!bytes.empty()) {
            chunks_.push_back(CreateChunk(*this, "tRNS"));
            static_cast<TChunktRNS&>(*chunks_.back()).SetData(std::move(bytes), true);
        }
    }
    // No data is put into the IDAT chunk here; the pixels live in the header's image memory.
    chunks_.push_back(CreateChunk(*this, "IDAT"));
    chunks_.push_back(CreateChunk(*this, "IEND"));
}

// Decodes a PNG into a 32-bit bitmap whose fourth byte is the alpha, with colours not multiplied
// by it. Loading errors pass through to the caller, and the budget applies to the decoding and to
// the result.
std::unique_ptr<TBitmap> DecodePngToBitmap(TStream& stream, const TDecodeBudget& budget) {
    TPNGObject png;
    png.SetBudget(budget);
    png.LoadFromStream(stream);
    const TChunkIHDR* h = png.Header();
    if (!h || h->Memory().bitsPerPixel == 0) throw EPNGHeaderNotPresent();
    const TPNGImageMemory& m = h->Memory();
    const int w = png.Width(), hh = png.Height();
    auto out = std::make_unique<TBitmap>();
    out->SetBudget(budget);
    out->SetPixelFormat(pf32bit);
    out->SetSize(w, hh);
    const TPNGTransparencyKind kind = png.TransparencyKind();
    const TChunktRNS* t = png.Chunks().Find<TChunktRNS>();
    const TColor key = png.KeyColor();
    // Packed in the layout of ReadRowBGRX with a zero top byte, so a whole pixel is compared at
    // once. Without a key colour the value is black, but then the kind test below keeps it from
    // being used.
    const uint32_t keyBGRX = uint32_t{BlueOf(key)} | (uint32_t{GreenOf(key)} << 8) | (uint32_t{RedOf(key)} << 16);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < hh; ++y) {
        m.pixels.ReadRowBGRX(y, 0, w, row.data());
        const uint8_t* s = m.pixels.ScanLine(y).data();
        uint8_t* d = out->ScanLine(y).data();
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[static_cast<size_t>(x)];
            uint8_t a = 255;
            // The alpha plane comes first, then the palette's alphas, then the key colour. Palette
            // pictures are looked up by index even when they have a key, so an entry that merely
            // shares the key's colour keeps its own alpha.
            if (!m.alpha.empty()) a = m.alpha[static_cast<size_t>(y) * h->Width + static_cast<size_t>(x)];
            else if (h->ColorType == ctPalette && t) a = t->Alpha[IndexAt(s, x, m.bitsPerPixel)];
            else if (kind == tkColorKey && p == keyBGRX) a = 0;
            d[x * 4] = static_cast<uint8_t>(p);
            d[x * 4 + 1] = static_cast<uint8_t>(p >> 8);
            d[x * 4 + 2] = static_cast<uint8_t>(p >> 16);
            d[x * 4 + 3] = a;
        }
    }
    return out;
}
