// Runs the built quarvel program and checks what it writes and its exit status.
#include "app/CommandLine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

// posix_spawn is given this process's environment, so the program sees the same DISPLAY and HOME.
extern char** environ;

namespace quarvel {
namespace {

const std::string program = std::string(QUARVEL_BIN_DIR) + "/quarvel";

// The status stays -1 unless the program is waited for; a run ended by a signal reports 128 plus
// the signal number.
struct Outcome {
    int status = -1;
    std::string out;
};

// Starts the program with `args`; `whileRunning` gets its pid before the output is read.
Outcome runProgram(const std::vector<std::string>& args,
               const std::function<void(pid_t)>& whileRunning = {}) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output goes to the pipe's write end, and the child closes the read end.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must close its write end, or the read loop below would never see end of file
    // after the child exits.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + program);
    }
    // This runs before reading starts, so the program's output waits in the pipe in the meantime.
    if (whileRunning) whileRunning(pid);
    Outcome r;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(Program, CommandLineOutputsAndStatuses) {
    const std::string usage = docstring(program) + "\n";
    Outcome r = runProgram({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);

    r = runProgram({"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("\nVersion:  2.7\n")) << r.out;

    // --s could be --spec or --shm, so it is refused.
    r = runProgram({"--s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage + "option --s not a unique prefix\n");

    // Two files, one positional and one given with -i, print the usage alone with status 1.
    r = runProgram({"F", "-i", "G"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
}

TEST(Program, ConsoleInterruptSaysByeAndExitsZero) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    // No shell is involved, so the spaces, brackets, $HOME and ";" reach the program as one
    // literal file name. After 1.5 seconds SIGINT is sent, and the program must print Bye and exit
    // with 0.
    Outcome r = runProgram({"-n", "3", "-i", "scan [12] $HOME; 50%.spec"}, [](pid_t pid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Bye\n");
}

}  // namespace
}  // namespace quarvel
