/*
 * Runs a test's child process, either a program started with posix_spawn or a function in a forked
 * copy, with stdin from /dev/null. Its stdout and stderr go to unlinked temporary files, which are
 * read back once it ends. wait polls, through a pidfd when there is one, until the child exits or
 * the deadline set at construction passes, then kills and reaps it. finish records the exit status
 * or signal and the outputs, and the destructor kills and reaps a child never waited for. run,
 * call and ghostscript build a Child and wait for it.
 */
#include "child.hpp"

#include "process/RunProgram.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testutil {

namespace {

// An unlinked temporary file, closed on exec: the child gets it only as its stdout or stderr.
int anonymousFile() {
    std::string name = (std::filesystem::temp_directory_path() / "quarvel-child-XXXXXX").string();
    // mkostemp rewrites the XXXXXX in place, hence the writable buffer.
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file: " + std::string(std::strerror(errno)));
    ::unlink(name.c_str());
    return fd;
}

std::string readAll(int fd) {
    std::string s;
    if (fd < 0) return s;
    char buf[65536];
    off_t at = 0;
    for (;;) {
        // pread from an explicit offset, because the child's copies share the file offset, which
        // its writes have moved to the end.
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return s;
}

// This process's environment with `extra` put over it, as NAME=value texts.
std::vector<std::string> environment(const std::vector<std::pair<std::string, std::string>>& extra) {
    std::vector<std::string> env;
    // An entry is dropped when extra names the same variable; extra's values are then appended, so
    // PATH in extra replaces the inherited one.
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : extra) replaced = replaced || n == name;
        if (!replaced) env.push_back(entry);
    }
    for (const auto& [n, v] : extra) env.push_back(n + "=" + v);
    return env;
}

// `program` as posix_spawn needs it: itself when it names a path, else its first match on the
// child's PATH; empty when there is none.
std::string locate(const std::string& program, const std::vector<std::string>& env) {
    // The fallback search path when the child's environment has no PATH.
    std::string path = "/usr/local/bin:/usr/bin:/bin";
    for (const auto& e : env)
        if (e.rfind("PATH=", 0) == 0) path = e.substr(5);
    const auto found = quarvel::findProgram(program, path);
    return found ? found->string() : std::string();
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (auto& w : words) p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

// The spawn attributes and file actions, destroyed on every path out.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSetup(int outFd, int errFd) {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        // Signals the test ignores or blocks (a terminal's SIGINT under ctest) stay the child's own.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

std::string bin(const std::string& name) { return std::string(QUARVEL_BIN_DIR) + "/" + name; }

Child::Child(const std::string& program, const std::vector<std::string>& args, RunOptions options)
    : deadline_(std::chrono::steady_clock::now() + options.limit) {
    outFd_ = anonymousFile();
    errFd_ = anonymousFile();
    std::vector<std::string> env = environment(options.env);
    const std::string path = locate(program, env);
    // Reported like a shell's "not found", with no process started; done_ makes wait return this
    // result at once.
    if (path.empty()) {
        done_ = true;
        result_.status = 127;
        result_.err = program + ": not found on PATH\n";
        return;
    }
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = pointers(words);
    auto envp = pointers(env);
    SpawnSetup setup(outFd_, errFd_);
    const int rc = ::posix_spawn(&pid_, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
    if (rc != 0) {
        // pid_ -1 keeps the destructor from killing anything.
        pid_ = -1;
        done_ = true;
        result_.status = 127;
        result_.err = program + ": " + std::strerror(rc) + "\n";
    }
}

Child::Child(const std::function<int()>& body, RunOptions options)
    : deadline_(std::chrono::steady_clock::now() + options.limit) {
    outFd_ = anonymousFile();
    errFd_ = anonymousFile();
    std::cout.flush();
    std::fflush(nullptr);  // or the copy would write this process's pending output again
    pid_ = ::fork();
    if (pid_ == 0) {
        // Stdin from /dev/null in the copy, as the spawn actions give a program.
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) ::dup2(in, 0);
        ::dup2(outFd_, 1);
        ::dup2(errFd_, 2);
        for (const auto& [n, v] : options.env) ::setenv(n.c_str(), v.c_str(), 1);
        // 125 stays the exit code if body throws.
        int code = 125;
        try {
            code = body();
        } catch (...) {
        }
        std::cout.flush();
        std::fflush(nullptr);
        ::_exit(code);
    }
    if (pid_ < 0) {
        done_ = true;
        result_.status = 127;
        result_.err = std::string("fork: ") + std::strerror(errno) + "\n";
    }
}

Child::~Child() {
    // Kills and reaps a child never waited for, so that no zombie is left behind.
    if (!done_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

void Child::finish(int waitStatus) {
    done_ = true;
    if (WIFEXITED(waitStatus)) {
        result_.status = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        result_.signal = WTERMSIG(waitStatus);
        // Shell style: a child killed by signal 9 reports status 137.
        result_.status = 128 + result_.signal;
    }
    // Outputs are read once at the end and kept, so out() and err() return the stored text
    // afterwards.
    result_.out = readAll(outFd_);
    result_.err = readAll(errFd_);
}

bool Child::running() {
    if (done_) return false;
    int st = 0;
    // WNOHANG: returns at once if the child is still running.
    const pid_t w = ::waitpid(pid_, &st, WNOHANG);
    if (w == pid_) finish(st);
    return !done_;
}

void Child::signal(int sig) {
    if (running()) ::kill(pid_, sig);
}

const RunResult& Child::wait() {
    // A pidfd wakes us the moment the child ends (benchmarks time children through here);
    // without one, poll.
    const int pidfd = done_ ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    auto pause = std::chrono::microseconds(200);
    while (running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
        // Past the deadline: kill, wait without WNOHANG so the child is surely reaped, and mark
        // the result as timed out.
        if (left.count() <= 0) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
            }
            finish(st);
            result_.timedOut = true;
            break;
        }
        if (pidfd >= 0) {
            struct pollfd p {pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000)));
        } else {
            std::this_thread::sleep_for(pause);
            // The sleep doubles from 200 µs (400, 800, … 12800) and is capped at 20 ms.
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return result_;
}

// While the child runs, returns whatever it has written so far.
std::string Child::out() const { return done_ ? result_.out : readAll(outFd_); }
std::string Child::err() const { return done_ ? result_.err : readAll(errFd_); }

RunResult run(const std::string& program, const std::vector<std::string>& args, RunOptions options) {
    Child c(program, args, std::move(options));
    return c.wait();
}

RunResult call(const std::function<int()>& body, RunOptions options) {
    Child c(body, std::move(options));
    return c.wait();
}

RunResult ghostscript(const std::vector<std::string>& args) {
    // Quiet, safer file access, exit when done, and no pause between pages.
    std::vector<std::string> words{"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
    words.insert(words.end(), args.begin(), args.end());
    return run("gs", words);
}

}  // namespace testutil
