// Runs bin/quarvel-cli with an argument vector (no shell) and collects its output.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace testutil {

struct CliResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

// `in_child` runs in the child before quarvel-cli starts (limits, signal dispositions).
inline CliResult run_cli(std::vector<std::string> args, const std::function<void()>& in_child = {}) {
    const std::string exe = std::string(QUARVEL_BIN_DIR) + "/quarvel-cli";
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Output goes to temporary files so a large output cannot block the child.
    char out_name[] = "/tmp/quarvel-cli-out-XXXXXX";
    char err_name[] = "/tmp/quarvel-cli-err-XXXXXX";
    int out_fd = ::mkstemp(out_name), err_fd = ::mkstemp(err_name);
    CliResult r;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        if (in_child) in_child();
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::lseek(out_fd, 0, SEEK_SET);
    ::lseek(err_fd, 0, SEEK_SET);
    r.out = slurp(out_fd);
    r.err = slurp(err_fd);
    ::unlink(out_name);
    ::unlink(err_name);
    return r;
}

}  // namespace testutil
