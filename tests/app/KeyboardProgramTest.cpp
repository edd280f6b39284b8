// The running program driven from outside with xdotool, as a user's keyboard does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"

namespace quarvel {
namespace {

namespace fs = std::filesystem;

const std::string xdotool = "/usr/bin/xdotool";

// Runs xdotool to the end; its standard output.
std::string xdo(const std::vector<std::string>& args) { return testutil::run(xdotool, args).out; }

// The id of the first window whose name matches, waiting up to twenty seconds (a loaded machine
// running the whole suite takes several to build the fit window); "" when none.
std::string window(const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        std::string id = xdo({"search", "--name", name});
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
    const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";
    const struct {
        const char* key;
        const char* title;
    } cases[] = {{"ctrl+o", "^Open$"}, {"ctrl+f", "^Dravik$"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        testutil::Child app(testutil::bin("quarvel"), {demo}, {.env = {{"HOME", home.string()}}});
        ASSERT_GT(app.pid(), 0);
        const std::string main = window("^QuarVel$");
        EXPECT_FALSE(main.empty()) << "the main window did not show";
        if (!main.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            xdo({"windowfocus", "--sync", main});
            xdo({"key", "--clearmodifiers", c.key});
            EXPECT_FALSE(window(c.title).empty()) << "no window " << c.title << " after " << c.key;
        }
        app.signal(SIGTERM);
        app.wait();
    }
    fs::remove_all(home);
}

}  // namespace
}  // namespace quarvel
