/*
 * Checks picture sizes against pixel and byte limits, refusing with EPictureTooLarge, and works
 * out a load's share of threads. The default limits are read from the environment once, when the
 * default budget is first used, so later changes to the variables have no effect. SetDefault
 * overwrites that same object, so references obtained from Default see the new values.
 */
#include "platform/core/DecodeBudget.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/core/CheckedMath.h"
#include "platform/core/Exception.h"
#include "platform/core/Messages.h"

namespace {
uint64_t EnvOr(const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    unsigned long long n = std::strtoull(v, &end, 10);
    // The whole value must be a number above zero: "500M" gives the fallback, not 500.
    if (end == v || *end != '\0' || n == 0) return fallback;
    return n;
}

TDecodeBudget& DefaultBudget() {
    static TDecodeBudget b{EnvOr("IMAFOLIO_MAX_PIXELS", TDecodeBudget::kDefaultMaxPixels),
                           EnvOr("IMAFOLIO_MAX_BYTES", TDecodeBudget::kDefaultMaxBytes)};
    return b;
}
}  // namespace

void TDecodeBudget::CheckImage(int64_t width, int64_t height, int64_t bitsPerPixel) const {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide)
        throw EPictureTooLarge(
            FormatMessage(msg::TooWide, {std::to_string(width), std::to_string(height)}));
    auto pixels = CheckedProduct({width, height});
    if (!pixels || *pixels > maxPixels)
        throw EPictureTooLarge(FormatMessage(
            msg::TooManyPixels,
            {std::to_string(width) + " x " + std::to_string(height), std::to_string(maxPixels)}));
    auto bits = CheckedProduct({width, height, bitsPerPixel < 1 ? 1 : bitsPerPixel});
    if (!bits) throw EPictureTooLarge(FormatMessage(msg::TooManyBytes, {"?", std::to_string(maxBytes)}));
    // Rounds up to whole bytes: 3 x 3 pixels at 1 bit are 9 bits, so 2 bytes.
    CheckBytes((*bits + 7) / 8);
}

void TDecodeBudget::CheckBytes(uint64_t bytes) const {
    if (bytes > maxBytes)
        throw EPictureTooLarge(
            FormatMessage(msg::TooManyBytes, {std::to_string(bytes), std::to_string(maxBytes)}));
}

const TDecodeBudget& TDecodeBudget::Default() { return DefaultBudget(); }
void TDecodeBudget::SetDefault(const TDecodeBudget& b) { DefaultBudget() = b; }

bool DataCanFill(uint64_t dataBytes, uint64_t outputBytes, uint64_t maxExpansion) {
    constexpr uint64_t kSmall = uint64_t{1} << 16;
    if (outputBytes <= kSmall) return true;
    const auto most = CheckedMul(dataBytes, maxExpansion);
    // A product that overflows exceeds any outputBytes, so it passes. 100 bytes at 1000 : 1 give
    // at most 100000, so a claim of 200000 fails.
    return !most || *most >= outputBytes;
}

void TDecodeBudget::CheckStop() const {
    if (StopRequested()) throw EDecodeStopped();
}

int TDecodeBudget::ThreadShare(int loadsAtOnce, unsigned hardwareThreads) {
    // The system may report 0 threads when it cannot tell; that counts as 1. With 8 threads, 3
    // loads get 2 each and 20 loads get 1 each.
    const int all = static_cast<int>(std::max(hardwareThreads, 1u));
    return loadsAtOnce > 0 ? std::max(all / loadsAtOnce, 1) : all;
}

int TDecodeBudget::ThreadShare(int loadsAtOnce) { return ThreadShare(loadsAtOnce, std::thread::hardware_concurrency()); }
