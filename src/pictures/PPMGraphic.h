#pragma once
#include <array>
#include <cstdint>

#include "platform/graphics/Bitmap.h"

// The portable bitmap, grey map and pixel map family (P1 to P6), plain and
// binary. Every byte comes through a 4096-byte read buffer.
class TPPMGraphic : public TGraphicKind<TPPMGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPPMGraphic"; }
    void LoadFromStream(TStream& stream) override;

private:
    static constexpr size_t kBufferSize = 4096;

    bool AtEnd();
    uint8_t ReadByte();
    void SkipComment();
    // The next decimal number; a single digit when oneDigit (plain bitmaps
    // may run their 0s and 1s together).
    uint32_t ReadNumber(bool oneDigit = false);
    void ReadBytes(uint8_t* dest, size_t count);
    // Bytes still to come: the buffered ones and the stream's.
    int64_t Available();

    TStream* stream_ = nullptr;
    std::array<uint8_t, kBufferSize> buffer_{};
    size_t index_ = kBufferSize;
    size_t filled_ = kBufferSize;
};
