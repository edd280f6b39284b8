// The running program driven from outside with xdotool, as a user's keyboard does.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../sps/sps_test_util.hpp"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

const std::string xdotool = "/usr/bin/xdotool";

// Runs to the end; its standard output.
std::string output(std::vector<std::string> words) {
    const fs::path out = fs::temp_directory_path() / ("quarvel-xdo-" + std::to_string(getpid()));
    const std::string program = words.front();
    pid_t pid = spstest::spawn_program(program, {words.begin() + 1, words.end()}, out.string());
    if (pid > 0) waitpid(pid, nullptr, 0);
    std::ifstream in(out);
    std::stringstream s;
    s << in.rdbuf();
    fs::remove(out);
    return s.str();
}

// The id of the first window whose name matches, waiting up to five seconds; "" when none.
std::string window(const std::string& name) {
    for (int i = 0; i < 50; ++i) {
        std::string id = output({xdotool, "search", "--name", name});
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// Each key opens its window in the running program: Ctrl+O the open-file dialog, Ctrl+F the fit
// window on the active curve.
TEST(KeyboardProgram, ShortcutsOpenTheirWindows) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (!fs::exists(xdotool)) GTEST_SKIP() << "xdotool not installed";
    // A HOME with empty fit defaults, so the fit window opens without the missing-file box.
    const fs::path home = fs::temp_directory_path() / ("quarvel-xdo-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    std::ofstream(home / ".dravikdefaults").close();
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
    const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";
    const struct {
        const char* key;
        const char* title;
    } cases[] = {{"ctrl+o", "^Open$"}, {"ctrl+f", "^Dravik$"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        pid_t pid = spstest::spawn_program(std::string(QUARVEL_BIN_DIR) + "/quarvel", {demo});
        ASSERT_GT(pid, 0);
        const std::string main = window("^QuarVel$");
        EXPECT_FALSE(main.empty()) << "the main window did not show";
        if (!main.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            output({xdotool, "windowfocus", "--sync", main});
            output({xdotool, "key", "--clearmodifiers", c.key});
            EXPECT_FALSE(window(c.title).empty()) << "no window " << c.title << " after " << c.key;
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (oldHome.empty()) ::unsetenv("HOME"); else ::setenv("HOME", oldHome.c_str(), 1);
    fs::remove_all(home);
}

}  // namespace
}  // namespace quarvel
