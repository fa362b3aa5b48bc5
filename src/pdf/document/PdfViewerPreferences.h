/*
 * Packs viewer preferences into one byte that can be built, changed and compared at compile time.
 */
#pragma once
#include <cstdint>
#include <initializer_list>

#include "pdf/document/PdfViewerPreference.h"

// A set of viewer preferences, bit i for value i.
class TPdfViewerPreferences {
public:
    constexpr TPdfViewerPreferences() = default;
    constexpr TPdfViewerPreferences(std::initializer_list<TPdfViewerPreference> prefs) {
        // For example, vpHideToolbar (0) and vpFitWindow (3) give 1 | 8 = 9; a repeated value
        // changes nothing.
        for (auto p : prefs) bits_ = static_cast<uint8_t>(bits_ | (1u << p));
    }
    constexpr bool Contains(TPdfViewerPreference p) const { return (bits_ >> p) & 1u; }
    constexpr void Include(TPdfViewerPreference p) { bits_ = static_cast<uint8_t>(bits_ | (1u << p)); }
    constexpr void Exclude(TPdfViewerPreference p) { bits_ = static_cast<uint8_t>(bits_ & ~(1u << p)); }
    constexpr bool Empty() const { return bits_ == 0; }
    constexpr uint8_t Bits() const { return bits_; }
    friend constexpr bool operator==(TPdfViewerPreferences, TPdfViewerPreferences) = default;

private:
    // Eight bits hold the values 0 to 7; an enumerator beyond that would need a wider type here
    // and in Bits().
    uint8_t bits_ = 0;
};
