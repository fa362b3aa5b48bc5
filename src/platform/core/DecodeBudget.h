#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

// The limits a reader checks before it allocates for a picture. Each picture
// carries the budget it was given; the picture holder hands its own budget to
// every picture it creates.
struct TDecodeBudget {
    static constexpr uint64_t kDefaultMaxPixels = uint64_t{1} << 28;
    static constexpr uint64_t kDefaultMaxBytes = uint64_t{2} << 30;
    static constexpr int64_t kMaxSide = 1 << 20;  // a side no real picture reaches

    uint64_t maxPixels = kDefaultMaxPixels;
    uint64_t maxBytes = kDefaultMaxBytes;

    // Throws EPictureTooLarge when width x height pixels, or a buffer of
    // width x height x bitsPerPixel / 8 bytes, does not fit the budget.
    void CheckImage(int64_t width, int64_t height, int64_t bitsPerPixel) const;
    // Throws EPictureTooLarge when a working buffer of `bytes` bytes does not fit.
    void CheckBytes(uint64_t bytes) const;

    // Set by whoever asked for the picture once it is no longer wanted (the
    // picture cache, a superseded load, the program ending). Readers look at
    // it once per band of rows, and a library reader between its steps, and
    // stop with EDecodeStopped; a budget without one never stops.
    std::shared_ptr<const std::atomic<bool>> stop;

    // Set by whoever wants the picture only drawn over white (an export, a
    // raster copy): a reader may then blend its transparent pixels over
    // white as it decodes them and keep no alpha beside them. The window
    // leaves it unset: it draws pictures over backgrounds of its own.
    bool drawnOnWhite = false;
    bool StopRequested() const { return stop && stop->load(std::memory_order_relaxed); }
    void CheckStop() const;

    // Threads a library decoder may run for this load beside the loading
    // thread; 0 leaves the choice to the reader (a load alone on the
    // machine). Whoever runs several loads at once gives each its share, so
    // that the loads together do not start more threads than the machine has.
    int decoderThreads = 0;
    // One load's share of hardwareThreads when loadsAtOnce run together:
    // at least 1; all of them (at least 1) when the count is not positive.
    static int ThreadShare(int loadsAtOnce, unsigned hardwareThreads);
    // The same for this machine's threads.
    static int ThreadShare(int loadsAtOnce);

    // The process-wide default: the built-in values, or those of the
    // IMAFOLIO_MAX_PIXELS / IMAFOLIO_MAX_BYTES environment settings when set.
    static const TDecodeBudget& Default();
    static void SetDefault(const TDecodeBudget& b);
};

// Whether dataBytes of encoded data can give outputBytes at its scheme's
// largest expansion of maxExpansion : 1. A reader checks it before it
// allocates a picture from a header, so that a few bytes claiming a huge
// size cost nothing; outputs up to 64 KB always pass (a small picture cut
// short still shows what it has, and framing bytes are not counted).
bool DataCanFill(uint64_t dataBytes, uint64_t outputBytes, uint64_t maxExpansion);
