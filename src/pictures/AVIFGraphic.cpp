#include "pictures/AVIFGraphic.h"

#include <avif/avif.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "pictures/HEIFBoxes.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"
#include "pictures/PhotoPixels.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"

namespace {

constexpr const char* kFormat = "AVIF";
// The AV1 decoder's threads for one picture, and the conversion's: the
// picture cache and the command line already decode several pictures at a
// time.
constexpr unsigned kMaxDecoderThreads = 4;
constexpr uint32_t kMaxSide = 32768;

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

// The library's texts are English: its results are said with ours.
[[noreturn]] void Fail(const avifDecoder&, avifResult result) {
    switch (result) {
        case AVIF_RESULT_OUT_OF_MEMORY: throw EPictureTooLarge(PhotoMessage(kFormat, msg::photo::OutOfMemory));
        case AVIF_RESULT_INVALID_FTYP: throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::NotThisFormat));
        case AVIF_RESULT_TRUNCATED_DATA: throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::Truncated));
        case AVIF_RESULT_NO_CONTENT: throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::NoPicture));
        case AVIF_RESULT_NOT_IMPLEMENTED:
        case AVIF_RESULT_NO_CODEC_AVAILABLE: throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::Unsupported));
        default: throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::Damaged));
    }
}

// Colours described only by their primaries and curve (nclx), as a profile
// for the picture holder to take to sRGB; empty where the samples stay as
// decoded (see CodedRgbProfile).
std::vector<uint8_t> NclxProfile(const avifImage& image) {
    return CodedRgbProfile(image.colorPrimaries, image.transferCharacteristics);
}

// The crop of the container's clean aperture, or the whole picture.
avifCropRect CropOf(const avifDecoder& dec) {
    const avifImage& image = *dec.image;
    avifCropRect whole{0, 0, image.width, image.height};
    if (!(image.transformFlags & AVIF_TRANSFORM_CLAP)) return whole;
    avifCropRect crop{};
    avifDiagnostics diag{};
    if (!avifCropRectConvertCleanApertureBox(&crop, &image.clap, image.width, image.height, image.yuvFormat, &diag))
        return whole;
    return crop;
}

// The rows [top, top + count) of the decoded picture as a picture of their
// own, for libavif to convert alone: its planes from those rows on, nothing
// of them owned.
avifImage RowsOf(const avifImage& image, uint32_t top, uint32_t count) {
    avifImage rows = image;
    rows.height = count;
    const uint32_t chromaTop = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? top / 2 : top;
    for (int p = 0; p < AVIF_PLANE_COUNT_YUV; ++p)
        if (rows.yuvPlanes[p]) rows.yuvPlanes[p] += size_t{p == AVIF_CHAN_Y ? top : chromaTop} * rows.yuvRowBytes[p];
    if (rows.alphaPlane) rows.alphaPlane += size_t{top} * rows.alphaRowBytes;
    rows.imageOwnsYUVPlanes = AVIF_FALSE;
    rows.imageOwnsAlphaPlane = AVIF_FALSE;
    return rows;
}

// Converts the decoded picture into dest's rows, band by band on several
// threads for a large one: the conversion and the first touch of the
// bitmap's memory would otherwise keep one core busy while the decoder's
// are idle. Opaque bands go straight into the rows; others through a band
// of RGBA blended over white. Samples deeper than 8 bits with a profile to
// apply (`deep`) are converted to 16 bits, taken through the profile at
// that depth, and only then reduced to 8. Chroma of half the height is
// upsampled from the chroma rows on either side, so such a band is
// converted with a margin of rows above and below, in a band of its own,
// and only its own rows are kept: the pixels are those of the whole
// picture converted at once.
void StoreDecoded(const avifImage& image, bool alpha, TBitmap& dest, const TDecodeBudget& budget,
                  const TColorTransform* deep) {
    constexpr uint32_t kBandRows = 128;
    const uint32_t margin = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 ? 4 : 0;
    const bool direct = !alpha && !deep && margin == 0;
    const uint32_t width = image.width, height = image.height;
    const uint32_t channels = alpha ? 4 : 3, sampleBytes = deep ? 2 : 1;
    const size_t stride = dest.Stride();
    uint8_t* const bits = dest.Bits();
    const uint32_t bands = (height + kBandRows - 1) / kBandRows;
    std::atomic<uint32_t> next{0};
    std::atomic<bool> failed{false}, outOfMemory{false};
    auto convertBands = [&] {
        std::vector<uint8_t> band;
        std::vector<uint16_t> opaque(deep && alpha ? size_t{width} * 3 : 0);
        std::vector<uint8_t> converted(deep && alpha ? size_t{width} * 3 : 0), run(converted.empty() ? 0 : size_t{width} * 4);
        for (uint32_t b = next++; b < bands && !failed && !outOfMemory && !budget.StopRequested(); b = next++) {
            const uint32_t top = b * kBandRows, bottom = std::min(height, top + kBandRows);
            const uint32_t from = top - std::min(top, margin), to = std::min(height, bottom + margin);
            avifImage rows = RowsOf(image, from, to - from);
            avifRGBImage rgb;
            avifRGBImageSetDefaults(&rgb, &rows);
            // 16-bit samples in the machine's order, blue first as the profile's transform takes them.
            rgb.depth = deep ? 16 : 8;
            rgb.format = deep ? (alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR)
                              : (alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_BGR);
            if (direct) {
                rgb.pixels = bits + top * stride;
                rgb.rowBytes = static_cast<uint32_t>(stride);
            } else {
                rgb.rowBytes = width * channels * sampleBytes;
                band.resize(size_t{rgb.rowBytes} * rgb.height);
                rgb.pixels = band.data();
            }
            if (avifImageYUVToRGB(&rows, &rgb) != AVIF_RESULT_OK) {
                failed = true;
                return;
            }
            if (direct) continue;
            for (uint32_t y = top; y < bottom; ++y) {
                const uint8_t* row = band.data() + size_t{y - from} * rgb.rowBytes;
                uint8_t* out = bits + y * stride;
                if (!deep) {
                    if (alpha)
                        StoreRunOverWhite(out, row, static_cast<int>(width), true);
                    else
                        std::memcpy(out, row, size_t{width} * 3);
                    continue;
                }
                const auto* samples = reinterpret_cast<const uint16_t*>(row);
                if (!alpha) {
                    deep->ApplyBGR16(samples, out, width);
                    continue;
                }
                for (size_t x = 0; x < width; ++x)
                    for (size_t c = 0; c < 3; ++c) opaque[x * 3 + c] = samples[x * 4 + c];
                deep->ApplyBGR16(opaque.data(), converted.data(), width);
                for (size_t x = 0; x < width; ++x) {
                    uint8_t* d = run.data() + x * 4;
                    d[0] = converted[x * 3 + 2], d[1] = converted[x * 3 + 1], d[2] = converted[x * 3];
                    d[3] = static_cast<uint8_t>((uint32_t{samples[x * 4 + 3]} * 255u + 32767u) / 65535u);
                }
                StoreRunOverWhite(out, run.data(), static_cast<int>(width), true);
            }
        }
    };
    // A band that cannot be had ends this thread's part, not the program.
    auto convert = [&] {
        try {
            convertBands();
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    };
    const uint64_t pixels = uint64_t{width} * height;
    const unsigned threads = pixels < (uint64_t{1} << 20)
                                 ? 1u
                                 : std::min(bands, std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecoderThreads));
    std::vector<std::thread> workers;
    try {
        for (unsigned t = 1; t < threads; ++t) workers.emplace_back(convert);
    } catch (const std::system_error&) {
        // No more threads to be had: those there are do the bands.
    }
    convert();
    for (auto& w : workers) w.join();
    budget.CheckStop();
    if (outOfMemory) throw EPictureTooLarge(PhotoMessage(kFormat, msg::photo::OutOfMemory));
    if (failed) throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::Damaged));
}

}  // namespace

int OrientationOfRotationAndMirror(int quarterTurns, int mirrorMode) {
    // Rows: no rotation, a quarter turn anticlockwise, a half turn, three
    // quarters; columns: no mirror, top-bottom, left-right.
    static constexpr int kOrientation[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
    const int turns = quarterTurns < 0 ? 0 : quarterTurns % 4;
    const int mirror = mirrorMode == 0 ? 1 : mirrorMode == 1 ? 2 : 0;
    return kOrientation[turns][mirror];
}

void TAVIFGraphic::LoadFromStream(TStream& stream) {
    const TDecodeBudget& budget = Budget();
    const std::vector<uint8_t> bytes = ReadRestOfStream(stream, budget, kFormat);
    // The container's items as our own reader sees them: a derivation from a
    // missing item, a loop or a grid beyond its tiles is refused before the
    // library trusts it, and so is a coded stream claiming beyond the budget.
    const THeifBoxes boxes = ReadHeifBoxes(bytes, kFormat);
    CheckHeifDerivation(boxes, budget, kFormat);
    // A side beyond what either library takes is said as such, whatever
    // the primary item is derived by.
    if (boxes.HasPrimary)
        if (const THeifBoxes::TProperty* size = boxes.Property(boxes.Primary, HeifType("ispe")))
            if (size->Width > kMaxSide || size->Height > kMaxSide)
                throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::TooLarge,
                                                 {GroupedNumber(size->Width), GroupedNumber(size->Height)}));
    std::unique_ptr<avifDecoder, DecoderDeleter> dec(avifDecoderCreate());
    if (!dec) throw EPictureTooLarge(PhotoMessage(kFormat, msg::photo::OutOfMemory));
    dec->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDecoderThreads));
    // The library refuses a container, a grid or a coded frame beyond its
    // own limits (2^28 pixels, a side of 32,768) before it allocates; the
    // budget's own limit, often lower, is checked on the size parsed and
    // handed to the AV1 decoder for the frames it is given.
    dec->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
    dec->imageDimensionLimit = kMaxSide;
    dec->ignoreXMP = AVIF_TRUE;
    dec->ignoreExif = AVIF_TRUE;
    // Files other programs read are read here too, small departures from
    // the format's rules included.
    dec->strictFlags = AVIF_STRICT_DISABLED;
    avifResult r = avifDecoderSetIOMemory(dec.get(), bytes.data(), bytes.size());
    if (r != AVIF_RESULT_OK) Fail(*dec, r);
    r = avifDecoderParse(dec.get());
    if (r != AVIF_RESULT_OK) Fail(*dec, r);
    const avifImage& header = *dec->image;
    if (header.width == 0 || header.height == 0) throw EInvalidGraphic(PhotoMessage(kFormat, msg::photo::Damaged));
    // The decoder's planes at their depth (4:4:4 at worst, with alpha), and our rows.
    const int sampleBits = header.depth > 8 ? 16 : 8;
    const bool alpha = dec->alphaPresent != 0;
    budget.CheckImage(header.width, header.height, (alpha ? 4 : 3) * sampleBits + 24);

    dec->imageSizeLimit = static_cast<uint32_t>(std::clamp<uint64_t>(budget.maxPixels, 1, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    budget.CheckStop();
    r = avifDecoderNextImage(dec.get());
    if (r != AVIF_RESULT_OK) Fail(*dec, r);
    budget.CheckStop();
    const avifImage& image = *dec->image;
    const avifCropRect crop = CropOf(*dec);

    TPictureMetadata metadata;
    metadata.Orientation = OrientationOfRotationAndMirror(
        image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : -1,
        image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode : -1);
    if (image.icc.size > 0 && image.icc.size <= (size_t{16} << 20))
        metadata.IccProfile.assign(image.icc.data, image.icc.data + image.icc.size);
    else
        metadata.IccProfile = NclxProfile(image);
    // An ICC profile is left for the picture holder to apply, unless the
    // samples are deeper than 8 bits: those are converted here first.
    const auto deep = image.depth > 8 ? TColorTransform::ForProfile(metadata.IccProfile) : nullptr;

    SetPixelFormat(pf24bit);
    SetSizeForOverwrite(static_cast<int>(image.width), static_cast<int>(image.height));
    StoreDecoded(image, alpha, *this, budget, deep.get());
    if (deep) {
        metadata.IccProfile.clear();
        metadata.ProfileApplied = true;
    }
    if (crop.width != image.width || crop.height != image.height) {
        TBitmap cropped;
        cropped.SetBudget(budget);
        cropped.SetPixelFormat(pf24bit);
        cropped.SetSizeForOverwrite(static_cast<int>(crop.width), static_cast<int>(crop.height));
        for (uint32_t y = 0; y < crop.height; ++y)
            std::memcpy(cropped.ScanLine(static_cast<int>(y)).data(),
                        ScanLine(static_cast<int>(crop.y + y)).data() + size_t{crop.x} * 3, size_t{crop.width} * 3);
        TBitmap::Assign(cropped);
    }

    SetMetadata(std::move(metadata));
    Changed();
}
