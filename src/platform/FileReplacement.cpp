/*
 * Writes new content beside a file and swaps it in by rename. The constructor creates and opens
 * the temporary file, the caller fills Stream(), then Commit closes and renames; the stream is
 * gone after that.
 */
#include "platform/FileReplacement.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exception.h"
#include "platform/Stream.h"

namespace {
// A new empty file beside target that no one else uses, readable like any
// file the user creates.
std::string CreateTempBeside(const std::string& target) {
    std::string tmpl = target + ".XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw EFCreateError(target);
    // The mask can only be read by setting it, so it is put back at once. With 022, mkstemp's 0600
    // becomes 0644.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return tmpl;
}
}  // namespace

TFileReplacement::TFileReplacement(std::string target) : target_(std::move(target)) {
    tmp_ = CreateTempBeside(target_);
    try {
        file_ = std::make_unique<TFileStream>(tmp_, TFileMode::fmCreate);
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the file is removed here.
        std::remove(tmp_.c_str());
        throw;
    }
}

TFileReplacement::~TFileReplacement() {
    if (!committed_) Discard();
}

TStream& TFileReplacement::Stream() { return *file_; }

// Runs a second time when the destructor follows a failed Commit; it then finds no stream and no
// file.
void TFileReplacement::Discard() noexcept {
    file_.reset();
    std::remove(tmp_.c_str());
}

void TFileReplacement::Commit() {
    try {
        // Closing comes first so that a failure here leaves the target untouched.
        file_->Close();
        if (std::rename(tmp_.c_str(), target_.c_str()) != 0) throw EFCreateError(target_);
    } catch (...) {
        Discard();
        throw;
    }
    committed_ = true;
    file_.reset();
}
