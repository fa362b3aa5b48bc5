#pragma once
// Child processes of the window benchmarks: the program, Xvfb, openbox.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace bench {

// Starts argv[0] (looked up in PATH) in cwd (when not empty) with env added,
// standard error to /dev/null and standard output to a pipe whose reading
// end is *out (to /dev/null when out is null); every other descriptor but
// keep is closed in the child.
inline pid_t Spawn(const std::string& cwd, const std::vector<std::string>& argv,
                   const std::vector<std::string>& env, int* out, int keep = -1) {
    int fds[2] = {-1, -1};
    if (out && pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        int null = open("/dev/null", O_WRONLY);
        dup2(out ? fds[1] : null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 64; ++fd)
            if (fd != keep) close(fd);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    if (out) {
        close(fds[1]);
        *out = fds[0];
    }
    return pid;
}

// Ends a child started by Spawn and waits for it.
inline void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

}  // namespace bench
