// The tests' child-process helper: what every program-starting test relies on.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "child.hpp"
#include "fake_programs.hpp"

namespace {

// Counts this process's open descriptors. Any descriptor the directory iteration holds is counted
// the same way before and after, so it cancels out.
std::size_t openFiles() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(Child, ReportsStatusSignalAndOutputAlike) {
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> args;
        testutil::RunOptions options;
        int status, signal;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {"exit status and both outputs", "sh", {"-c", "echo out; echo err >&2; exit 3"}, {}, 3, 0, "out\n", "err\n"},
        {"a signal", "sh", {"-c", "kill -TERM $$"}, {}, 128 + SIGTERM, SIGTERM, "", ""},
        {"words reach it unchanged", "printf", {"[%s]", "a b", "$HOME;*'\""}, {}, 0, 0, "[a b][$HOME;*'\"]", ""},
        {"environment additions", "sh", {"-c", "printf %s \"$QV_X\""}, {.env = {{"QV_X", "a b$c"}}}, 0, 0, "a b$c", ""},
        {"standard input is empty", "cat", {}, {}, 0, 0, "", ""},
        {"missing program", "no-such-program-qv", {}, {}, 127, 0, "", "no-such-program-qv: not found on PATH\n"},
        {"time limit", "sleep", {"30"}, {.limit = std::chrono::milliseconds(100)}, 128 + SIGKILL, SIGKILL, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = testutil::run(c.program, c.args, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.signal, c.signal);
        // Only the time-limit case sets a limit under one second; every other case has the 60000
        // ms default and must not time out.
        EXPECT_EQ(r.timedOut, c.options.limit.count() < 1000);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Child, SignalsIgnoredHereAreTheChildsOwn) {
    struct sigaction old {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // An ignored signal stays ignored across fork and exec. So sleep can end by SIGINT only if
    // Child puts the default action back in the child.
    sigaction(SIGINT, &ignore, &old);
    testutil::Child c("sleep", {"30"});
    c.signal(SIGINT);
    // wait returns a reference into c; r is a copy, taken before the disposition is restored.
    const auto r = c.wait();
    sigaction(SIGINT, &old, nullptr);
    EXPECT_EQ(r.signal, SIGINT);
}

TEST(Child, LargeOutputNeverBlocksAndNothingLeaks) {
    const std::size_t before = openFiles();
    for (int i = 0; i < 20; ++i) {
        // A million bytes is more than a pipe buffer holds; because the output goes to a file, the
        // child never blocks on it.
        const auto r = testutil::run("head", {"-c", "1000000", "/dev/zero"});
        ASSERT_EQ(r.out.size(), 1000000u);
        // Also runs the failing-start path each round, so its descriptors must be closed as well.
        testutil::run("no-such-program-qv", {});
    }
    EXPECT_EQ(openFiles(), before);
}

TEST(Child, BackgroundChildIsKilledAndReapedOnDestruction) {
    pid_t pid = -1;
    {
        testutil::Child c("sleep", {"30"});
        pid = c.pid();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(c.running());
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    // A zombie still answers kill(pid, 0) with 0, so ESRCH shows the process was both killed and
    // reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH) << "still there, or a zombie nobody reaped";
}

TEST(Child, ForkedBodyReturnsItsStatusAndOutput) {
    auto r = testutil::call([] {
        // The text has no newline and may still sit in stdio's buffer, so this passes only if the
        // copy flushes before it exits.
        std::printf("from the copy");
        return 7;
    });
    EXPECT_TRUE(r.exited(7));
    EXPECT_EQ(r.out, "from the copy");
    r = testutil::call([]() -> int { throw std::runtime_error("x"); });
    EXPECT_TRUE(r.exited(125));
}

TEST(FakePrograms, RecordCallsAndStandFirstOrAloneOnPath) {
    {
        // PATH then holds only the fake folder; the script itself still runs because its #! line
        // names /bin/sh by absolute path.
        testutil::FakePrograms fakes(/*alone=*/true);
        fakes.add("tool", 4, "echo said >&2");
        // A space, an empty word and a newline must all come back from the log unchanged.
        const auto r = testutil::run("tool", {"a b", "", "x\ny"});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "said\n");
        testutil::run("tool", {});
        EXPECT_EQ(fakes.calls("tool"), (std::vector<std::vector<std::string>>{{"a b", "", "x\ny"}, {}}));
        // sh is not in the fake folder, so with PATH alone it is not found and the start fails
        // with 127.
        EXPECT_EQ(testutil::run("sh", {"-c", "true"}).status, 127);  // nothing else on PATH
    }
    // After the fakes are destroyed the old PATH finds sh again.
    EXPECT_EQ(testutil::run("sh", {"-c", "true"}).status, 0);  // PATH restored
}

}  // namespace
