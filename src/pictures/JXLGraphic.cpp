#include "pictures/JXLGraphic.h"

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pictures/PhotoPixels.h"
#include "platform/core/DecodeBudget.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/photo/ColorProfile.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kFormat = "JPEG XL";

// Every block the decoder asks for through its memory manager is counted
// against the budget, so that a header promising more than the budget
// cannot make the library reserve it.
// The limit is what the picture's budget leaves once the bitmap is counted.
struct TCountingMemory {
    std::atomic<uint64_t> limit{0};
    std::atomic<uint64_t> used{0};
    std::atomic<uint64_t> refused{0};  // the total a refused block would have made, or 0

    static void* Alloc(void* opaque, size_t size) {
        auto* self = static_cast<TCountingMemory*>(opaque);
        const uint64_t total = self->used.fetch_add(size) + size;
        if (total > self->limit) {
            self->used.fetch_sub(size);
            self->refused = total;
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
// The decoder's thread runners, kept between loads so that a load starts no
// threads of its own: each load borrows one for as long as it decodes (a
// runner serves one decoder at a time) and gives it back. Loads running
// together each hold one, of the share of threads their budget gives them,
// so that at most as many runners exist as loads ever ran at once.
class TRunnerPool {
public:
    ~TRunnerPool() {
        for (const TIdle& r : idle_) JxlThreadParallelRunnerDestroy(r.runner);
    }
    void* Take(size_t threads) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->threads != threads) continue;
                void* runner = it->runner;
                idle_.erase(it);
                return runner;
            }
        }
        return JxlThreadParallelRunnerCreate(nullptr, threads);
    }
    void Give(size_t threads, void* runner) {
        if (!runner) return;
        {
            std::lock_guard lock(mutex_);
            if (idle_.size() < kMostIdle) {
                idle_.push_back({threads, runner});
                return;
            }
        }
        JxlThreadParallelRunnerDestroy(runner);
    }
    static TRunnerPool& Instance() {
        static TRunnerPool pool;
        return pool;
    }

private:
    // More than the loads a picture cache runs at once.
    static constexpr size_t kMostIdle = 16;
    struct TIdle {
        size_t threads;
        void* runner;
    };
    std::mutex mutex_;
    std::vector<TIdle> idle_;
};

// A runner borrowed from the pool for one load.
class TRunnerLease {
public:
    explicit TRunnerLease(size_t threads) : threads_(threads), runner_(TRunnerPool::Instance().Take(threads)) {}
    ~TRunnerLease() { TRunnerPool::Instance().Give(threads_, runner_); }
    TRunnerLease(const TRunnerLease&) = delete;
    TRunnerLease& operator=(const TRunnerLease&) = delete;
    void* Runner() const { return runner_; }

private:
    size_t threads_;
    void* runner_;
};

// A load alone on the machine takes this many threads at most: more gain
// little on one picture.
constexpr size_t kMostDecoderThreads = 8;

// The runner's threads for a load: its budget's share, or the library's
// choice for a load alone, at most kMostDecoderThreads.
size_t DecoderThreads(const TDecodeBudget& budget) {
    const size_t wanted = budget.decoderThreads > 0 ? static_cast<size_t>(budget.decoderThreads)
                                                    : JxlThreadParallelRunnerDefaultNumWorkerThreads();
    return std::clamp<size_t>(wanted, 1, kMostDecoderThreads);
}

// Takes the decoder's runs of pixels (from any of its threads, never the
// same pixels twice) straight into the bitmap's rows.
struct TRowSink {
    TBitmap* dest = nullptr;
    bool alpha = false;
    uint32_t channels = 4;
    // The samples' profile, applied here at 16 bits before they are reduced
    // to 8; null when they are sRGB already.
    const TColorTransform* transform = nullptr;

    static void Run(void* opaque, size_t x, size_t y, size_t count, const void* pixels) {
        auto* self = static_cast<TRowSink*>(opaque);
        const auto* in = static_cast<const uint16_t*>(pixels);
        uint8_t run[256 * 4];
        uint16_t deep[256 * 3];
        uint8_t converted[256 * 3];
        uint8_t* row = self->dest->ScanLine(static_cast<int>(y)).data() + x * 3;
        while (count > 0) {
            const size_t n = std::min<size_t>(count, 256);
            for (size_t i = 0; i < n * self->channels; ++i)
                run[i] = static_cast<uint8_t>((uint32_t{in[i]} * 255u + 32767u) / 65535u);
            if (self->transform) {
                const uint32_t c = self->channels;
                for (size_t i = 0; i < n; ++i)
                    deep[i * 3] = in[i * c + 2], deep[i * 3 + 1] = in[i * c + 1], deep[i * 3 + 2] = in[i * c];
                self->transform->ApplyBGR16(deep, converted, n);
                for (size_t i = 0; i < n; ++i)
                    run[i * c] = converted[i * 3 + 2], run[i * c + 1] = converted[i * 3 + 1], run[i * c + 2] = converted[i * 3];
            }
            StoreRunOverWhite(row, run, static_cast<int>(n), self->alpha);
            in += n * self->channels;
            row += n * 3;
            count -= n;
        }
    }
};

[[noreturn]] void Fail(const char* detail) { throw EInvalidGraphic(PhotoError(kFormat, detail)); }

// What the decoder composes before the first frame it shows: the layers of
// no duration are blended onto the canvas first, each decoded whole. Read
// from the frame headers alone, the frames' data skipped.
struct TLayers {
    uint64_t count = 0;
    uint64_t pixels = 0;  // the layers' areas added up, the shown frame's included
};

TLayers LayersBeforeFirstFrame(const std::vector<uint8_t>& bytes, const JxlMemoryManager* manager) {
    TLayers r;
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(manager));
    if (!dec || JxlDecoderSetCoalescing(dec.get(), JXL_FALSE) != JXL_DEC_SUCCESS ||
        JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_FRAME) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return r;
    JxlDecoderCloseInput(dec.get());
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec.get());
        if (s != JXL_DEC_FRAME) return r;  // the end, or what the decode proper will report
        JxlFrameHeader h{};
        if (JxlDecoderGetFrameHeader(dec.get(), &h) != JXL_DEC_SUCCESS) return r;
        ++r.count;
        r.pixels += uint64_t{h.layer_info.xsize} * uint64_t{h.layer_info.ysize};
        if (h.duration > 0 || h.is_last) return r;
    }
}

// A file may have its first frame made of layers, each costing a decode of
// its area: they may add up to two canvases, and to more only as far as the
// data carries them (a kilobyte of data for each megapixel), to eight at
// most; and a thousand layers at most.
bool LayersFit(const TLayers& layers, uint64_t canvasPixels, uint64_t dataBytes) {
    if (layers.count > 1000) return false;
    const uint64_t carried = std::min(dataBytes * 1024, canvasPixels * 6);
    return layers.pixels <= canvasPixels * 2 + carried;
}
}  // namespace

void TJXLGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = ReadRestOfStream(stream, Budget(), kFormat);
    const JxlSignature sig = JxlSignatureCheck(bytes.data(), bytes.size());
    if (sig != JXL_SIG_CODESTREAM && sig != JXL_SIG_CONTAINER) Fail("not a JPEG XL file");

    // Borrowed before the decoder is made, given back after it is gone.
    const TRunnerLease runner(DecoderThreads(Budget()));
    TCountingMemory memory;
    memory.limit = Budget().maxBytes;

    JxlMemoryManager manager{&memory, &TCountingMemory::Alloc, &TCountingMemory::Free};
    std::unique_ptr<JxlDecoder, DecoderDeleter> dec(JxlDecoderCreate(&manager));
    if (!dec) Fail("out of memory");
    if (runner.Runner() &&
        JxlDecoderSetParallelRunner(dec.get(), JxlThreadParallelRunner, runner.Runner()) != JXL_DEC_SUCCESS)
        Fail("cannot start the decoder");
    if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
        JXL_DEC_SUCCESS)
        Fail("cannot start the decoder");
    if (JxlDecoderSetInput(dec.get(), bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) Fail("cannot read the data");
    JxlDecoderCloseInput(dec.get());

    JxlBasicInfo info{};
    uint64_t bitmapBytes = 0;
    bool haveInfo = false;
    bool alpha = false;
    // 16-bit samples rounded here: the library's own 8-bit output dithers.
    JxlPixelFormat format{4, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    TRowSink sink;
    bool started = false;
    std::vector<uint8_t> profile;
    std::shared_ptr<const TColorTransform> transform;
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec.get());
        switch (s) {
            case JXL_DEC_ERROR:
                if (memory.refused)
                    throw EPictureTooLarge(FormatMessage(msg::TooManyBytes, {std::to_string(memory.refused + bitmapBytes),
                                                                             std::to_string(Budget().maxBytes)}));
                Fail("damaged data");
            case JXL_DEC_NEED_MORE_INPUT: Fail("truncated data");
            case JXL_DEC_BASIC_INFO: {
                if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) Fail("damaged header");
                if (info.xsize == 0 || info.ysize == 0 || info.xsize > TDecodeBudget::kMaxSide ||
                    info.ysize > TDecodeBudget::kMaxSide)
                    Fail("invalid picture size");
                alpha = info.alpha_bits > 0;
                format.num_channels = alpha ? 4 : 3;
                // The bitmap, and the decoder's planes of floats (one for each
                // channel, and about one more for its groups' caches and its
                // output stage). This library keeps its planes outside the
                // memory manager it is given, so they are checked from the
                // header here, before anything is decoded.
                Budget().CheckImage(info.xsize, info.ysize, 24 + 32 * ((alpha ? 4 : 3) + 1));
                {
                    const TLayers layers = LayersBeforeFirstFrame(bytes, &manager);
                    if (!LayersFit(layers, uint64_t{info.xsize} * uint64_t{info.ysize}, bytes.size()))
                        Fail(("première image faite de " + std::to_string(layers.count) +
                              " calques, plus que ses données n'en portent").c_str());
                }
                // libjxl's memory and the bitmap together stay within the budget.
                bitmapBytes = TBitmap::StrideFor(static_cast<int>(info.xsize), pf24bit) * uint64_t{info.ysize};
                memory.limit = Budget().maxBytes > bitmapBytes ? Budget().maxBytes - bitmapBytes : 0;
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
                if (!haveInfo) Fail("damaged header");
                SetPixelFormat(pf24bit);
                SetSizeForOverwrite(static_cast<int>(info.xsize), static_cast<int>(info.ysize));
                sink.dest = this;
                sink.alpha = alpha;
                sink.channels = format.num_channels;
                transform = TColorTransform::ForProfile(profile);
                sink.transform = transform.get();
                if (JxlDecoderSetImageOutCallback(dec.get(), &format, &TRowSink::Run, &sink) != JXL_DEC_SUCCESS)
                    Fail("cannot decode the picture");
                started = true;
                break;
            }
            case JXL_DEC_FULL_IMAGE:
            case JXL_DEC_SUCCESS: {
                // The first frame is the picture, even of an animation.
                if (!started) Fail("no picture in the file");
                TPictureMetadata metadata;
                // Converted already at the samples' depth, or left for the picture holder.
                if (transform) metadata.ProfileApplied = true;
                else metadata.IccProfile = std::move(profile);
                SetMetadata(std::move(metadata));
                Changed();
                return;
            }
            default: break;
        }
    }
}
