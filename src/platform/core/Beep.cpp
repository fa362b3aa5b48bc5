/*
 * Keeps one process-wide handler, created on first use, and calls it only when it is set.
 */
#include "platform/core/Beep.h"

#include <utility>

namespace {
std::function<void()>& BeepHandler() {
    static std::function<void()> handler;
    return handler;
}
}  // namespace

void SystemBeep() {
    if (auto& h = BeepHandler()) h();
}

void SetBeepHandler(std::function<void()> handler) { BeepHandler() = std::move(handler); }
