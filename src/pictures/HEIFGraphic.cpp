#include "pictures/HEIFGraphic.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "pictures/HEIFBoxes.h"
#include "platform/core/ReaderMessages.h"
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
// sRGB; empty where the samples stay as decoded (see CodedRgbProfile).
std::vector<uint8_t> NclxProfile(const heif_image_handle& handle) {
    heif_color_profile_nclx* raw = nullptr;
    const heif_error got = heif_image_handle_get_nclx_color_profile(&handle, &raw);
    // The library may hand over its structure with an error as well.
    std::unique_ptr<heif_color_profile_nclx, NclxDeleter> nclx(raw);
    if (got.code != heif_error_Ok || !nclx) return {};
    return CodedRgbProfile(nclx->color_primaries, nclx->transfer_characteristics);
}

// The picture's ICC profile, or the one its nclx colours make.
std::vector<uint8_t> HandleProfile(const heif_image_handle& handle) {
    std::vector<uint8_t> profile;
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(&handle);
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(&handle);
    if ((type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) && iccSize > 0 &&
        iccSize <= (size_t{16} << 20)) {
        profile.resize(iccSize);
        if (heif_image_handle_get_raw_color_profile(&handle, profile.data()).code != heif_error_Ok) profile.clear();
    }
    return profile.empty() ? NclxProfile(handle) : profile;
}

// The first "WIDTHxHEIGHT" of a library message (its size limit names the
// picture's size first); false when there is none.
bool SizeInMessage(const char* text, uint64_t& w, uint64_t& h) {
    if (!text) return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || (p > text && p[-1] >= '0' && p[-1] <= '9')) continue;
        char* end = nullptr;
        const unsigned long long a = std::strtoull(p, &end, 10);
        if (*end != 'x' || end[1] < '0' || end[1] > '9') continue;
        w = a, h = std::strtoull(end + 1, nullptr, 10);
        return true;
    }
    return false;
}

void Check(const heif_error& e, const char* format) {
    if (e.code == heif_error_Ok) return;
    // The library's text is English: what it means is said instead.
    uint64_t w = 0, h = 0;
    if (e.subcode == heif_suberror_Security_limit_exceeded && SizeInMessage(e.message, w, h))
        throw EInvalidGraphic(PhotoMessage(format, msg::photo::TooLarge, {GroupedNumber(w), GroupedNumber(h)}));
    if (e.code == heif_error_Memory_allocation_error) throw EInvalidGraphic(PhotoError(format, "out of memory"));
    if (e.code == heif_error_Unsupported_feature || e.code == heif_error_Unsupported_filetype)
        throw EInvalidGraphic(PhotoError(format, "unsupported feature"));
    if (e.subcode == heif_suberror_End_of_data) throw EInvalidGraphic(PhotoError(format, "truncated data"));
    throw EInvalidGraphic(PhotoError(format, "cannot decode the picture"));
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

    // The rotation and mirror of the container are applied by the decoder;
    // an ICC profile is left for the picture holder to apply, unless the
    // samples are deeper than 8 bits: those are converted here first.
    TPictureMetadata metadata;
    metadata.IccProfile = HandleProfile(*handle);
    const auto deep = bits > 8 ? TColorTransform::ForProfile(metadata.IccProfile) : nullptr;
    // Converted at their depth, the samples come out interleaved at 16 bits too.
    if (deep) budget.CheckImage(w, h, (alpha ? 4 : 3) * 32 + 24);

    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfMemory(msg::OutOfMemoryNoSize);
    options->convert_hdr_to_8bit = deep ? 0 : 1;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    Check(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()), format);
    std::unique_ptr<heif_image, ImageDeleter> image(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int range = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (!plane || stride <= 0 || heif_image_get_width(image.get(), heif_channel_interleaved) < w ||
        heif_image_get_height(image.get(), heif_channel_interleaved) < h || (deep ? range <= 8 || range > 16 : range != 8))
        throw EInvalidGraphic(PhotoError(format, "the decoder returned no picture"));

    dest.SetPixelFormat(pf24bit);
    dest.SetSizeForOverwrite(w, h);
    if (deep) {
        StoreDeepOverWhite(dest, plane, static_cast<size_t>(stride), alpha, range, *deep);
        metadata.IccProfile.clear();
        metadata.ProfileApplied = true;
    } else {
        StoreOverWhite(dest, plane, static_cast<size_t>(stride), alpha);
    }
    dest.SetMetadata(std::move(metadata));
}

void THEIFGraphic::LoadFromStream(TStream& stream) {
    LoadHeifPicture(*this, stream, "HEIF");
    Changed();
}
