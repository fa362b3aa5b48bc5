#include "cli/CliReporter.h"

#include <ostream>

namespace {
constexpr const char* kClearLine = "\r\x1b[K";
}

void TCliReporter::Line(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (shown_) err_ << kClearLine;
    shown_ = false;
    err_ << text << "\n" << std::flush;
}

void TCliReporter::Progress(const std::string& text) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    err_ << kClearLine << text << std::flush;
    shown_ = true;
}

void TCliReporter::KeepProgress(const std::string& text) {
    if (!progress_) return;
    std::lock_guard lock(mutex_);
    err_ << kClearLine << text << "\n" << std::flush;
    shown_ = false;
}

void TCliReporter::Done() {
    std::lock_guard lock(mutex_);
    if (shown_) err_ << kClearLine << std::flush;
    shown_ = false;
}
