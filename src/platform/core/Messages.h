#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The platform's own texts, in French, exactly as the user sees them (the
// picture readers' are in ReaderMessages.h).
namespace msg {
inline constexpr const char* ReadError = "Erreur de lecture du flux";
inline constexpr const char* WriteError = "Erreur d'écriture du flux";
inline constexpr const char* FOpenError = "Impossible d'ouvrir le fichier %s";
inline constexpr const char* FCreateError = "Impossible de créer le fichier %s";
inline constexpr const char* NotRegularInput = "%s n'est pas un fichier ordinaire.";
inline constexpr const char* NotRegularOutput = "%s n'est pas un fichier ordinaire ; rien n'est écrit.";
inline constexpr const char* UnknownExtension = "Extension de fichier image inconnue (.%s)";
inline constexpr const char* InvalidInteger = "'%s' n'est pas une valeur entière correcte";
inline constexpr const char* AssignError = "Impossible d'assigner un %s à un %s";
inline constexpr const char* TooManyPixels = "Image trop grande : %s pixels (limite %s)";
inline constexpr const char* TooManyBytes = "Image trop grande : %s octets de mémoire (limite %s)";
inline constexpr const char* TooWide = "Image trop grande : %s x %s pixels";
inline constexpr const char* OutOfMemory = "Image trop grande pour la mémoire : %s pixels";
inline constexpr const char* OutOfMemoryNoSize = "Image trop grande pour la mémoire";
// A page asked for beyond a document's last (numbers from 1).
inline constexpr const char* NoSuchPage = "L'image n'a pas de page %s : elle en compte %s";
}  // namespace msg

// Text read from a file, fit to be shown in a message: printable characters
// (UTF-8 included) as they are, any other byte as # and its decimal code
// ("#20" for the byte 0x14).
std::string PrintableText(std::string_view text);

// A count written the French way, its digits in groups of three separated by
// spaces ("65 535", "6 000").
std::string GroupedNumber(uint64_t n);

// Replaces each %s or %d of fmt, in order, by the next argument ("%%" stays "%").
std::string FormatMessage(std::string_view fmt, std::initializer_list<std::string_view> args);
std::string FormatMessage(std::string_view fmt, std::string_view arg);
std::string FormatMessage(std::string_view fmt, long long arg);
