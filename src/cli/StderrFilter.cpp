#include "cli/StderrFilter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace {
// A sanitizer's report must reach the terminal even when the process dies
// before a reader thread could pass it on.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kFilter = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kFilter = false;
#else
constexpr bool kFilter = true;
#endif
#else
constexpr bool kFilter = true;
#endif

void WriteAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}
// The filter in place, for the handler of the signals that end the process
// at once (a library's failed assertion aborts it): what is still in the
// pipe is often the only word of what happened.
std::atomic<int> liveSaved{-1};
std::atomic<bool> readerDone{false};
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

extern "C" void OnFatalSignal(int sig) {
    const int saved = liveSaved.exchange(-1);
    if (saved >= 0) {
        // The pipe loses its last write end: the reader passes on what it
        // holds and stops. It gets a moment to do so, no more.
        ::dup2(saved, STDERR_FILENO);
        for (int i = 0; i < 200 && !readerDone.load(); ++i) {
            timespec ms{0, 1000000};
            ::nanosleep(&ms, nullptr);
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}
}  // namespace

TStderrFilter::TFdBuf::int_type TStderrFilter::TFdBuf::overflow(int_type c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    WriteAll(fd_, &ch, 1);
    return c;
}

std::streamsize TStderrFilter::TFdBuf::xsputn(const char* s, std::streamsize n) {
    WriteAll(fd_, s, static_cast<size_t>(n));
    return n;
}

bool TStderrFilter::Filters() { return kFilter; }

bool TStderrFilter::IsLibraryNoise(std::string_view line) {
    for (std::string_view prefix : {"libpng error: ", "libpng warning: "})
        if (line.substr(0, prefix.size()) == prefix) return true;
    return false;
}

TStderrFilter::TStderrFilter() : saved_(::dup(STDERR_FILENO)), buf_(saved_ >= 0 ? saved_ : STDERR_FILENO), stream_(&buf_) {
    int fds[2];
    if (!kFilter || saved_ < 0 || ::pipe(fds) != 0) return;  // then everything goes straight to stderr
    std::fflush(stderr);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    pipeRead_ = fds[0];
    readerDone.store(false);
    try {
        reader_ = std::thread([this] {
            std::string pending;
            char chunk[4096];
            auto pass = [&](std::string_view line) {
                if (!IsLibraryNoise(line)) WriteAll(saved_, line.data(), line.size());
            };
            for (;;) {
                ssize_t n = ::read(pipeRead_, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                pending.append(chunk, static_cast<size_t>(n));
                size_t start = 0;
                for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
                    pass(std::string_view(pending).substr(start, nl + 1 - start));
                pending.erase(0, start);
            }
            if (!pending.empty()) pass(pending);
            readerDone.store(true);
        });
    } catch (const std::system_error&) {
        // No thread for the filter: everything goes straight to stderr.
        ::dup2(saved_, STDERR_FILENO);
        ::close(pipeRead_);
        pipeRead_ = -1;
        return;
    }
    liveSaved.store(saved_);
    struct sigaction sa{};
    sa.sa_handler = OnFatalSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

TStderrFilter::~TStderrFilter() {
    if (pipeRead_ < 0) return;
    liveSaved.store(-1);
    for (int sig : kFatalSignals) ::signal(sig, SIG_DFL);
    std::fflush(stderr);
    // The last write end of the pipe goes, so the reader sees its end.
    ::dup2(saved_, STDERR_FILENO);
    reader_.join();
    ::close(pipeRead_);
    ::close(saved_);
}
