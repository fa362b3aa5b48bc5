#include "pictures/PSDGraphic.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "pictures/ColorConversion.h"
#include "pictures/PackbitsRLE.h"
#include "platform/core/ByteReader.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"
#include "platform/graphics/FileRows.h"
#include "platform/kinds/JpegMetadata.h"
#include "platform/photo/ColorProfile.h"

namespace {

// The colour modes of the file header.
enum TPSDColorMode : uint16_t {
    pcmBitmap = 0,
    pcmGrayscale = 1,
    pcmIndexed = 2,
    pcmRGB = 3,
    pcmCMYK = 4,
    pcmDuotone = 8,
    pcmLab = 9,
};

void SkipSection(TStream& stream) {
    const uint32_t length = stream.ReadU32BE();
    stream.Seek(length, TSeekOrigin::Current);
}

// The image resources section, from the stream's position: its embedded
// colour profile (resource 1039) is kept, the rest skipped; the stream is
// left after the section whatever its resources hold.
constexpr int kIccProfileResource = 1039;
std::vector<uint8_t> ReadResources(TStream& stream, const TDecodeBudget& budget) {
    const uint32_t length = stream.ReadU32BE();
    const int64_t start = stream.Position();
    const int64_t end = start + length;
    std::vector<uint8_t> profile;
    try {
        for (int64_t at = start; at + 12 <= end;) {
            uint8_t h[7];
            stream.SetPosition(at);
            if (stream.Read(h, 7) != 7 || std::memcmp(h, "8BIM", 4) != 0) break;
            const int id = (h[4] << 8) | h[5];
            const int64_t nameLength = (1 + h[6] + 1) & ~1;  // a Pascal string, padded to even
            stream.SetPosition(at + 6 + nameLength);
            const uint32_t size = stream.ReadU32BE();
            const int64_t data = at + 6 + nameLength + 4;
            if (data + size > end) break;
            if (id == kIccProfileResource) {
                profile = ReadMetadataBlock(stream, data, size, budget);
                break;
            }
            at = data + ((size + 1) & ~uint32_t{1});
        }
    } catch (const EReadError&) {
        // Resources cut short are no reason to refuse the picture.
    }
    stream.SetPosition(end);
    return profile;
}

// Exact reads: a size that the stream cannot hold is refused before the
// buffer for it is allocated.
void CheckAvailable(TStream& stream, uint64_t bytes) {
    if (bytes > static_cast<uint64_t>(stream.Remaining())) throw EReadError();
}

// PackBits gives at most 128 bytes for 2: packed rows of fewer bytes than
// that cannot fill the picture, which is then not allocated.
void CheckPackedCanFill(uint64_t packed, uint64_t unpacked) {
    if (!DataCanFill(packed, unpacked, 64)) throw EReadError();
}

void SwapToMachine16(uint8_t* data, uint64_t bytes) {
    if constexpr (std::endian::native == std::endian::little) SwapBytes16Array(data, static_cast<int64_t>(bytes / 2));
}

// Reduces machine-order 16-bit samples to their high bytes, in place.
void HighBytes(uint8_t* data, uint64_t samples) {
    for (uint64_t i = 0; i < samples; ++i) {
        uint16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        data[i] = static_cast<uint8_t>(v >> 8);
    }
}
}  // namespace

TPSDHeader ReadPSDHeader(std::span<const uint8_t, 26> bytes) {
    const TByteReader r(bytes, TByteOrder::boBigEndian);
    TPSDHeader h;
    h.signatureOk = std::memcmp(bytes.data(), "8BPS", 4) == 0;
    h.channels = r.U16(12);
    h.height = r.U32(14);
    h.width = r.U32(18);
    h.depth = r.U16(22);
    h.mode = r.U16(24);
    return h;
}

THeaderVerdict CheckPSDHeader(const TPSDHeader& h) {
    if (!h.signatureOk) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    // A bitmap-mode row holds one bit per pixel: rows of any other depth
    // would not fit its 1-bit scan lines.
    if (h.mode == pcmBitmap && h.depth != 1) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    // Planes are read by whole bytes per sample: below 8 bits there would be
    // no plane to convert (and the Lab rows would run past the empty buffer).
    if (h.Planar() && h.depth < 8) return THeaderVerdict::Invalid(msg::psd::NotPsd);
    return {};
}

bool TPSDHeader::SingleChannel() const {
    return mode == pcmBitmap || mode == pcmGrayscale || mode == pcmIndexed || mode == pcmDuotone;
}
bool TPSDHeader::Planar() const { return mode == pcmRGB || mode == pcmCMYK || mode == pcmLab; }

namespace {
// Plane rows are read this many bytes of planes at a time.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;

// Where the planes a planar picture is made of lie in its file, checked
// against the file: what reading its rows needs.
struct TPSDPlanes {
    uint32_t width = 0, height = 0;
    uint16_t mode = 0;
    int bytesPerSample = 1;
    int needed = 3;  // the planes the conversion reads
    int used = 0;    // those of them the file stores
    uint64_t rowBytes = 0;
    uint16_t compression = 0;
    int64_t dataStart = 0;            // the first row of the first plane
    std::vector<uint16_t> rowCounts;  // PackBits: the packed size of every row of every channel
    std::vector<int64_t> rowAt;       // PackBits: where each row of the used planes starts, and their end

    uint32_t BandRows() const {
        const uint64_t bandRow = rowBytes * static_cast<uint64_t>(needed);
        if (bandRow == 0) return std::max<uint32_t>(height, 1);
        return static_cast<uint32_t>(std::clamp<uint64_t>(kBandBytes / bandRow, 1, std::max<uint32_t>(height, 1)));
    }
};

TPSDPlanes LocatePlanes(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    TPSDPlanes p;
    p.width = h.width, p.height = h.height, p.mode = h.mode;
    p.bytesPerSample = h.depth / 8;
    p.needed = h.mode == pcmCMYK ? 4 : 3;
    auto planeSize = CheckedProduct({int64_t{h.width}, int64_t{p.bytesPerSample}, int64_t{h.height}});
    auto stored = planeSize ? CheckedMul<uint64_t>(*planeSize, h.channels) : std::nullopt;
    if (!stored) throw Exception(msg::psd::NotPsd);
    // Only the planes the conversion reads are decoded (a file may carry up
    // to 56 channels); those the file does not store are zero.
    p.used = static_cast<int>(std::min<uint64_t>(h.channels, static_cast<uint64_t>(p.needed)));
    p.rowBytes = uint64_t{h.width} * static_cast<uint64_t>(p.bytesPerSample);
    p.compression = data.compression;
    p.dataStart = stream.Position();
    if (data.compression == 1) {
        // The row counts give packed bytes whatever the depth; the planes
        // used come first.
        const uint64_t rows = static_cast<uint64_t>(p.used) * h.height;
        p.rowAt.reserve(static_cast<size_t>(rows + 1));
        uint64_t total = 0;
        for (uint64_t i = 0; i < rows; ++i) {
            p.rowAt.push_back(static_cast<int64_t>(total));
            total += data.rowCounts[static_cast<size_t>(i)];
        }
        p.rowAt.push_back(static_cast<int64_t>(total));
        CheckAvailable(stream, total);
        CheckPackedCanFill(total, *planeSize * std::max<uint64_t>(static_cast<uint64_t>(p.used), 1));
        p.rowCounts = data.rowCounts;
    } else {
        // At least one plane, so that a file of no channels cannot claim a picture.
        CheckAvailable(stream, std::max(*stored, *planeSize));
    }
    return p;
}

// Rows [y0, y0 + rows) of plane c into dest, rowBytes apart.
void ReadPlaneBand(TStream& stream, const TPSDPlanes& p, int c, uint32_t y0, uint32_t rows, uint8_t* dest,
                   std::vector<uint8_t>& packed) {
    const uint64_t first = uint64_t{static_cast<uint32_t>(c)} * p.height + y0;
    if (p.compression != 1) {
        stream.SetPosition(p.dataStart + static_cast<int64_t>(first * p.rowBytes));
        stream.ReadBuffer(dest, static_cast<int64_t>(rows * p.rowBytes));
        return;
    }
    const int64_t from = p.rowAt[first], bytes = p.rowAt[first + rows] - from;
    if (packed.size() < static_cast<size_t>(bytes)) packed.resize(static_cast<size_t>(bytes));
    stream.SetPosition(p.dataStart + from);
    stream.ReadBuffer(packed.data(), bytes);
    const uint8_t* src = packed.data();
    for (uint32_t r = 0; r < rows; ++r, dest += p.rowBytes) {
        const uint16_t count = p.rowCounts[first + r];
        const auto rowBytes = static_cast<int64_t>(p.rowBytes);
        // A row whose runs end early is zero after them, as a plane not stored.
        const int64_t n = UnpackBits(src, count, dest, rowBytes);
        if (n < rowBytes) std::memset(dest + n, 0, static_cast<size_t>(rowBytes - n));
        src += count;
    }
}

// One row of the picture from the rows of its planes (as the file holds
// them; they are changed), blue, green, red into line.
void ConvertRow(const TPSDPlanes& p, uint8_t* const plane[4], uint8_t* line, const TCmykTransform* cmyk,
                std::vector<uint8_t>& scratch) {
    const uint64_t w = p.width;
    const uint64_t sampleBytes = p.rowBytes;
    int bits = p.bytesPerSample * 8;
    if (p.bytesPerSample == 2)
        for (int i = 0; i < p.needed; ++i) SwapToMachine16(plane[i], sampleBytes);
    if (p.mode == pcmLab && p.bytesPerSample == 2) {
        // The Lab conversion reads 8-bit samples: keep the high bytes.
        for (int i = 0; i < 3; ++i) HighBytes(plane[i], w);
        bits = 8;
    }
    const bool known = p.mode == pcmLab ? bits == 8 : bits == 8 || bits == 16;
    if (!known) {
        // Samples of a depth not converted show white.
        if (w > 0) std::memset(line, 0xFF, static_cast<size_t>(w * 3));
        return;
    }
    const auto count = static_cast<int64_t>(w * (p.mode == pcmCMYK ? 4 : 3));
    switch (p.mode) {
        case pcmRGB:
            ConvertRGBPlanes(plane[0], plane[1], plane[2], line, bits, count);
            return;
        case pcmCMYK:
            for (int i = 0; i < 4; ++i)
                for (uint64_t k = 0; k < sampleBytes; ++k) plane[i][k] = static_cast<uint8_t>(~plane[i][k]);
            if (cmyk) {
                // The profile takes the inks of a pixel together.
                const auto sample = static_cast<size_t>(p.bytesPerSample);
                scratch.resize(static_cast<size_t>(w) * 4 * sample);
                uint8_t* d = scratch.data();
                for (uint64_t x = 0; x < w; ++x)
                    for (int i = 0; i < 4; ++i, d += sample) std::memcpy(d, plane[i] + x * sample, sample);
                cmyk->ToBGR(scratch.data(), line, static_cast<size_t>(w), bits);
                return;
            }
            ConvertCMYKPlanes(plane[0], plane[1], plane[2], plane[3], line, bits, count);
            return;
        default:
            for (int i = 1; i < 3; ++i)
                for (uint64_t k = 0; k < w; ++k) plane[i][k] = static_cast<uint8_t>(plane[i][k] - 128);
            ConvertLabPlanes(plane[0], plane[1], plane[2], line, bits, count);
            return;
    }
}

// The picture's rows, top first: a band of rows of each plane read at a
// time and converted into rowFor(y), rowDone(y) called after each row.
void ReadPlaneRows(TStream& stream, const TPSDPlanes& p, const TCmykTransform* cmyk, const TDecodeBudget& budget,
                   const std::function<uint8_t*(uint32_t)>& rowFor, const std::function<void(uint32_t)>& rowDone) {
    const uint32_t band = p.BandRows();
    const uint64_t planeBand = uint64_t{band} * p.rowBytes;
    std::vector<uint8_t> planes(static_cast<size_t>(planeBand * static_cast<uint64_t>(p.needed)));
    std::vector<uint8_t> packed, scratch;
    for (uint32_t y0 = 0; y0 < p.height; y0 += band) {
        budget.CheckStop();
        const uint32_t rows = std::min(band, p.height - y0);
        for (int c = 0; c < p.used; ++c)
            ReadPlaneBand(stream, p, c, y0, rows, planes.data() + planeBand * static_cast<uint64_t>(c), packed);
        // Planes not stored are zero before each band's conversion changes them.
        if (p.used < p.needed && planeBand > 0)
            std::memset(planes.data() + planeBand * static_cast<uint64_t>(p.used), 0,
                        static_cast<size_t>(planeBand * static_cast<uint64_t>(p.needed - p.used)));
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* plane[4] = {};
            for (int i = 0; i < p.needed; ++i)
                plane[i] = planes.data() + planeBand * static_cast<uint64_t>(i) + uint64_t{r} * p.rowBytes;
            ConvertRow(p, plane, rowFor(y0 + r), cmyk, scratch);
            if (rowDone) rowDone(y0 + r);
        }
    }
}
}  // namespace

void TPSDGraphic::ReadHead(TStream& stream, TPSDHeader& h, TPSDImageData& data) {
    SetSize(0, 0);
    SetMetadata({});
    start_ = stream.Position();
    std::memset(colorTable_, 0, sizeof colorTable_);

    std::array<uint8_t, 26> raw{};
    stream.ReadBuffer(raw.data(), 26);
    h = ReadPSDHeader(raw);
    CheckPSDHeader(h).ThrowIfRefused();
    if (h.mode == pcmBitmap) SetPixelFormat(pf1bit);
    else if (h.SingleChannel()) SetPixelFormat(pf8bit);
    else if (h.Planar()) SetPixelFormat(pf24bit);

    // Colour mode data.
    const uint32_t modeDataLength = stream.ReadU32BE();
    const int64_t modeDataStart = stream.Position();
    if (h.mode == pcmIndexed) stream.ReadBuffer(colorTable_, std::min<uint32_t>(modeDataLength, 768));
    stream.SetPosition(modeDataStart + modeDataLength);

    if (h.SingleChannel()) {
        std::vector<TPaletteEntry> pal;
        if (h.depth == 1) {
            pal = {{255, 255, 255}, {0, 0, 0}};
        } else if (h.mode == pcmIndexed) {
            for (int i = 0; i < 256; ++i) pal.push_back({colorTable_[i], colorTable_[256 + i], colorTable_[512 + i]});
        } else {
            for (int i = 0; i < 256; ++i) pal.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
        }
        SetPalette(std::move(pal));
    }

    Budget().CheckImage(h.width, h.height, BitsPerPixel(PixelFormat()));
    TPictureMetadata metadata;
    metadata.IccProfile = ReadResources(stream, Budget());
    metadata.FromReader = true;
    SetMetadata(std::move(metadata));
    SkipSection(stream);  // layer and mask information

    // Everything below is read or checked against the file before the
    // picture is allocated: a header of a few bytes cannot take its size in
    // memory.
    data.compression = stream.ReadU16BE();
    if (data.compression == 1) {
        const uint64_t count = uint64_t{h.channels} * h.height;
        CheckAvailable(stream, count * 2);
        std::vector<uint8_t> counts(static_cast<size_t>(count * 2));
        stream.ReadBuffer(counts.data(), static_cast<int64_t>(counts.size()));
        data.rowCounts.resize(static_cast<size_t>(count));
        const TByteReader r(counts, TByteOrder::boBigEndian);
        for (size_t i = 0; i < data.rowCounts.size(); ++i) data.rowCounts[i] = r.U16(2 * i);
    }
}

void TPSDGraphic::LoadFromStream(TStream& stream) {
    TPSDHeader h;
    TPSDImageData data;
    ReadHead(stream, h, data);
    ReadImage(stream, h, data);
}

void TPSDGraphic::ReadImage(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    if (h.SingleChannel()) ReadSingleChannel(stream, h, data);
    else if (h.Planar()) ReadPlanes(stream, h, data);
    else {
        // A mode not shown keeps its size, with no pixels: its data must
        // still be there to justify the picture.
        const uint64_t plane = (uint64_t{h.width} * std::max<uint16_t>(h.depth, 1) + 7) / 8 * h.height;
        if (data.compression == 1) {
            uint64_t total = 0;
            for (uint16_t c : data.rowCounts) total += c;
            CheckAvailable(stream, total);
            CheckPackedCanFill(total, plane);
        } else {
            CheckAvailable(stream, plane * std::max<uint16_t>(h.channels, 1));
        }
        SetSize(static_cast<int>(h.width), static_cast<int>(h.height));
    }
    Changed();
}

std::shared_ptr<const TCmykTransform> TPSDGraphic::TakeCmykProfile(const TPSDHeader& h) {
    // CMYK samples with the file's own profile go through it, here.
    if (h.mode != pcmCMYK) return nullptr;
    std::shared_ptr<const TCmykTransform> cmyk = TCmykTransform::ForProfile(Metadata().IccProfile);
    if (cmyk) {
        TPictureMetadata applied = Metadata();
        applied.IccProfile.clear();
        applied.ProfileApplied = true;
        SetMetadata(std::move(applied));
    }
    return cmyk;
}

std::unique_ptr<TGraphic> TPSDGraphic::LoadRowsFromFile(const std::string& path) {
    auto file = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    try {
        TPSDHeader h;
        TPSDImageData data;
        ReadHead(*file, h, data);
        // A profile other than a CMYK one is taken to sRGB by the holder,
        // over decoded pixels: such a picture is decoded, as other modes are.
        // A picture of no pixels is read as it always is.
        if (!h.Planar() || (h.mode != pcmCMYK && !Metadata().IccProfile.empty()) || h.width == 0 || h.height == 0) {
            ReadImage(*file, h, data);
            return nullptr;
        }
        auto planes = std::make_shared<const TPSDPlanes>(LocatePlanes(*file, h, data));
        std::shared_ptr<const TCmykTransform> cmyk = TakeCmykProfile(h);
        auto read = [planes, cmyk](TStream& f, const TDecodeBudget& budget,
                                   const std::function<void(const uint8_t*)>& emit) {
            std::vector<uint8_t> line(static_cast<size_t>(planes->width) * 3);
            ReadPlaneRows(f, *planes, cmyk.get(), budget, [&](uint32_t) { return line.data(); },
                          [&](uint32_t) { emit(line.data()); });
        };
        auto rows = std::make_unique<TFileRows>(ClassName(), static_cast<int>(h.width), static_cast<int>(h.height),
                                                std::move(file), std::move(read));
        rows->SetBudget(Budget());
        rows->SetMetadata(Metadata());
        return rows;
    } catch (const std::bad_alloc&) {
        ThrowOutOfMemory();
    }
}

void TPSDGraphic::ReadSingleChannel(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    // Only channel 0 is shown; 16-bit rows are reduced to their high bytes.
    const uint32_t width = h.width, height = h.height;
    const int bytesPerSample = h.depth == 16 ? 2 : 1;
    const uint64_t rowBytes = h.depth == 1 ? (uint64_t{width} + 7) / 8 : uint64_t{width} * bytesPerSample;
    std::vector<uint8_t> row;
    if (bytesPerSample == 2) row.resize(static_cast<size_t>(rowBytes));
    auto highBytesToRow = [&](uint32_t y) {
        SwapToMachine16(row.data(), rowBytes);
        HighBytes(row.data(), width);
        if (width) std::memcpy(ScanLine(static_cast<int>(y)).data(), row.data(), width);  // no row of a 0-wide picture
    };
    if (data.compression == 1) {
        const auto& rowCounts = data.rowCounts;
        uint64_t total = 0;
        for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) total += rowCounts[y];
        CheckAvailable(stream, total);
        CheckPackedCanFill(total, rowBytes * height);
        SetSize(static_cast<int>(width), static_cast<int>(height));
        std::vector<uint8_t> packed(static_cast<size_t>(total));
        stream.ReadBuffer(packed.data(), static_cast<int64_t>(total));
        TPackbitsRLE decoder;
        const uint8_t* src = packed.data();
        for (uint32_t y = 0; y < height && y < rowCounts.size(); ++y) {
            uint8_t* dest = bytesPerSample == 2 ? row.data() : ScanLine(static_cast<int>(y)).data();
            decoder.Decode(src, dest, rowCounts[y], static_cast<int64_t>(rowBytes));
            src += rowCounts[y];
            if (bytesPerSample == 2) highBytesToRow(y);
        }
        return;
    }
    CheckAvailable(stream, rowBytes * height);
    SetSize(static_cast<int>(width), static_cast<int>(height));
    for (uint32_t y = 0; y < height; ++y) {
        if (bytesPerSample == 2) {
            stream.ReadBuffer(row.data(), static_cast<int64_t>(rowBytes));
            highBytesToRow(y);
        } else {
            stream.ReadBuffer(ScanLine(static_cast<int>(y)).data(), static_cast<int64_t>(rowBytes));
        }
    }
}

void TPSDGraphic::ReadPlanes(TStream& stream, const TPSDHeader& h, const TPSDImageData& data) {
    const TPSDPlanes planes = LocatePlanes(stream, h, data);
    std::shared_ptr<const TCmykTransform> cmyk = TakeCmykProfile(h);
    // Every pixel of every row is written from the planes: nothing is cleared first.
    SetSizeForOverwrite(static_cast<int>(h.width), static_cast<int>(h.height));
    ReadPlaneRows(stream, planes, cmyk.get(), Budget(),
                  [this](uint32_t y) { return ScanLine(static_cast<int>(y)).data(); }, nullptr);
}
