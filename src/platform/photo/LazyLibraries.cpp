#include "platform/photo/LazyLibraries.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

// The file names come from the build, which reads them from the libraries
// it compiled against.
constexpr std::array<const char*, IMAFOLIO_LAZY_LIBRARIES> kFiles = {
    IMAFOLIO_SONAME_WEBP, IMAFOLIO_SONAME_WEBPDEMUX, IMAFOLIO_SONAME_HEIF, IMAFOLIO_SONAME_JXL,
    IMAFOLIO_SONAME_JXL_THREADS, IMAFOLIO_SONAME_EXIF, IMAFOLIO_SONAME_LCMS2,
    IMAFOLIO_SONAME_AVIF,
};

std::mutex opening;
std::array<void*, IMAFOLIO_LAZY_LIBRARIES> handles{};

// A stub's entry, laid out by LazyLibraries.S.
struct TLazyEntry {
    std::atomic<void*> Slot;
    const char* Name;
    long Library;
};

thread_local std::string missing;

// Where a function that cannot be had goes instead: it throws, to the
// caller of the stub (the stub left no frame of its own).
[[noreturn]] void Missing() { throw std::runtime_error(missing); }

void* Open(long library) {
    std::lock_guard lock(opening);
    void*& h = handles[static_cast<size_t>(library)];
    if (!h) h = ::dlopen(kFiles[static_cast<size_t>(library)], RTLD_NOW | RTLD_LOCAL);
    return h;
}

}  // namespace

// Called by the stubs with their entry; returns the function to jump to.
extern "C" void* ImafolioLazyResolve(TLazyEntry* entry) {
    void* f = nullptr;
    const bool known = entry->Library >= 0 && entry->Library < IMAFOLIO_LAZY_LIBRARIES;
    if (known) {
        if (void* h = Open(entry->Library)) f = ::dlsym(h, entry->Name);
    }
    if (!f) {
        missing = std::string("bibliothèque ") + (known ? kFiles[static_cast<size_t>(entry->Library)] : "?") +
                  " introuvable ou incomplète (" + entry->Name + ")";
        return reinterpret_cast<void*>(&Missing);
    }
    entry->Slot.store(f, std::memory_order_release);
    return f;
}

std::vector<std::string> LazyLibrariesOpened() {
    std::lock_guard lock(opening);
    std::vector<std::string> r;
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i]) r.push_back(kFiles[i]);
    return r;
}
