#include "pictures/AVIFGraphic.h"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "pictures/HEIFBoxes.h"
#include "pictures/PhotoPixels.h"
#include "platform/core/CheckedMath.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/photo/ColorProfile.h"

namespace {

constexpr const char* kFormat = "AVIF";
// The AV1 decoder's threads for one picture: the picture cache and the
// command line already decode several pictures at a time.
constexpr unsigned kMaxDecoderThreads = 4;
constexpr uint32_t kMaxSide = 32768;

struct DecoderDeleter {
    void operator()(avifDecoder* d) const { avifDecoderDestroy(d); }
};

[[noreturn]] void Fail(const avifDecoder& dec, avifResult result) {
    std::string detail = avifResultToString(result);
    if (dec.diag.error[0]) detail += std::string(" (") + dec.diag.error + ")";
    if (result == AVIF_RESULT_OUT_OF_MEMORY) throw EPictureTooLarge(PhotoError(kFormat, detail));
    throw EInvalidGraphic(PhotoError(kFormat, detail));
}

// Colours described only by their primaries and curve (nclx), as a profile
// for the picture holder to take to sRGB; none for sRGB's own primaries,
// unspecified ones, and high dynamic range or logarithmic curves, which stay
// as decoded.
std::vector<uint8_t> NclxProfile(const avifImage& image) {
    const int primaries = image.colorPrimaries;
    if (primaries == AVIF_COLOR_PRIMARIES_BT709 || primaries == AVIF_COLOR_PRIMARIES_UNSPECIFIED ||
        primaries == AVIF_COLOR_PRIMARIES_UNKNOWN || primaries == AVIF_COLOR_PRIMARIES_XYZ)
        return {};
    TToneCurve curve;
    switch (image.transferCharacteristics) {
        case AVIF_TRANSFER_CHARACTERISTICS_SRGB:
        case AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED: curve = TToneCurve::Srgb; break;
        case AVIF_TRANSFER_CHARACTERISTICS_BT709:
        case AVIF_TRANSFER_CHARACTERISTICS_BT601:
        case AVIF_TRANSFER_CHARACTERISTICS_BT2020_10BIT:
        case AVIF_TRANSFER_CHARACTERISTICS_BT2020_12BIT: curve = TToneCurve::Bt709; break;
        case AVIF_TRANSFER_CHARACTERISTICS_BT470M: curve = TToneCurve::Gamma22; break;
        case AVIF_TRANSFER_CHARACTERISTICS_BT470BG: curve = TToneCurve::Gamma28; break;
        case AVIF_TRANSFER_CHARACTERISTICS_LINEAR: curve = TToneCurve::Linear; break;
        default: return {};
    }
    float xy[8] = {};
    avifColorPrimariesGetValues(static_cast<avifColorPrimaries>(primaries), xy);
    return MakeRgbProfile({xy[0], xy[1], xy[2], xy[3], xy[4], xy[5], xy[6], xy[7]}, curve);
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

// Converts the decoded picture into dest's rows: opaque ones straight into
// them, others through one RGBA copy blended over white.
void StoreDecoded(const avifImage& image, bool alpha, TBitmap& dest, const TDecodeBudget& budget) {
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.depth = 8;
    std::vector<uint8_t> rgba;
    if (alpha) {
        const auto bytes = CheckedProduct({image.width, image.height, 4});
        budget.CheckBytes(bytes ? *bytes : UINT64_MAX);
        rgba.resize(static_cast<size_t>(*bytes));
        rgb.format = AVIF_RGB_FORMAT_RGBA;
        rgb.pixels = rgba.data();
        rgb.rowBytes = image.width * 4;
    } else {
        rgb.format = AVIF_RGB_FORMAT_BGR;
        rgb.pixels = dest.Bits();
        rgb.rowBytes = static_cast<uint32_t>(dest.Stride());
    }
    const avifResult converted = avifImageYUVToRGB(&image, &rgb);
    if (converted != AVIF_RESULT_OK)
        throw EInvalidGraphic(PhotoError(kFormat, std::string("colour conversion: ") + avifResultToString(converted)));
    if (alpha) StoreOverWhite(dest, rgba.data(), image.width * size_t{4}, true);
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
                throw EInvalidGraphic(PhotoError(kFormat, "image size " + std::to_string(size->Width) + "x" +
                                                              std::to_string(size->Height) +
                                                              " exceeds the maximum image size of 32768x32768"));
    std::unique_ptr<avifDecoder, DecoderDeleter> dec(avifDecoderCreate());
    if (!dec) throw EPictureTooLarge(PhotoError(kFormat, "out of memory"));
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
    if (header.width == 0 || header.height == 0) throw EInvalidGraphic(PhotoError(kFormat, "invalid picture size"));
    // The decoder's planes at their depth (4:4:4 at worst, with alpha), and our rows.
    const int sampleBits = header.depth > 8 ? 16 : 8;
    const bool alpha = dec->alphaPresent != 0;
    budget.CheckImage(header.width, header.height, (alpha ? 4 : 3) * sampleBits + 24 + (alpha ? 32 : 0));

    dec->imageSizeLimit = static_cast<uint32_t>(std::clamp<uint64_t>(budget.maxPixels, 1, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    budget.CheckStop();
    r = avifDecoderNextImage(dec.get());
    if (r != AVIF_RESULT_OK) Fail(*dec, r);
    budget.CheckStop();
    const avifImage& image = *dec->image;
    const avifCropRect crop = CropOf(*dec);

    SetPixelFormat(pf24bit);
    SetSizeForOverwrite(static_cast<int>(image.width), static_cast<int>(image.height));
    StoreDecoded(image, alpha, *this, budget);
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

    TPictureMetadata metadata;
    metadata.Orientation = OrientationOfRotationAndMirror(
        image.transformFlags & AVIF_TRANSFORM_IROT ? image.irot.angle : -1,
        image.transformFlags & AVIF_TRANSFORM_IMIR ? image.imir.mode : -1);
    if (image.icc.size > 0 && image.icc.size <= (size_t{16} << 20))
        metadata.IccProfile.assign(image.icc.data, image.icc.data + image.icc.size);
    else
        metadata.IccProfile = NclxProfile(image);
    SetMetadata(std::move(metadata));
    Changed();
}
