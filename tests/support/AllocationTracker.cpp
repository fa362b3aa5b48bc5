/*
 * Replaces the global operator new and delete with malloc-backed versions that record the largest
 * request while a tracker lives. The peak is shared across threads and trackers, so constructing a
 * second tracker clears what the first has seen. Under AddressSanitizer the replacements drop out
 * and the peak stays 0.
 */
#include "support/AllocationTracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IMAFOLIO_NO_TRACKING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define IMAFOLIO_NO_TRACKING 1
#endif

namespace {
std::atomic<uint64_t> largest{0};
std::atomic<int> watchers{0};

void Note(std::size_t n) {
    if (watchers.load(std::memory_order_relaxed) == 0) return;
    uint64_t cur = largest.load(std::memory_order_relaxed);
    // A failed exchange reloads cur, so the loop also ends when another thread has stored a larger
    // peak.
    while (n > cur && !largest.compare_exchange_weak(cur, n)) {
    }
}
}  // namespace

AllocationTracker::AllocationTracker() {
    largest = 0;
    ++watchers;
}
AllocationTracker::~AllocationTracker() { --watchers; }
uint64_t AllocationTracker::LargestAllocation() const { return largest.load(); }

#ifndef IMAFOLIO_NO_TRACKING
bool AllocationTracker::Enabled() { return true; }

void* operator new(std::size_t n) {
    Note(n);
    // malloc(0) may return null, which would be mistaken for exhausted memory.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    Note(n);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#else
bool AllocationTracker::Enabled() { return false; }
#endif
