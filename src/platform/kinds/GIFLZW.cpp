/*
 * Decodes GIF LZW data into pixel values and bounds how many pixels such data can give. Read takes
 * codes from NextCode, follows each code's chain from its last pixel to its first onto stack_, and
 * pops it in the right order. The tables, bit buffer and pending stack bytes last between calls,
 * so a Read may stop in the middle of a string and the next one goes on from there.
 */
#include "platform/kinds/GIFLZW.h"

#include <algorithm>

TGifLzwDecoder::TGifLzwDecoder(const uint8_t* data, size_t size, int initialCodeSize)
    : data_(data), size_(size), minCodeSize_(initialCodeSize) {
    if (initialCodeSize < 1 || initialCodeSize > 11) {
        // A clear code of 4096 or more would index past the tables.
        status_ = TGifLzwStatus::lzBadCodeSize;
        minCodeSize_ = clear_ = width_ = next_ = 0;
        return;
    }
    clear_ = 1 << minCodeSize_;
    width_ = minCodeSize_ + 1;
    next_ = clear_ + 2;
    for (int i = 0; i < clear_; ++i) suffix_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

int TGifLzwDecoder::NextCode() {
    // Fewer than 12 bits are held whenever a byte is added, so bits_ never needs more than 19 of
    // its 32.
    while (bitCount_ < width_ && pos_ < size_) {
        bits_ |= uint32_t{data_[pos_++]} << bitCount_;
        bitCount_ += 8;
    }
    if (bitCount_ < width_) return -1;
    const int code = static_cast<int>(bits_ & ((1u << width_) - 1));
    bits_ >>= width_;
    bitCount_ -= width_;
    return code;
}

size_t TGifLzwDecoder::Read(uint8_t* out, size_t n) {
    size_t o = 0;
    while (o < n) {
        if (pending_ > 0) {
            while (pending_ > 0 && o < n) out[o++] = stack_[--pending_];
            continue;
        }
        if (status_ != TGifLzwStatus::lzOk) break;
        int code = NextCode();
        if (code < 0 || code == clear_ + 1) {
            status_ = TGifLzwStatus::lzEnd;
            break;
        }
        if (code == clear_) {
            width_ = minCodeSize_ + 1;
            next_ = clear_ + 2;
            prev_ = -1;
            continue;
        }
        if (prev_ < 0) {
            // The first code after a clear must be a plain pixel value.
            if (code >= clear_) {
                status_ = TGifLzwStatus::lzBadCode;
                break;
            }
            first_ = static_cast<uint8_t>(code);
            out[o++] = first_;
            prev_ = code;
            continue;
        }
        if (code > next_ || (code == next_ && next_ >= kMaxCodes)) {
            status_ = TGifLzwStatus::lzBadCode;
            break;
        }
        const int incoming = code;
        size_t sp = 0;
        // This code names the entry about to be added: the previous string plus that string's own
        // first pixel. That pixel comes out last, so it goes on the stack first.
        if (code == next_) {
            stack_[sp++] = first_;
            code = prev_;
        }
        while (code >= clear_) {
            // Each entry points to an older one, so a chain is shorter than the table.
            if (sp >= static_cast<size_t>(kMaxCodes)) {
                status_ = TGifLzwStatus::lzBadCode;
                return o;
            }
            stack_[sp++] = suffix_[static_cast<size_t>(code)];
            code = prefix_[static_cast<size_t>(code)];
        }
        first_ = static_cast<uint8_t>(code);
        stack_[sp++] = first_;
        pending_ = sp;
        if (next_ < kMaxCodes) {
            prefix_[static_cast<size_t>(next_)] = static_cast<uint16_t>(prev_);
            suffix_[static_cast<size_t>(next_)] = first_;
            ++next_;
            // With an initial size of 2, codes start 3 bits wide and entries at 6; adding entry 7
            // makes next_ 8, so the next code is read with 4 bits.
            if (next_ == (1 << width_) && width_ < 12) ++width_;
        }
        prev_ = incoming;
    }
    return o;
}

uint64_t MaxGifLzwOutput(uint64_t packedBytes, int initialCodeSize) {
    // Three bytes with an initial size of 2 hold 8 codes, so at most 1 + 2 + ... + 8 = 36 pixels.
    const uint64_t codes = packedBytes * 8 / static_cast<uint64_t>(std::max(initialCodeSize + 1, 2));
    if (codes >= 8192) return codes * 4096;
    return codes * (codes + 1) / 2;
}
