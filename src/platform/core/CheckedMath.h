#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

// Size arithmetic for values read from files: every product or sum that sizes
// a buffer goes through these, so an overflow never reaches an allocation.
template <typename T>
constexpr std::optional<T> CheckedMul(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T r{};
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

template <typename T>
constexpr std::optional<T> CheckedAdd(T a, T b) {
    static_assert(std::is_integral_v<T>);
    T r{};
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// Product of several factors in 64 bits; nullopt on overflow or a negative factor.
inline std::optional<uint64_t> CheckedProduct(std::initializer_list<int64_t> factors) {
    uint64_t r = 1;
    for (int64_t f : factors) {
        if (f < 0) return std::nullopt;
        uint64_t u = static_cast<uint64_t>(f);
        if (__builtin_mul_overflow(r, u, &r)) return std::nullopt;
    }
    return r;
}

// Converts to a narrower integer type; nullopt when the value does not fit.
template <typename To, typename From>
constexpr std::optional<To> Narrow(From v) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(v)) return std::nullopt;
    return static_cast<To>(v);
}
