#include "pictures/WebPGraphic.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "pictures/PhotoPixels.h"
#include "platform/photo/PictureMetadata.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
constexpr const char* kFormat = "WebP";

std::string StatusText(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged data";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "truncated data";
        default: return "cannot decode the picture";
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

// Decodes a coded picture into rows the caller owns: 3 bytes a pixel
// (blue, green, red) or 4 (blue, green, red, alpha).
VP8StatusCode DecodeInto(const uint8_t* data, size_t size, uint8_t* rows, size_t stride, int width, int height,
                         bool withAlpha) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    config.output.colorspace = withAlpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rows;
    config.output.u.RGBA.stride = static_cast<int>(stride);
    config.output.u.RGBA.size = stride * static_cast<size_t>(height - 1) + static_cast<size_t>(width) * (withAlpha ? 4 : 3);
    const VP8StatusCode s = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    return s;
}

// c over d with alpha a, the blend the PNG pictures draw with over white.
inline uint8_t Over(unsigned c, unsigned d, unsigned a) { return static_cast<uint8_t>((c * a + d * (255u - a) + 255u) >> 8); }
}  // namespace

uint64_t TWebPGraphic::DecoderBytes(int width, int height, bool lossless, bool alpha) {
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // The lossless decoder keeps every pixel of the picture as 32 bits (its
    // back references reach anywhere above); the lossy one a few rows of
    // macroblocks, and with alpha the alpha plane and its own lossless decode.
    if (lossless) return pixels * 4 + static_cast<uint64_t>(width) * 64;
    return (alpha ? pixels * 5 : 0) + static_cast<uint64_t>(width) * 128;
}

void TWebPGraphic::LoadFromStream(TStream& stream) {
    std::vector<uint8_t> bytes = ReadRestOfStream(stream, Budget(), kFormat);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WEBP", 4) != 0)
        throw EInvalidGraphic(PhotoError(kFormat, "not a WebP file"));
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) throw EInvalidGraphic(PhotoError(kFormat, StatusText(status)));
    if (features.width <= 0 || features.height <= 0) throw EInvalidGraphic(PhotoError(kFormat, "invalid picture size"));
    TPictureMetadata metadata = ChunkMetadata(bytes);
    if (features.has_animation) {
        LoadAnimation(std::move(bytes));
    } else {
        LoadStill(bytes, features.width, features.height, features.has_alpha != 0, features.format == 2);
    }
    SetMetadata(std::move(metadata));
    Changed();
}

void TWebPGraphic::LoadStill(const std::vector<uint8_t>& bytes, int width, int height, bool alpha, bool lossless) {
    // The bitmap and what the decoder needs beside it, before either exists.
    const TPixelFormat pf = alpha ? pf32bit : pf24bit;
    Budget().CheckImage(width, height, alpha ? 32 : 24);
    const uint64_t bitmapBytes = TBitmap::StrideFor(width, pf) * static_cast<uint64_t>(height);
    Budget().CheckBytes(bitmapBytes + DecoderBytes(width, height, lossless, alpha));
    file_.clear();
    frames_.clear();
    current_ = 0;
    SetPixelFormat(pf);
    SetSizeForOverwrite(width, height);
    const VP8StatusCode s = DecodeInto(bytes.data(), bytes.size(), Bits(), Stride(), width, height, alpha);
    if (s != VP8_STATUS_OK) {
        SetSize(0, 0);
        throw EInvalidGraphic(PhotoError(kFormat, StatusText(s)));
    }
    if (!alpha) return;
    // Over white, in place; the fourth byte left opaque.
    for (int y = 0; y < height; ++y) {
        uint8_t* p = ScanLine(y).data();
        for (int x = 0; x < width; ++x, p += 4) {
            const unsigned a = p[3];
            if (a != 255) p[0] = Over(p[0], 255, a), p[1] = Over(p[1], 255, a), p[2] = Over(p[2], 255, a), p[3] = 255;
        }
    }
}

void TWebPGraphic::LoadAnimation(std::vector<uint8_t>&& bytes) {
    WebPData data{bytes.data(), bytes.size()};
    // The demuxer checks every chunk against the file, and every frame
    // against the canvas, before anything is decoded.
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    if (!demux) throw EInvalidGraphic(PhotoError(kFormat, "damaged or truncated animation"));
    const int w = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int h = static_cast<int>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    if (w <= 0 || h <= 0) throw EInvalidGraphic(PhotoError(kFormat, "damaged animation"));
    Budget().CheckImage(w, h, 24);

    std::vector<TFrame> frames;
    uint64_t frameBytes = 0;  // the most one frame's decode takes beside the canvas
    WebPIterator it;
    if (WebPDemuxGetFrame(demux.get(), 1, &it)) {
        do {
            // A frame whose header does not read ends the animation; the
            // frames before it still play.
            WebPBitstreamFeatures f;
            if (!it.complete || WebPGetFeatures(it.fragment.bytes, it.fragment.size, &f) != VP8_STATUS_OK ||
                f.width != it.width || f.height != it.height)
                break;
            TFrame frame;
            frame.offset = static_cast<size_t>(it.fragment.bytes - bytes.data());
            frame.size = it.fragment.size;
            frame.x = it.x_offset, frame.y = it.y_offset, frame.width = it.width, frame.height = it.height;
            frame.alpha = it.has_alpha != 0 || f.has_alpha != 0;
            frame.blend = it.blend_method == WEBP_MUX_BLEND;
            frame.disposeToBackground = it.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND;
            frame.delayMs = std::max(0, it.duration);
            const uint64_t own = frame.alpha ? uint64_t{4} * static_cast<uint64_t>(it.width) * static_cast<uint64_t>(it.height) : 0;
            frameBytes = std::max(frameBytes, own + DecoderBytes(it.width, it.height, f.format == 2, frame.alpha));
            frames.push_back(frame);
        } while (WebPDemuxNextFrame(&it));
        WebPDemuxReleaseIterator(&it);
    }
    if (frames.empty()) throw EInvalidGraphic(PhotoError(kFormat, "animation without frames"));
    // The canvas over white, which the bitmap is, and one frame at a time.
    Budget().CheckBytes(TBitmap::StrideFor(w, pf24bit) * static_cast<uint64_t>(h) + frameBytes);
    demux.reset();

    file_ = std::move(bytes);
    frames_ = std::move(frames);
    SetPixelFormat(pf24bit);
    SetSizeForOverwrite(w, h);
    current_ = -1;
    if (const int s = Compose(0); s != VP8_STATUS_OK) {
        file_.clear();
        frames_.clear();
        current_ = 0;
        SetSize(0, 0);
        throw EInvalidGraphic(PhotoError(kFormat, s == VP8_STATUS_OUT_OF_MEMORY ? StatusText(VP8_STATUS_OUT_OF_MEMORY) : "damaged animation frame"));
    }
}

void TWebPGraphic::Clear(const TFrame& f) {
    for (int y = f.y; y < f.y + f.height; ++y) std::memset(ScanLine(y).data() + static_cast<size_t>(f.x) * 3, 0xFF, static_cast<size_t>(f.width) * 3);
}

int TWebPGraphic::Paint(const TFrame& f) {
    const uint8_t* coded = file_.data() + f.offset;
    uint8_t* at = ScanLine(f.y).data() + static_cast<size_t>(f.x) * 3;
    if (!f.alpha) {
        // An opaque frame replaces its rectangle, blended or not: it is
        // decoded straight into the canvas.
        return DecodeInto(coded, f.size, at, Stride(), f.width, f.height, false);
    }
    const size_t stride = static_cast<size_t>(f.width) * 4;
    std::vector<uint8_t, TPixelAllocator<uint8_t>> pixels(stride * static_cast<size_t>(f.height));
    if (const VP8StatusCode s = DecodeInto(coded, f.size, pixels.data(), stride, f.width, f.height, true); s != VP8_STATUS_OK)
        return s;
    // Blending onto the canvas over white is blending onto the canvas and
    // then putting the result over white; without blending the frame's
    // pixels replace the canvas's and show over white.
    for (int y = 0; y < f.height; ++y) {
        const uint8_t* s = pixels.data() + static_cast<size_t>(y) * stride;
        uint8_t* d = ScanLine(f.y + y).data() + static_cast<size_t>(f.x) * 3;
        for (int x = 0; x < f.width; ++x, s += 4, d += 3) {
            const unsigned a = s[3];
            if (a == 255) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
            } else if (f.blend) {
                d[0] = Over(s[0], d[0], a), d[1] = Over(s[1], d[1], a), d[2] = Over(s[2], d[2], a);
            } else {
                d[0] = Over(s[0], 255, a), d[1] = Over(s[1], 255, a), d[2] = Over(s[2], 255, a);
            }
        }
    }
    return VP8_STATUS_OK;
}

int TWebPGraphic::Compose(int index) {
    if (index == current_) return VP8_STATUS_OK;
    int from = current_ + 1;
    if (current_ < 0 || index < current_) {
        // Back to the empty canvas: white where nothing is painted.
        for (int y = 0; y < Height(); ++y) std::memset(ScanLine(y).data(), 0xFF, Stride());
        from = 0;
        current_ = -1;
    }
    for (int i = from; i <= index; ++i) {
        if (i > 0 && frames_[static_cast<size_t>(i - 1)].disposeToBackground) Clear(frames_[static_cast<size_t>(i - 1)]);
        // A frame that does not decode shows what came before it.
        const int s = Paint(frames_[static_cast<size_t>(i)]);
        if (s != VP8_STATUS_OK && i == 0) return s;
        current_ = i;
    }
    return VP8_STATUS_OK;
}

void TWebPGraphic::SetCurrentFrame(int index) {
    if (frames_.empty() || index < 0 || index >= static_cast<int>(frames_.size()) || index == current_) return;
    Compose(index);
    current_ = index;
    Changed();
}

int TWebPGraphic::FrameDelayMs(int index) const {
    if (index < 0 || index >= static_cast<int>(frames_.size())) return 0;
    return frames_[static_cast<size_t>(index)].delayMs;
}
