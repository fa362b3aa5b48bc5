#include "pictures/WebPGraphic.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "pictures/PhotoMessages.h"
#include "pictures/PhotoPixels.h"
#include "platform/photo/PictureMetadata.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kFormat = "WebP";

const char* StatusText(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return photomsg::OutOfMemory;
        case VP8_STATUS_UNSUPPORTED_FEATURE: return photomsg::Unsupported;
        case VP8_STATUS_NOT_ENOUGH_DATA: return photomsg::Truncated;
        default: return photomsg::Damaged;
    }
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The orientation of the EXIF chunk and the ICCP chunk's profile of an
// extended file; a simple file has neither.
TPictureMetadata ChunkMetadata(const std::vector<uint8_t>& bytes) {
    TPictureMetadata m;
    WebPData data{bytes.data(), bytes.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) return m;
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &it)) {
        m.Orientation = ExifOrientation({it.chunk.bytes, it.chunk.size});
        WebPDemuxReleaseChunkIterator(&it);
    }
    if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &it)) {
        m.IccProfile.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    }
    return m;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
}  // namespace

void TWebPGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = ReadRestOfStream(stream, Budget(), kFormat);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WEBP", 4) != 0)
        throw EInvalidGraphic(PhotoError(kFormat, photomsg::NotThisFormat));
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) throw EInvalidGraphic(PhotoError(kFormat, StatusText(status)));
    if (features.width <= 0 || features.height <= 0) throw EInvalidGraphic(PhotoError(kFormat, photomsg::Damaged));
    if (features.has_animation) {
        LoadAnimation(bytes);
    } else {
        LoadStill(bytes, features.width, features.height, features.has_alpha != 0);
    }
    SetMetadata(ChunkMetadata(bytes));
    Changed();
}

void TWebPGraphic::LoadStill(const std::vector<uint8_t>& bytes, int width, int height, bool alpha) {
    const int channels = alpha ? 4 : 3;
    Budget().CheckImage(width, height, 8 * channels);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(channels);
    std::vector<uint8_t, TPixelAllocator<uint8_t>> pixels(stride * static_cast<size_t>(height));
    const uint8_t* ok = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), static_cast<int>(stride))
                              : WebPDecodeRGBInto(bytes.data(), bytes.size(), pixels.data(), pixels.size(), static_cast<int>(stride));
    if (!ok) {
        // The library says why only through a full decoder call.
        WebPDecoderConfig config;
        WebPInitDecoderConfig(&config);
        config.output.colorspace = MODE_RGBA;
        VP8StatusCode s = WebPDecode(bytes.data(), bytes.size(), &config);
        WebPFreeDecBuffer(&config.output);
        throw EInvalidGraphic(PhotoError(kFormat, StatusText(s == VP8_STATUS_OK ? VP8_STATUS_BITSTREAM_ERROR : s)));
    }
    frames_.clear();
    delaysMs_.clear();
    current_ = 0;
    SetPixelFormat(pf24bit);
    SetSizeForOverwrite(width, height);
    StoreOverWhite(*this, pixels.data(), stride, alpha);
}

void TWebPGraphic::LoadAnimation(const std::vector<uint8_t>& bytes) {
    WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw EInvalidGraphic(PhotoError(kFormat, photomsg::DecoderFailed));
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The demuxer inside checks every chunk against the file before the decoder exists.
    std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> dec(WebPAnimDecoderNew(&data, &options));
    if (!dec) throw EInvalidGraphic(PhotoError(kFormat, photomsg::Damaged));
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.get(), &info) || info.frame_count == 0 || info.canvas_width == 0 ||
        info.canvas_height == 0)
        throw EInvalidGraphic(PhotoError(kFormat, photomsg::Damaged));
    const int w = static_cast<int>(info.canvas_width);
    const int h = static_cast<int>(info.canvas_height);
    // The decoder's own canvases (this one and the one before), then every
    // frame kept at 24 bits.
    Budget().CheckImage(w, h, 64);
    const size_t stride = StrideFor(w, pf24bit);
    Budget().CheckBytes(uint64_t{info.frame_count} * stride * static_cast<uint64_t>(h));

    SetPixelFormat(pf24bit);
    SetSizeForOverwrite(w, h);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int> delays;
    int previous = 0;
    while (WebPAnimDecoderHasMoreFrames(dec.get())) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp)) {
            // A damaged frame ends the animation; the frames before it still play.
            if (frames.empty()) throw EInvalidGraphic(PhotoError(kFormat, photomsg::Damaged));
            break;
        }
        StoreOverWhite(*this, canvas, static_cast<size_t>(w) * 4, true);
        frames.emplace_back(Bits(), Bits() + stride * static_cast<size_t>(h));
        delays.push_back(timestamp - previous > 0 ? timestamp - previous : 0);
        previous = timestamp;
    }
    if (frames.empty()) throw EInvalidGraphic(PhotoError(kFormat, photomsg::NoPicture));
    frames_ = std::move(frames);
    delaysMs_ = std::move(delays);
    current_ = 0;
    std::memcpy(Bits(), frames_[0].data(), frames_[0].size());
}

void TWebPGraphic::SetCurrentFrame(int index) {
    if (frames_.empty() || index < 0 || index >= static_cast<int>(frames_.size()) || index == current_) return;
    current_ = index;
    std::memcpy(Bits(), frames_[static_cast<size_t>(index)].data(), frames_[static_cast<size_t>(index)].size());
    Changed();
}

int TWebPGraphic::FrameDelayMs(int index) const {
    if (index < 0 || index >= static_cast<int>(delaysMs_.size())) return 0;
    return delaysMs_[static_cast<size_t>(index)];
}
