#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/DecodeBudget.h"

class TColorTransform;

// A CMYK (or YCCK) JPEG decoded through the CMYK profile it embeds, into a
// 24-bit sRGB bitmap. Null when the data is not CMYK, the profile is not a
// usable CMYK one, or libjpeg refuses the data (the picture is then shown as
// its reader shows it).
std::unique_ptr<TBitmap> DecodeCmykJpeg(std::span<const uint8_t> data, std::span<const uint8_t> profile,
                                        const TDecodeBudget& budget);
