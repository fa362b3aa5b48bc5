#include "cli/StderrFilter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/TestSupport.h"

namespace {

struct TChild {
    int Signal = 0;
    std::string Err;
};

// Runs body in a child whose stderr is a file, under a filter.
template <class F>
TChild RunFiltered(F body) {
    if (!TStderrFilter::Filters()) return {};
    const std::string dir = testing_support::MakeTempDir("stderr-filter");
    const std::string path = dir + "/err";
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        {
            TStderrFilter filter;
            body();
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    TChild r{WIFSIGNALED(status) ? WTERMSIG(status) : 0, testing_support::FileText(path)};
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
    return r;
}

void Say(const char* s) { (void)!::write(STDERR_FILENO, s, std::strlen(s)); }

TEST(StderrFilter, LibraryNoiseIsDroppedOtherLinesPass) {
    if (!TStderrFilter::Filters()) GTEST_SKIP() << "no filter in a sanitizer build";
    TChild r = RunFiltered([] {
        Say("libpng warning: iCCP: known incorrect sRGB profile\n");
        Say("something else\n");
    });
    EXPECT_EQ(r.Err, "something else\n");
}

// A library that fails an assertion writes its line and aborts at once:
// the line must still reach the real stderr, and the process end on its
// signal.
TEST(StderrFilter, TheLastWordsBeforeAnAbortReachStderr) {
    if (!TStderrFilter::Filters()) GTEST_SKIP() << "no filter in a sanitizer build";
    for (int sig : {SIGABRT, SIGSEGV}) {
        TChild r = RunFiltered([sig] {
            Say("lib.cc:1311: decode: Assertion `imginfo' failed.\n");
            ::raise(sig);
        });
        EXPECT_EQ(r.Signal, sig);
        EXPECT_EQ(r.Err, "lib.cc:1311: decode: Assertion `imginfo' failed.\n") << "signal " << sig;
    }
}

}  // namespace
