#pragma once
// Feeds a reader damaged variants of a valid file: truncations at every
// length up to a bound and bytes overwritten at pseudo-random places. The
// reader must return a picture or throw one of the program's exceptions.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/LoadAndDraw.h"

namespace damaged_input {

// Empty when the reader gave a picture or one of the program's errors.
template <typename Reader>
std::string TryLoad(const std::vector<uint8_t>& data) {
    Reader g;
    const auto r = testing_support::LoadUnderBudgetThenDraw(g, data, testing_support::SmallBudget(), 48);
    return r.Outcome == testing_support::TLoadOutcome::OtherError ? r.What : std::string();
}

template <typename Reader>
void ExpectOnlyNamedErrors(const std::vector<uint8_t>& valid, int mutations = 400) {
    const size_t cuts = std::min<size_t>(valid.size(), 1200);
    for (size_t n = 0; n < cuts; ++n) {
        std::vector<uint8_t> part(valid.begin(), valid.begin() + static_cast<long>(n));
        const std::string err = TryLoad<Reader>(part);
        ASSERT_TRUE(err.empty()) << "truncated to " << n << ": " << err;
    }
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int m = 0; m < mutations; ++m) {
        std::vector<uint8_t> bad = valid;
        const int edits = 1 + static_cast<int>(next() % 4);
        for (int e = 0; e < edits; ++e) {
            // Headers hold the fields that matter most: aim there half the time.
            const size_t span = (next() & 1) ? std::min<size_t>(bad.size(), 1024) : bad.size();
            const size_t at = next() % span;
            const uint32_t kind = next() % 3;
            bad[at] = kind == 0 ? 0xFF : kind == 1 ? 0x00 : static_cast<uint8_t>(next());
        }
        const std::string err = TryLoad<Reader>(bad);
        ASSERT_TRUE(err.empty()) << "mutation " << m << ": " << err;
    }
}

}  // namespace damaged_input
