#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The LZW of GIF pictures: codes packed least significant bit first, the
// width starting one above the initial code size and growing, with no early
// change, after code 2^w - 1 has been added, up to 12 bits; a full table
// takes no new entries until a clear code. The decoder works as a stream,
// so a picture can be decoded a row at a time; it reports what stopped it
// and leaves the message to its caller.
enum class TGifLzwStatus {
    lzOk,           // more pixels may follow
    lzEnd,          // the end code, or the data ran out (viewers show what arrived)
    lzBadCode,      // a code that names no entry
    lzBadCodeSize,  // an initial code size outside 1..11
};

class TGifLzwDecoder {
public:
    TGifLzwDecoder(const uint8_t* data, size_t size, int initialCodeSize);

    // Writes up to n pixels to out and returns how many it wrote; fewer only
    // when the status is no longer lzOk.
    size_t Read(uint8_t* out, size_t n);
    TGifLzwStatus Status() const { return status_; }

private:
    static constexpr int kMaxCodes = 4096;
    // The next code, or -1 when the data has no whole code left.
    int NextCode();

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    int minCodeSize_;
    int clear_;
    int width_;
    int next_;
    int prev_ = -1;
    uint8_t first_ = 0;
    TGifLzwStatus status_ = TGifLzwStatus::lzOk;
    std::array<uint16_t, kMaxCodes> prefix_{};
    std::array<uint8_t, kMaxCodes> suffix_{};
    std::array<uint8_t, kMaxCodes + 1> stack_{};
    size_t pending_ = 0;  // bytes of the last string still on the stack
};

// The most pixels LZW data of packedBytes bytes can give: its codes are at
// least initialCodeSize + 1 bits wide, and the k-th code after a clear gives
// at most k pixels, never more than a 4096-pixel string.
uint64_t MaxGifLzwOutput(uint64_t packedBytes, int initialCodeSize);
