// Child processes for tests: every program a test starts, and every forked copy of the test
// itself, goes through here, so they all capture output, report signals and clean up alike.
//
// Rules:
// - A program gets an argument vector, never a command line: no shell sees the words.
//   A program name without a slash is looked up on the PATH the child will have.
// - Standard input is /dev/null; standard output and standard error go to two unlinked
//   temporary files, so a child that writes much never blocks and a background child needs no
//   reader. Both are readable while the child runs.
// - The environment is this process's, with RunOptions::env put over it.
// - Every child has a time limit (RunOptions::limit, counted from its start): wait() kills a
//   child that outlives it with SIGKILL and reports timedOut. The limit is a safeguard against
//   a hanging test, never a measurement.
// - A Child that is destroyed while its process still runs kills it with SIGKILL and reaps it:
//   no test leaves a process behind, whatever assertion failed first.
// Threads: a Child belongs to the thread that made it. Forking (Child(body)) copies only the
// calling thread; the body must not wait on locks other threads may hold.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testutil {

struct RunOptions {
    // NAME, value pairs set in the child's environment over this process's own.
    std::vector<std::pair<std::string, std::string>> env = {};
    std::chrono::milliseconds limit{60000};
};

struct RunResult {
    // Exit status as a shell reports it: the exit code, 128 + the signal that ended the child,
    // or 127 when the program could not be started.
    int status = -1;
    int signal = 0;         // the signal that ended it; 0 when it exited
    bool timedOut = false;  // killed at the time limit
    std::string out, err;
    bool exited(int code) const { return signal == 0 && status == code; }
};

// The path of a program built beside the tests (quarvel, quarvel-cli, specsim).
std::string bin(const std::string& name);

class Child {
public:
    // Starts `program` with `args` (argv[0] is `program`). A program that cannot be started
    // ends at once with status 127 and the reason on err.
    Child(const std::string& program, const std::vector<std::string>& args, RunOptions options = {});
    // Forks this process and runs `body` in the copy; its return value is the exit status.
    // An exception escaping `body` ends the copy with status 125.
    explicit Child(const std::function<int()>& body, RunOptions options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // False once the child has ended (it is then reaped; pid() stays valid as a number).
    bool running();
    // Sends `sig` when the child still runs.
    void signal(int sig);
    // Waits for the end (killing the child at its time limit) and returns what it did.
    // Later calls return the same result.
    const RunResult& wait();
    // What the child has written so far.
    std::string out() const;
    std::string err() const;

private:
    void finish(int waitStatus);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    bool done_ = false;
    std::chrono::steady_clock::time_point deadline_;
    RunResult result_;
};

// Runs `program` to its end.
RunResult run(const std::string& program, const std::vector<std::string>& args, RunOptions options = {});
// Runs `body` in a forked copy of this process to its end.
RunResult call(const std::function<int()>& body, RunOptions options = {});

// Runs Ghostscript in batch mode (-q -dSAFER -dBATCH -dNOPAUSE, then `args`), as the tests
// render PostScript to pictures.
RunResult ghostscript(const std::vector<std::string>& args);

}  // namespace testutil
