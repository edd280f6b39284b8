// Runs the built quarvel program and checks what it writes and its exit status.
#include "app/CommandLine.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"

namespace quarvel {
namespace {

// The path of the built quarvel executable, shared by both tests.
const std::string program = testutil::bin("quarvel");

TEST(Program, CommandLineOutputsAndStatuses) {
    // The help text is the program's docstring plus one newline, and -h prints exactly that with
    // status 0.
    const std::string usage = docstring(program) + "\n";
    auto r = testutil::run(program, {"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);

    r = testutil::run(program, {"-v"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("\nVersion:  2.7\n")) << r.out;

    // A rejected option prints the usage followed by one reason line, with status 1.
    r = testutil::run(program, {"--s"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage + "option --s not a unique prefix\n");

    // This argument list gets the usage alone, with no reason line, and status 1.
    r = testutil::run(program, {"F", "-i", "G"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, usage);
}

TEST(Program, ConsoleInterruptSaysByeAndExitsZero) {
    const char* display = std::getenv("DISPLAY");
    // The interactive run needs an X display, so the test is skipped when DISPLAY is unset or
    // empty.
    if (!display || !*display) GTEST_SKIP() << "no X display";
    testutil::Child app(program, {"-n", "3", "-i", "scan [12] $HOME; 50%.spec"});
    // The pause lets the program start before SIGINT arrives; after the interrupt its whole output
    // must be "Bye" and its status 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    app.signal(SIGINT);
    const auto& r = app.wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Bye\n");
}

}  // namespace
}  // namespace quarvel
