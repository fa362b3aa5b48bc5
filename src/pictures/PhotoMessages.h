#pragma once
#include <cstdint>
#include <string>

// The texts of the readers over decoding libraries (WebP, HEIF and AVIF,
// JPEG XL), in French like the platform's. Each %s is first the format's
// name ("WebP", "HEIF", "AVIF", "JPEG XL"); PhotoError fills it in.
namespace photomsg {
inline constexpr const char* NotThisFormat = "Ce fichier n'est pas une image %s";
inline constexpr const char* Empty = "Fichier %s vide";
inline constexpr const char* Damaged = "Image %s endommagée";
inline constexpr const char* Truncated = "Image %s tronquée";
inline constexpr const char* Unsupported = "Image %s d'un type non pris en charge";
inline constexpr const char* NoPicture = "Aucune image dans le fichier %s";
inline constexpr const char* OutOfMemory = "Mémoire insuffisante pour l'image %s";
inline constexpr const char* DecoderFailed = "Le décodeur %s ne démarre pas";
// With the format, then the width and height as GroupedNumber writes them.
inline constexpr const char* TooLarge = "Image %s trop grande : %s × %s pixels";
inline constexpr const char* TooLargeNoSize = "Image %s trop grande";
}  // namespace photomsg

// A count written the French way, its digits in groups of three
// separated by spaces ("65 535", "6 000").
inline std::string GroupedNumber(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}
