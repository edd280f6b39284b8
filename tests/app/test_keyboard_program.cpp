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

// The id of the first window whose name matches, waiting up to `tenths` tenths of a second (a
// loaded machine running the whole suite takes several seconds to show a window); "" when none.
std::string window(const std::string& name, int tenths = 200) {
    for (int i = 0; i < tenths; ++i) {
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
            // A key pressed before the program has bound it is lost on a loaded machine: press
            // again until the window shows (a second press only raises it or meets the dialog).
            std::string shown;
            for (int attempt = 0; attempt < 5 && shown.empty(); ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                xdo({"windowfocus", "--sync", main});
                xdo({"key", "--clearmodifiers", c.key});
                shown = window(c.title, 40);
            }
            EXPECT_FALSE(shown.empty()) << "no window " << c.title << " after " << c.key;
        }
        app.signal(SIGTERM);
        app.wait();
    }
    fs::remove_all(home);
}

}  // namespace
}  // namespace quarvel
