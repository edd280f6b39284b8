// The running program driven from outside with xdotool, as a user's keyboard does.
#include <fcntl.h>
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

extern char** environ;

namespace quarvel {
namespace {

namespace fs = std::filesystem;

// Starts a program found on PATH (or by path); its standard output goes to `out`.
pid_t start(std::vector<std::string> words, const std::string& out = "/dev/null") {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Runs to the end; its standard output.
std::string output(std::vector<std::string> words) {
    const fs::path out = fs::temp_directory_path() / ("quarvel-xdo-" + std::to_string(getpid()));
    pid_t pid = start(std::move(words), out.string());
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
        std::string id = output({"xdotool", "search", "--name", name});
        if (!id.empty()) return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

TEST(KeyboardProgram, ControlOOpensTheFileDialog) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (output({"xdotool", "version"}).empty()) GTEST_SKIP() << "xdotool not installed";
    const std::string demo = std::string(QUARVEL_SOURCE_DIR) + "/examples/data/demo.spec";
    pid_t pid = start({std::string(QUARVEL_BIN_DIR) + "/quarvel", demo});
    ASSERT_GT(pid, 0);
    const std::string main = window("^QuarVel$");
    ASSERT_FALSE(main.empty()) << "the main window did not show";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    output({"xdotool", "windowfocus", "--sync", main});
    output({"xdotool", "key", "--clearmodifiers", "ctrl+o"});
    EXPECT_FALSE(window("^Open$").empty()) << "no open-file dialog after Ctrl+O";
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace quarvel
