#include "platform/core/FileReplacement.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

namespace {
// The temporary name has a fixed length, so a target whose name is as long
// as the file system allows can still be written beside it.
constexpr const char* kTempName = ".imafolio-XXXXXX";

// Temporary files in progress, readable from a signal handler: a slot holds
// a path only while its state is kReady, and the handler touches nothing but
// ready slots. More replacements at once than slots simply go unlisted.
enum : int { kFree, kBusy, kReady };
struct TPendingSlot {
    std::atomic<int> state{kFree};
    char path[PATH_MAX] = {};
};
constexpr int kPendingSlots = 64;
// Zero from the start (no code runs to set it up), so its 256 KB are not
// touched until a file is listed.
constinit TPendingSlot pending[kPendingSlots];
// Threads between creating a temporary file and listing it (with the ending
// signals held on that thread): a handler running on another thread waits
// for them before it removes the listed files.
constinit std::atomic<int> creating{0};

int ListPending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = kFree;
        if (!pending[i].state.compare_exchange_strong(expected, kBusy)) continue;
        std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
        pending[i].state.store(kReady, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnlistPending(int slot) {
    if (slot < 0) return;
    pending[slot].state.store(kBusy);
    pending[slot].state.store(kFree, std::memory_order_release);
}

// The file a rename over target must replace: the end of a symbolic link,
// so the link stays a link.
std::string FinalTarget(const std::string& target) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(target, ec);
    return ec ? target : resolved.string();
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A new empty file in the folder of target that no one else uses: with the
// mode, owner and group of the file it replaces, or readable like any file
// the user creates.
std::string CreateTempBeside(const std::string& target, const std::string& messageName) {
    std::string folder = FolderOf(target);
    std::string tmpl = folder + (folder.back() == '/' ? "" : "/") + kTempName;
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw EFCreateError(messageName);
    struct stat old{};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Owner first: a change of owner may clear the set-id bits the mode
        // then restores. Where the owner cannot be given, the group may.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    close(fd);
    return tmpl;
}
}  // namespace

TFileReplacement::TFileReplacement(std::string target) : target_(std::move(target)) {
    final_ = FinalTarget(target_);
    {
        // A signal between the file's creation and its listing would leave
        // it behind: the signals that end the program wait until it is listed.
        sigset_t ending, before;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
        pthread_sigmask(SIG_BLOCK, &ending, &before);
        creating.fetch_add(1);
        try {
            tmp_ = CreateTempBeside(final_, target_);
        } catch (...) {
            creating.fetch_sub(1);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        slot_ = ListPending(tmp_);
        creating.fetch_sub(1);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    try {
        file_ = std::make_unique<TFileStream>(tmp_, TFileMode::fmCreate);
    } catch (...) {
        Discard();
        throw;
    }
}

TFileReplacement::~TFileReplacement() {
    if (!committed_) Discard();
}

TStream& TFileReplacement::Stream() { return *file_; }

void TFileReplacement::Discard() noexcept {
    file_.reset();
    std::remove(tmp_.c_str());
    UnlistPending(slot_);
    slot_ = -1;
}

void TFileReplacement::Commit() {
    try {
        file_->Close();
        if (std::rename(tmp_.c_str(), final_.c_str()) != 0) throw EFCreateError(target_);
    } catch (...) {
        Discard();
        throw;
    }
    UnlistPending(slot_);
    slot_ = -1;
    committed_ = true;
    file_.reset();
}

void RemovePendingTemporaryFiles() noexcept {
    // A creation in progress takes a few system calls; wait for it, a
    // tenth of a second at most.
    for (int i = 0; i < 1000 && creating.load() > 0; ++i) {
        timespec pause{0, 100000};
        ::nanosleep(&pause, nullptr);
    }
    for (auto& slot : pending)
        if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
}

void WriteFileReplacing(const std::string& target, const std::function<void(TStream&)>& write) {
    TFileReplacement file(target);
    write(file.Stream());
    file.Commit();
}
