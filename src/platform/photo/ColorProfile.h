#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class TBitmap;
class TStream;
struct TDecodeBudget;

// A 32-bit field of an ICC profile's header, big-endian, read as the number
// it is (0 past the end): a damaged profile may hold any value where lcms2
// hands back an enumeration, such as a colour space of FFFFFFFF.
inline constexpr size_t kIccDeviceClass = 12;
inline constexpr size_t kIccColorSpace = 16;
uint32_t IccHeaderWord(std::span<const uint8_t> profile, size_t at);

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
    // bytesPerPixel is 4), converted in place. Safe from several threads at once.
    void ApplyBGR(uint8_t* pixels, size_t count, int bytesPerPixel) const;
    // The bitmap's pixels (24 or 32 bits) or its palette, in place; a large
    // picture in bands on several threads.
    void Apply(TBitmap& bitmap) const;
    // count pixels of 16-bit blue, green, red samples (the machine's byte
    // order) into count pixels of 8-bit blue, green, red: the conversion at
    // the samples' own depth, reduced to 8 bits after it. A grey profile
    // reads the green sample. Safe from several threads at once.
    void ApplyBGR16(const uint16_t* pixels, uint8_t* out, size_t count) const;
    // Whether the profile describes grey samples.
    bool Grey() const { return grey_; }

private:
    TColorTransform() = default;
    // A matrix-shaper profile (most RGB ones: a tone curve per channel and
    // three colorants) is converted here with tables made from it by lcms2:
    // each level to linear light, the 3 x 3 matrix to linear sRGB, the sRGB
    // curve. Several times quicker than lcms2's own 8-bit path.
    bool MakeMatrixShaper(void* profile, void* srgb);
    void MatrixShaper(uint8_t* pixels, size_t count, int bytesPerPixel) const;

    // The same for 16-bit samples, in floating point, from tables of all
    // 65,536 levels made on the first call (most profiles only ever see
    // 8-bit samples): lcms2's unoptimised path evaluates the curves for
    // every sample.
    void MatrixShaper16(const uint16_t* pixels, uint8_t* out, size_t count) const;

    static constexpr int kLinearBits = 14;
    std::array<std::array<int32_t, 256>, 3> toLinear_{};  // per channel (blue, green, red), 2^14 = 1.0
    std::array<int32_t, 9> matrix_{};                      // 2^14 = 1.0; rows give blue, green, red
    std::vector<uint8_t> toSrgb_;                          // linear 0..2^14 to an sRGB level
    bool matrixShaper_ = false;
    std::array<double, 9> matrixExact_{};  // the same matrix unrounded
    std::array<void*, 4> curves_{};       // copies of the tone curves (blue, green, red) and sRGB's inverse
    mutable std::once_flag deepTables_;
    mutable std::array<std::vector<float>, 3> toLinear16_;  // 16-bit levels to linear light, 0..1
    mutable std::vector<uint8_t> toSrgb16_;                 // linear 0..2^16 to an sRGB level

    // Any other profile goes through lcms2 for each run of pixels. No
    // one-pixel cache in them: the transforms are shared by threads.
    void* bgr_ = nullptr;   // 3 bytes a pixel (or a grey level in, 3 bytes out)
    void* bgra_ = nullptr;  // 4 bytes a pixel, the fourth kept
    void* from16_ = nullptr;  // 16-bit blue, green, red (or grey) in, 8-bit blue, green, red out
    bool grey_ = false;
};

// A conversion of CMYK samples (0 no ink, the highest level full ink) from
// an embedded CMYK profile to 8-bit sRGB, perceptual intent, for the readers
// that hold the samples: their fixed formulas only guess at the inks. Made
// once per distinct profile and kept, like the RGB ones.
class TCmykTransform {
public:
    // Null when the profile cannot be read or is not a CMYK one.
    static std::shared_ptr<const TCmykTransform> ForProfile(std::span<const uint8_t> profile);

    ~TCmykTransform();
    TCmykTransform(const TCmykTransform&) = delete;
    TCmykTransform& operator=(const TCmykTransform&) = delete;

    // count pixels of cyan, magenta, yellow, black (8 bits a sample, or 16
    // in the machine's byte order) into count pixels of blue, green, red.
    // Safe from several threads at once.
    void ToBGR(const uint8_t* cmyk, uint8_t* bgr, size_t count, int bitsPerSample) const;

private:
    TCmykTransform() = default;
    void* from8_ = nullptr;
    void* from16_ = nullptr;
};


// The tone curves pictures name by number instead of by profile.
enum class TToneCurve { Srgb, Bt709, Gamma22, Gamma28, Linear };

// An ICC profile for RGB samples of the given primaries and white point
// (CIE x, y of red, green, blue, white) and tone curve, for pictures that
// describe their colours by those numbers alone; empty when they make no
// valid profile.
std::vector<uint8_t> MakeRgbProfile(const std::array<double, 8>& xy, TToneCurve curve);
// The same with a plain power curve: linear light = sample ^ gamma.
std::vector<uint8_t> MakeRgbProfile(const std::array<double, 8>& xy, double gamma);

// The profile of colours named by the code points of video and still
// formats (ITU-T H.273: an AVIF's or HEIF's nclx, a PNG's cICP): primaries
// (1 BT.709, 9 BT.2020, 11 DCI-P3, 12 Display P3, and the other standard
// ones) and transfer (1, 6, 14, 15 BT.709; 13 sRGB; 4 and 5 gamma 2.2 and
// 2.8; 8 linear; 2 unspecified, taken as sRGB). Empty where the samples
// stay as decoded: sRGB's own primaries (or unspecified ones) with any
// curve but linear, the XYZ primaries, unknown numbers, and the curves of
// high dynamic range (PQ, HLG) or logarithmic ones, which no profile of
// this kind describes.
std::vector<uint8_t> CodedRgbProfile(int primaries, int transfer);

// lcms2 reports a damaged profile through a process-wide handler; the
// program ignores such profiles instead. Installed once, before the first
// profile is opened (setting it from each decoding thread raced).
void SilenceColourLibraryOnce();
