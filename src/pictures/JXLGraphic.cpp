#include "pictures/JXLGraphic.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "pictures/PhotoMessages.h"
#include "pictures/PhotoPixels.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kFormat = "JPEG XL";

// Every block the decoder asks for is counted against the budget, so that a
// header promising more than the budget cannot make the library reserve it.
struct TCountingMemory {
    uint64_t limit = 0;
    std::atomic<uint64_t> used{0};

    static void* Alloc(void* opaque, size_t size) {
        auto* self = static_cast<TCountingMemory*>(opaque);
        const uint64_t total = self->used.fetch_add(size) + size;
        if (total > self->limit) {
            self->used.fetch_sub(size);
            return nullptr;
        }
        auto* block = static_cast<size_t*>(std::malloc(size + 16));
        if (!block) {
            self->used.fetch_sub(size);
            return nullptr;
        }
        block[0] = size;
        return reinterpret_cast<uint8_t*>(block) + 16;
    }
    static void Free(void* opaque, void* address) {
        if (!address) return;
        auto* block = reinterpret_cast<size_t*>(static_cast<uint8_t*>(address) - 16);
        static_cast<TCountingMemory*>(opaque)->used.fetch_sub(block[0]);
        std::free(block);
    }
};

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

// Takes the decoder's runs of pixels (from any of its threads, never the
// same pixels twice) straight into the bitmap's rows.
struct TRowSink {
    TBitmap* dest = nullptr;
    bool alpha = false;
    uint32_t channels = 4;

    static void Run(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
        auto* self = static_cast<TRowSink*>(opaque);
        const auto* in = static_cast<const uint16_t*>(pixels);
        uint8_t run[256 * 4];
        uint8_t* row = self->dest->ScanLine(static_cast<int>(y)).data() + x * 3;
        while (count > 0) {
            const size_t n = std::min<size_t>(count, 256);
            for (size_t i = 0; i < n * self->channels; ++i)
                run[i] = static_cast<uint8_t>((uint32_t{in[i]} * 255u + 32767u) / 65535u);
            StoreRunOverWhite(row, run, static_cast<int>(n), self->alpha);
            in += n * self->channels;
            row += n * 3;
            count -= n;
        }
    }
};

[[noreturn]] void Fail(const char* text) { throw EInvalidGraphic(PhotoError(kFormat, text)); }
}  // namespace

void TJXLGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = ReadRestOfStream(stream, Budget(), kFormat);
    const JxlSignature sig = JxlSignatureCheck(bytes.data(), bytes.size());
    if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) Fail(photomsg::NotThisFormat);

    TCountingMemory memory;
    memory.limit = Budget().maxBytes;
    JxlMemoryManager manager{&memory, &TCountingMemory::Alloc, &TCountingMemory::Free};
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(&manager));
    if (!dec) Fail(photomsg::OutOfMemory);
    std::unique_ptr<void, RunnerDeleter> runner(
        JxlThreadParallelRunnerCreate(nullptr, std::min<size_t>(JxlThreadParallelRunnerDefaultNumWorkerThreads(), 8)));
    if (runner && JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.get()) != JXL_DEC_SUCCESS)
        Fail(photomsg::DecoderFailed);
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
        JXL_DEC_SUCCESS)
        Fail(photomsg::DecoderFailed);
    if (JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) Fail(photomsg::Damaged);
    JxlDecoderCloseInput(dec.get());

    JxlBasicInfo info{};
    bool haveInfo = false;
    bool alpha = false;
    // 16-bit samples rounded here: the library's own 8-bit output dithers.
    JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    TRowSink sink;
    bool started = false;
    std::vector<uint8_t> profile;
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec.get());
        switch (s) {
            case JXL_DEC_ERROR: Fail(photomsg::Damaged);
            case JXL_DEC_NEED_MORE_INPUT: Fail(photomsg::Truncated);
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) Fail(photomsg::Damaged);
                if (info.xsize == 0 || info.ysize == 0 || info.xsize > TDecodeBudget::kMaxSide ||
                    info.ysize > TDecodeBudget::kMaxSide)
                    throw EInvalidGraphic(PhotoError(kFormat, info.xsize == 0 || info.ysize == 0 ? photomsg::Damaged : photomsg::TooLarge,
                                                     {GroupedNumber(info.xsize), GroupedNumber(info.ysize)}));
                alpha = info.alpha_bits > 0;
                format.num_channels = alpha ? 4 : 3;
                // The bitmap, and the decoder's planes of floats.
                Budget().CheckImage(info.xsize, info.ysize, 24 + 32 * (alpha ? 4 : 3));
                haveInfo = true;
                break;
            }
            case JXL_DEC_COLOR_ENCODING: {
                // A picture kept in XYB is turned into sRGB by the decoder itself
                // (asking for it when it would give sRGB anyway takes another path).
                JxlColorEncoding srgb{};
                srgb.color_space = info.num_color_channels == 1 ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
                srgb.white_point = JXL_WHITE_POINT_D65;
                srgb.primaries = JXL_PRIMARIES_SRGB;
                srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
                srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
                JxlColorEncoding data{};
                const bool dataIsSrgb =
                    JxlDecoderGetColorAsEncodedProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &data) ==
                        JXL_DEC_SUCCESS &&
                    data.white_point == JXL_WHITE_POINT_D65 && data.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
                    (data.color_space == JXL_COLOR_SPACE_GRAY || data.primaries == JXL_PRIMARIES_SRGB);
                if (!info.uses_original_profile && !dataIsSrgb) JxlDecoderSetPreferredColorProfile(dec.get(), &srgb);
                // Samples kept in another space carry its profile, for the picture holder to apply.
                size_t iccSize = 0;
                if (info.uses_original_profile && !dataIsSrgb &&
                    JxlDecoderGetICCProfileSize(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &iccSize) ==
                        JXL_DEC_SUCCESS &&
                    iccSize > 0 && iccSize <= (size_t{16} << 20)) {
                    profile.resize(iccSize);
                    if (JxlDecoderGetColorAsICCProfile(dec.get(), nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(),
                                                       iccSize) != JXL_DEC_SUCCESS)
                        profile.clear();
                }
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                if (!haveInfo) Fail(photomsg::Damaged);
                SetPixelFormat(pf24bit);
                SetSizeForOverwrite(static_cast<int>(info.xsize), static_cast<int>(info.ysize));
                sink.dest = this;
                sink.alpha = alpha;
                sink.channels = format.num_channels;
                if (JxlDecoderSetImageOutCallback(dec.get(), &format, &TRowSink::Run, &sink) != JXL_DEC_SUCCESS)
                    Fail(photomsg::Damaged);
                started = true;
                break;
            }
            case JXL_DEC_FULL_IMAGE:
            case JXL_DEC_SUCCESS: {
                // The first frame is the picture, even of an animation.
                if (!started) Fail(photomsg::NoPicture);
                TPictureMetadata metadata;
                metadata.IccProfile = std::move(profile);
                SetMetadata(std::move(metadata));
                Changed();
                return;
            }
            default: break;
        }
    }
}
