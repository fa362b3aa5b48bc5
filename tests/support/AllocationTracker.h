#pragma once
#include <cstdint>

// Watches the largest single allocation made while an instance lives (plain
// builds only: the sanitizers bring their own allocator).
class AllocationTracker {
public:
    AllocationTracker();
    ~AllocationTracker();
    uint64_t LargestAllocation() const;
    static bool Enabled();
};
