#include "platform/core/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/random.h>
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
    char path[PATH_MAX];
};
constexpr int kPendingSlots = 64;
TPendingSlot pending[kPendingSlots];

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

// The mode, owner and group of the file target names, given to fd; or the
// mode any file the user creates gets.
void TakeModeOf(int fd, const std::string& target) {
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
}

std::string InFolder(const std::string& folder, const char* name) {
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

// A new empty file in the folder of target that no one else uses, under a
// hidden name.
std::string CreateTempBeside(const std::string& target, const std::string& messageName) {
    std::string tmpl = InFolder(FolderOf(target), kTempName);
    int fd = mkstemp(tmpl.data());
    if (fd < 0) throw EFCreateError(messageName);
    TakeModeOf(fd, target);
    close(fd);
    return tmpl;
}

// A new file in the folder of target with no name at all, so that nothing
// is left when the process dies, however it dies; -1 where the file system
// or the system cannot make one, or could not name it later.
std::atomic<bool> unnamedAllowed{true};

int CreateUnnamedBeside(const std::string& target) {
    if (!unnamedAllowed.load() || ::access("/proc/self/fd", X_OK) != 0) return -1;
    const int fd = ::open(FolderOf(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    TakeModeOf(fd, target);
    return fd;
}

// Gives the unnamed file fd a fresh hidden name in folder.
std::string NameUnnamed(int fd, const std::string& folder) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = InFolder(folder, kTempName);
        unsigned char random[6] = {};
        if (::getrandom(random, sizeof random, 0) != sizeof random)
            for (auto& r : random) r = static_cast<unsigned char>(std::rand());
        for (size_t i = 0; i < 6; ++i) name[name.size() - 6 + i] = kLetters[random[i] % (sizeof kLetters - 1)];
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno == EEXIST) continue;
        if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return name;
        if (errno != EEXIST) break;
    }
    return {};
}

// Holds SIGINT, SIGTERM and SIGHUP while it lives: what it guards is done
// before the handler that removes temporary files may look.
class TEndingSignalsHeld {
public:
    TEndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
        pthread_sigmask(SIG_BLOCK, &ending, &before_);
    }
    ~TEndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};
}  // namespace

TFileReplacement::TFileReplacement(std::string target) : target_(std::move(target)) {
    CheckReplaceable(target_);
    final_ = FinalTarget(target_);
    const int unnamed = CreateUnnamedBeside(final_);
    if (unnamed >= 0) {
        file_ = std::make_unique<TFileStream>(unnamed, target_);
        return;
    }
    {
        // A signal between the file's creation and its listing would leave
        // it behind: the signals that end the program wait until it is listed.
        TEndingSignalsHeld held;
        tmp_ = CreateTempBeside(final_, target_);
        slot_ = ListPending(tmp_);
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
    if (!tmp_.empty()) std::remove(tmp_.c_str());
    UnlistPending(slot_);
    slot_ = -1;
}

void TFileReplacement::Commit() {
    try {
        if (tmp_.empty()) {
            // Complete and on the disk first; only then does it get a name,
            // for as long as the rename takes.
            file_->Sync();
            TEndingSignalsHeld held;
            std::string name = NameUnnamed(file_->Descriptor(), FolderOf(final_));
            if (name.empty()) throw EFCreateError(target_);
            tmp_ = std::move(name);
            slot_ = ListPending(tmp_);
        }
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

// Only a regular file, or a link to one, is replaced: a device, a pipe or a
// socket under that name (or a link to one) would become a plain file, and
// a link that leads nowhere could not stay a link.
void CheckReplaceable(const std::string& target) {
    struct stat st{};
    if (::lstat(target.c_str(), &st) != 0) return;  // a new name, or the folder refuses it later
    if (S_ISLNK(st.st_mode)) {
        if (::stat(target.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) throw ENotRegularFile(target, true);
            return;
        }
    }
    // A folder in the way makes the rename fail: that says so already.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) throw ENotRegularFile(target, true);
}

void AllowUnnamedTemporaryFiles(bool allow) noexcept { unnamedAllowed.store(allow); }

void RemovePendingTemporaryFiles() noexcept {
    for (auto& slot : pending)
        if (slot.state.load(std::memory_order_acquire) == kReady) ::unlink(slot.path);
}

void WriteFileReplacing(const std::string& target, const std::function<void(TStream&)>& write) {
    TFileReplacement file(target);
    write(file.Stream());
    file.Commit();
}
