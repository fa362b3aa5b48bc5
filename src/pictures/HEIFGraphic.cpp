#include "pictures/HEIFGraphic.h"

#include <libheif/heif.h>

#include <algorithm>
#include <memory>

#include "pictures/HEIFBoxes.h"
#include "pictures/PhotoPixels.h"
#include "platform/photo/ColorProfile.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"

namespace {
// The largest side libheif accepts by default.
constexpr uint64_t kLibraryMaxSide = 32768;

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

struct NclxDeleter {
    void operator()(heif_color_profile_nclx* n) const { heif_nclx_color_profile_free(n); }
};

// Colours described by primaries and a tone curve alone (a phone's Display
// P3, a video's BT.2020), as a profile for the picture holder to take to
// sRGB; empty for sRGB's own primaries, unspecified ones, and the curves of
// high dynamic range (PQ, HLG) and logarithmic ones, which stay as decoded.
std::vector<uint8_t> NclxProfile(const heif_image_handle& handle) {
    heif_color_profile_nclx* raw = nullptr;
    const heif_error got = heif_image_handle_get_nclx_color_profile(&handle, &raw);
    // The library may hand over its structure with an error as well.
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
    if (got.code != heif_error_Ok || !nclx) return {};
    const int primaries = nclx->color_primaries;
    // BT.709 (sRGB's), unspecified, and the XYZ primaries of SMPTE 428.
    if (primaries == 1 || primaries == 2 || primaries == 10) return {};
    TToneCurve curve;
    switch (nclx->transfer_characteristics) {
        case heif_transfer_characteristic_IEC_61966_2_1:
        case heif_transfer_characteristic_unspecified: curve = TToneCurve::Srgb; break;
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: curve = TToneCurve::Bt709; break;
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: curve = TToneCurve::Gamma22; break;
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: curve = TToneCurve::Gamma28; break;
        case heif_transfer_characteristic_linear: curve = TToneCurve::Linear; break;
        default: return {};
    }
    return MakeRgbProfile({nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                           nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                           nclx->color_primary_white_x, nclx->color_primary_white_y},
                          curve);
}

void Check(const heif_error& e, const char* format) {
    if (e.code == heif_error_Ok) return;
    throw EInvalidGraphic(PhotoError(format, e.message && *e.message ? e.message : "cannot decode the picture"));
}
}  // namespace

void LoadHeifPicture(TBitmap& dest, TStream& stream, const char* format) {
    const TDecodeBudget& budget = dest.Budget();
    std::vector<uint8_t> bytes = ReadRestOfStream(stream, budget, format);
    if (heif_check_filetype(bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 64))) == heif_filetype_no)
        throw EInvalidGraphic(PhotoError(format, "not a HEIF or AVIF file"));

    // The library trusts the items' references and the sizes they claim:
    // both are checked on our own reading of the boxes first.
    CheckHeifDerivation(ReadHeifBoxes(bytes, format), budget, format);

    std::unique_ptr<heif_context, ContextDeleter> ctx(heif_context_alloc());
    if (!ctx) throw EInvalidGraphic(PhotoError(format, "out of memory"));
    // The library refuses any side beyond what the budget could ever allow,
    // and never more than its own default, before it reserves anything.
    const uint64_t side = std::min<uint64_t>(kLibraryMaxSide, budget.maxPixels);
    heif_context_set_maximum_image_size_limit(ctx.get(), static_cast<int>(side));
    Check(heif_context_read_from_memory_without_copy(ctx.get(), bytes.data(), bytes.size(), nullptr), format);

    heif_image_handle* rawHandle = nullptr;
    Check(heif_context_get_primary_image_handle(ctx.get(), &rawHandle), format);
    std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    if (w <= 0 || h <= 0) throw EInvalidGraphic(PhotoError(format, "invalid picture size"));
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // The decoded planes at their full depth, then the interleaved copy.
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle.get()));
    budget.CheckImage(w, h, (alpha ? 4 : 3) * (bits > 8 ? 16 : 8) + 32);

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory(msg::OutOfMemoryNoSize);
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    Check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get()),
          format);
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || stride <= 0 || heif_image_get_width(image.get(), heif_channel_interleaved) < w ||
        heif_image_get_height(image.get(), heif_channel_interleaved) < h ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
        throw EInvalidGraphic(PhotoError(format, "the decoder returned no picture"));

    dest.SetPixelFormat(pf24bit);
    dest.SetSizeForOverwrite(w, h);
    StoreOverWhite(dest, plane, static_cast<size_t>(stride), alpha);

    // The rotation and mirror of the container are applied by the decoder;
    // an ICC profile is left for the picture holder to apply.
    TPictureMetadata metadata;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle.get());
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get());
    if ((type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) && iccSize > 0 &&
        iccSize <= (size_t{16} << 20)) {
        metadata.IccProfile.resize(iccSize);
        if (heif_image_handle_get_raw_color_profile(handle.get(), metadata.IccProfile.data()).code != heif_error_Ok)
            metadata.IccProfile.clear();
    }
    if (metadata.IccProfile.empty()) metadata.IccProfile = NclxProfile(*handle);
    dest.SetMetadata(std::move(metadata));
}

void THEIFGraphic::LoadFromStream(TStream& stream) {
    LoadHeifPicture(*this, stream, "HEIF");
    Changed();
}
