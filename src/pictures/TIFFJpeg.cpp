#include "pictures/TIFFJpeg.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Exception.h"
#include "platform/core/Messages.h"
#include "platform/core/ReaderMessages.h"

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error through error_exit; it jumps back to the
// call that started the libjpeg work, which raises the error there. No C++
// object with a destructor lives between the setjmp and the libjpeg calls.
struct TErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<TErrors*>(cinfo->err)->jump, 1); }
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}

}  // namespace

struct TTIFFJpeg::TState {
    jpeg_decompress_struct cinfo{};
    TErrors err{};
    bool created = false;
    std::vector<uint8_t> rowBuffer;

    ~TState() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    // The error libjpeg reported, with its own text for it.
    EInvalidGraphic Failure() {
        char text[JMSG_LENGTH_MAX] = {};
        (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
        return EInvalidGraphic(FormatMessage(msg::jpeg::ErrorWithText, {std::to_string(cinfo.err->msg_code), text}));
    }
};

uint64_t TTIFFJpeg::MaxUnpacked(uint64_t packedSize) {
    constexpr uint64_t kExpansion = 1366;
    if (packedSize > UINT64_MAX / kExpansion) return UINT64_MAX;
    return packedSize * kExpansion + 4096;
}

TTIFFJpeg::TTIFFJpeg(std::span<const uint8_t> tables, TColour colour, const TDecodeBudget& budget)
    : state_(std::make_unique<TState>()), colour_(colour), budget_(budget) {
    TState& s = *state_;
    jpeg_std_error(&s.err.pub);
    s.err.pub.error_exit = ErrorExit;
    s.err.pub.emit_message = EmitMessage;
    s.err.pub.output_message = OutputMessage;
    s.cinfo.err = &s.err.pub;
    if (setjmp(s.err.jump)) throw s.Failure();
    jpeg_create_decompress(&s.cinfo);
    s.created = true;
    // No allocation of libjpeg's beyond what the picture's budget allows.
    s.cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(budget.maxBytes, LONG_MAX));
    if (!tables.empty()) {
        jpeg_mem_src(&s.cinfo, tables.data(), static_cast<unsigned long>(tables.size()));
        jpeg_read_header(&s.cinfo, FALSE);
        // Back to the start state whatever the tables' stream held (a whole
        // picture too); the tables stay for the blocks' streams.
        jpeg_abort_decompress(&s.cinfo);
    }
}

TTIFFJpeg::~TTIFFJpeg() = default;

int TTIFFJpeg::OutputSamples() const { return colour_ == TColour::Grey ? 1 : 3; }

void TTIFFJpeg::Decode(std::span<const uint8_t> data, uint32_t width, uint32_t storedRows, uint32_t keepRows,
                       const std::function<void(uint32_t, const uint8_t*)>& row) {
    TState& s = *state_;
    const int components = OutputSamples();
    s.rowBuffer.resize(size_t{width} * static_cast<size_t>(components));
    uint8_t* buffer = s.rowBuffer.data();
    bool sizeWrong = false;
    uint32_t frameWidth = 0, frameHeight = 0;
    int frameComponents = 0;
    if (setjmp(s.err.jump)) {
        jpeg_abort_decompress(&s.cinfo);
        throw s.Failure();
    }
    jpeg_mem_src(&s.cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&s.cinfo, TRUE);
    frameWidth = s.cinfo.image_width, frameHeight = s.cinfo.image_height, frameComponents = s.cinfo.num_components;
    if (frameWidth != width || frameHeight > storedRows || frameHeight == 0 || frameComponents != components) {
        sizeWrong = true;
    } else if (s.cinfo.progressive_mode || s.cinfo.buffered_image) {
        // A progressive stream is gathered whole before its rows come out:
        // its coefficients, two bytes a sample, must fit the budget. (A
        // sequential one needs a band of rows at a time.)
        const uint64_t coefficients = uint64_t{frameWidth} * frameHeight * static_cast<uint64_t>(components) * 2;
        if (coefficients > budget_.maxBytes) {
            jpeg_abort_decompress(&s.cinfo);
            budget_.CheckBytes(coefficients);
        }
    }
    if (!sizeWrong) {
        s.cinfo.jpeg_color_space = colour_ == TColour::Grey ? JCS_GRAYSCALE : colour_ == TColour::RGB ? JCS_RGB : JCS_YCbCr;
        s.cinfo.out_color_space = colour_ == TColour::Grey ? JCS_GRAYSCALE : JCS_RGB;
        s.cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&s.cinfo);
        while (s.cinfo.output_scanline < s.cinfo.output_height && s.cinfo.output_scanline < keepRows) {
            const JDIMENSION y = s.cinfo.output_scanline;
            JSAMPROW rows[1] = {buffer};
            if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) break;
            row(y, buffer);
        }
    }
    jpeg_abort_decompress(&s.cinfo);
    if (sizeWrong)
        throw EInvalidGraphic(FormatMessage(msg::tiff::WrongJpegBlock, {std::to_string(frameWidth), std::to_string(frameHeight),
                                                          std::to_string(frameComponents), std::to_string(width),
                                                          std::to_string(storedRows), std::to_string(components)}));
}
