#include "platform/photo/CmykJpeg.h"
#include "platform/photo/ColorProfile.h"

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <lcms2.h>

#include "platform/core/Exception.h"

namespace {
// libjpeg's fatal errors jump back here; nothing with a destructor lives
// between the setjmp and the library calls.
struct TJumpErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void JumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TJumpErrors*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}
// The data ending inside the picture is an error, as it is to the JPEG picture.
void WarnOrFail(j_common_ptr cinfo, int level) {
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) JumpOut(cinfo);
}

struct TTransformHolder {
    cmsHTRANSFORM t = nullptr;
    ~TTransformHolder() {
        if (t) cmsDeleteTransform(t);
    }
};

// Decodes into `out` (already sized by the caller from the header) with t;
// false on a libjpeg error. Kept apart so that setjmp's frame holds no C++ objects.
bool DecodeRows(jpeg_decompress_struct& cinfo, TJumpErrors& err, std::span<const uint8_t> data,
                const TDecodeBudget& budget, TBitmap& out, cmsHTRANSFORM& t, void* profile) {
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = static_cast<long>(budget.maxBytes);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.jpeg_color_space != JCS_CMYK && cinfo.jpeg_color_space != JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    budget.CheckImage(cinfo.image_width, cinfo.image_height, 24 + 32);
    cinfo.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&cinfo);
    // Adobe's files store the inks inverted (0 full ink), as their marker says.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    t = cmsCreateTransform(profile, cinfo.saw_Adobe_marker ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_BGR_8,
                           INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    cmsCloseProfile(srgb);
    if (!t) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out.SetPixelFormat(pf24bit);
    out.SetSizeForOverwrite(static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height));
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * 4, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
        cmsDoTransform(t, row[0], out.ScanLine(y).data(), cinfo.output_width);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace

std::unique_ptr<TBitmap> DecodeCmykJpeg(std::span<const uint8_t> data, std::span<const uint8_t> profile,
                                        const TDecodeBudget& budget) {
    if (profile.size() < 132 || data.empty()) return nullptr;
    SilenceColourLibraryOnce();
    cmsHPROFILE p = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (!p) return nullptr;
    if (cmsGetColorSpace(p) != cmsSigCmykData) {
        cmsCloseProfile(p);
        return nullptr;
    }
    auto out = std::make_unique<TBitmap>();
    out->SetBudget(budget);
    TTransformHolder transform;
    jpeg_decompress_struct cinfo{};
    TJumpErrors err{};
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JumpOut;
    err.pub.output_message = Quiet;
    err.pub.emit_message = WarnOrFail;
    cinfo.err = &err.pub;
    bool ok = false;
    try {
        ok = DecodeRows(cinfo, err, data, budget, *out, transform.t, p);
    } catch (const Exception&) {
        // Beyond the budget: the reader's own picture stays.
        jpeg_destroy_decompress(&cinfo);
    }
    cmsCloseProfile(p);
    if (!ok) return nullptr;
    return out;
}
