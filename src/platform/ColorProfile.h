#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class TBitmap;

// A conversion of 8-bit samples from an embedded colour profile to sRGB
// (perceptual intent). Made once per distinct profile and kept: a folder of
// photos from one camera builds it once.
class TColorTransform {
public:
    // Null when the profile cannot be read, is not an RGB or grey profile,
    // or changes no colour by more than a level (an sRGB profile).
    static std::shared_ptr<const TColorTransform> ForProfile(std::span<const uint8_t> profile);

    ~TColorTransform();
    TColorTransform(const TColorTransform&) = delete;
    TColorTransform& operator=(const TColorTransform&) = delete;

    // count pixels of blue, green, red (and a fourth byte, kept, when
    // bytesPerPixel is 4), converted in place.
    void ApplyBGR(uint8_t* pixels, size_t count, int bytesPerPixel) const;
    // The bitmap's pixels (24 or 32 bits) or its palette, in place.
    void Apply(TBitmap& bitmap) const;

private:
    TColorTransform() = default;
    void* transform_ = nullptr;
    bool grey_ = false;
};
