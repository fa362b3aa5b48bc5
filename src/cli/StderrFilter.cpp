#include "cli/StderrFilter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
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
    reader_ = std::thread([this] {
        // The signals that end the program go to the threads that write
        // files: one of them may be between creating a temporary file and
        // listing it for removal, with those signals held until it is listed.
        sigset_t ending;
        sigemptyset(&ending);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
        pthread_sigmask(SIG_BLOCK, &ending, nullptr);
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
    });
}

TStderrFilter::~TStderrFilter() {
    if (pipeRead_ < 0) return;
    std::fflush(stderr);
    // The last write end of the pipe goes, so the reader sees its end.
    ::dup2(saved_, STDERR_FILENO);
    reader_.join();
    ::close(pipeRead_);
    ::close(saved_);
}
