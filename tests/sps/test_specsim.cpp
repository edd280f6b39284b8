// specsim as a user runs it: a child process, found through the reader, stopped by signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <thread>

#include "sps/reader.hpp"
#include "sps/writer.hpp"
#include "sps_test_util.hpp"

using namespace spstest;
namespace fs = std::filesystem;

namespace {

const std::string kSpecsim = std::string(QUARVEL_BIN_DIR) + "/specsim";

pid_t spawn(const std::vector<std::string>& args, const std::string& out = "/dev/null") {
    return spawn_program(kSpecsim, args, out);
}

bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string env_or_empty(sps::Reader& r, const std::string& spec, const std::string& key) {
    try {
        return r.getenv(spec, "SCAN_D_ENV", key);
    } catch (const sps::error&) {
        return "";
    }
}

class Specsim : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kSpecsim)) GTEST_SKIP() << "specsim not built";
    }
    // Segments a process created, once this test's reader has let go of removed ones.
    int left_by(pid_t pid) {
        reader.getspeclist();
        return segments_of(pid);
    }
    sps::Reader reader;
};

class SpecsimStops : public Specsim, public ::testing::WithParamInterface<int> {};

TEST_P(SpecsimStops, PublishesAScanAndRemovesEverythingOnTheSignal) {
    const std::string name = unique_name("sim");
    pid_t pid = spawn({name, "--interval", "20", "--pause", "20", "--points", "50", "--quiet", "--seed", "7"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] {
        auto n = env_or_empty(reader, name, "nopts");
        return !n.empty() && std::stoi(n) >= 2;
    })) << "no points published";

    EXPECT_EQ(reader.getarraylist(name), (std::vector<std::string>{"SCAN_D", "SCAN_D_ENV"}));
    auto info = reader.getarrayinfo(name, "SCAN_D");
    EXPECT_EQ(info.cols, 6u);
    EXPECT_EQ(info.type, sps::DOUBLE);
    EXPECT_EQ(env_or_empty(reader, name, "title").rfind("#S 1  ascan  tth ", 0), 0u);
    EXPECT_EQ(env_or_empty(reader, name, "axistitles"), "{Two Theta} Epoch Seconds Monitor Detector Fluo");
    EXPECT_EQ(env_or_empty(reader, name, "plotlist"), "4");
    EXPECT_EQ(env_or_empty(reader, name, "scantype"), "0");
    EXPECT_EQ(env_or_empty(reader, name, "datafile"), "/dev/null");
    EXPECT_EQ(env_or_empty(reader, name, "aborted"), "0");
    EXPECT_LT(std::stod(env_or_empty(reader, name, "xbeg")), std::stod(env_or_empty(reader, name, "xend")));
    // nopts is the index of the last point written: that row holds a counted monitor.
    const long last = std::stol(env_or_empty(reader, name, "nopts"));
    EXPECT_GT(reader.getdatacol(name, "SCAN_D", 3)[static_cast<std::size_t>(last)], 0);

    ::kill(pid, GetParam());
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(left_by(pid), 0);
    auto names = reader.getspeclist();
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
}

INSTANTIATE_TEST_SUITE_P(Signals, SpecsimStops, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(Specsim, CleanupRemovesWhatAKilledOneLeft) {
    const std::string name = unique_name("killed");
    pid_t pid = spawn({name, "--interval", "20", "--quiet", "--mca", "2x8"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return reader.getspeclist().size() && !env_or_empty(reader, name, "nopts").empty(); }));
    EXPECT_EQ(reader.getarraylist(name).size(), 4u);
    ::kill(pid, SIGKILL);
    wait_exit(pid);
    EXPECT_EQ(segments_of(pid), 4);
    auto names = reader.getspeclist();
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());  // dead owner: not listed

    pid_t cleaner = spawn({"--cleanup", name});
    EXPECT_EQ(wait_exit(cleaner), 0);
    EXPECT_EQ(left_by(pid), 0);
}

TEST_F(Specsim, RunsNScansWritesTheDataFileAndAborts) {
    const fs::path dir = fs::temp_directory_path() / unique_name("specsim");
    fs::create_directories(dir);
    const fs::path file = dir / "data.spec";
    const std::string name = unique_name("file");
    pid_t pid = spawn({name, "--scans", "3", "--points", "6", "--interval", "1", "--pause", "1", "--abort", "2",
                       "--datafile", file.string(), "--kind", "time", "--quiet"});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(left_by(pid), 0);
    const std::string text = slurp(file);
    EXPECT_EQ(text.rfind("#F " + file.string() + "\n#E ", 0), 0u);
    EXPECT_NE(text.find("\n\n#S 1  timescan 1 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n#S 2  timescan"), std::string::npos);
    EXPECT_NE(text.find("\n\n#S 3  timescan"), std::string::npos);
    EXPECT_NE(text.find("#L Time  Epoch  Seconds  Monitor  Detector  Fluo\n"), std::string::npos);
    EXPECT_NE(text.find(".  Scan aborted after 3 points.\n"), std::string::npos);
    // Scans 1 and 3 complete: 6 + 3 + 6 data lines.
    std::istringstream lines(text);
    int data_lines = 0;
    for (std::string line; std::getline(lines, line);) data_lines += !line.empty() && line[0] != '#';
    EXPECT_EQ(data_lines, 15);

    // A second run appends a new header and goes on with the numbering.
    pid = spawn({name, "--scans", "1", "--points", "2", "--interval", "1", "--datafile", file.string(), "--quiet"});
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_NE(slurp(file).find("\n\n#F "), std::string::npos);
    EXPECT_NE(slurp(file).find("\n\n#S 4  ascan"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(Specsim, PublishesAnMcaArrayWithItsCalibration) {
    const std::string name = unique_name("mca");
    pid_t pid = spawn({name, "--interval", "20", "--quiet", "--mca", "3x32", "--mca-type", "long", "--mca-name",
                       "MCA1", "--calibration", "0.5:0.02:1e-6"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] { return !env_or_empty(reader, name, "nopts").empty(); }));
    auto info = reader.getarrayinfo(name, "MCA1");
    EXPECT_EQ(info.rows, 3u);
    EXPECT_EQ(info.cols, 32u);
    EXPECT_EQ(info.type, sps::LONG);
    EXPECT_TRUE(reader.getdata(name, "MCA1").values.is_integer());
    EXPECT_EQ(reader.getenv(name, "MCA1_ENV", "calibration"), "0.5:0.02:1e-6");
    ::kill(pid, SIGTERM);
    EXPECT_EQ(wait_exit(pid), 0);
    EXPECT_EQ(left_by(pid), 0);
}

TEST_F(Specsim, SecondInstanceOfARunningNameIsRefused) {
    const std::string name = unique_name("twice");
    pid_t first = spawn({name, "--interval", "20", "--quiet"});
    ASSERT_TRUE(eventually([&] { return !env_or_empty(reader, name, "datafile").empty(); }));
    pid_t second = spawn({name, "--quiet"});
    EXPECT_EQ(wait_exit(second), 1);
    EXPECT_EQ(left_by(second), 0);
    ::kill(first, SIGTERM);
    EXPECT_EQ(wait_exit(first), 0);
}

// Started together, several specsim NAME must not all pass "is NAME running?" before any
// of them publishes: exactly one runs.
TEST_F(Specsim, OfSeveralStartedTogetherOnlyOneRuns) {
    const std::string name = unique_name("race");
    // Each one pauses between "is NAME running?" and publishing, so that all of them would
    // pass the check if it were not one step with the creation.
    ::setenv("SPECSIM_TEST_PAUSE_MS", "300", 1);
    std::vector<pid_t> pids;
    for (int i = 0; i < 4; ++i) pids.push_back(spawn({name, "--interval", "20", "--quiet"}));
    ::unsetenv("SPECSIM_TEST_PAUSE_MS");
    std::vector<pid_t> running;
    for (pid_t pid : pids) {
        // The refused ones end at once; whichever runs keeps going.
        if (eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::milliseconds(1500)))
            continue;
        running.push_back(pid);
    }
    EXPECT_EQ(running.size(), 1u);
    for (pid_t pid : running) {
        ::kill(pid, SIGTERM);
        EXPECT_EQ(wait_exit(pid), 0);
    }
    for (pid_t pid : pids) EXPECT_EQ(left_by(pid), 0);
}

// Another user's live segments under NAME, with a forged owner or its own: specsim NAME
// runs all the same and its cleanup is not refused.
TEST_F(Specsim, AnotherUsersSegmentsDoNotBlockIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string name = unique_name("squat");
    OtherUser other([&](const std::function<void()>& hold) {
        sps::SharedArray own(name, "SCAN_D", 1, 1, sps::DOUBLE);
        auto h = valid_header(name, "SCAN_D_ENV", 4, 4);
        h.owner_pid = 1;  // claims init as its owner
        h.owner_start = sps::sysv::process_start(1);
        Forged forged(h, sps::layout::HEADER_SIZE + 16 * 8);
        if (forged.ok()) hold();
    });
    ASSERT_TRUE(other.ok());
    const pid_t cleaner = spawn({"--cleanup", name});
    EXPECT_EQ(wait_exit(cleaner), 0);
    const fs::path said = fs::temp_directory_path() / (name + ".txt");
    const pid_t sim = spawn({name, "--interval", "20", "--quiet"}, said.string());
    EXPECT_TRUE(eventually([&] { return !env_or_empty(reader, name, "datafile").empty(); }));
    ::kill(sim, SIGTERM);
    EXPECT_EQ(wait_exit(sim), 0) << slurp(said.string());
    fs::remove(said);
    EXPECT_EQ(other.release(), 0);
}

TEST_F(Specsim, HelpAndBadCommandLines) {
    const fs::path out = fs::temp_directory_path() / (unique_name("help") + ".txt");
    EXPECT_EQ(wait_exit(spawn({"--help"}, out.string())), 0);
    const std::string help = slurp(out);
    for (const char* opt : {"--scans", "--points", "--interval", "--pause", "--kind", "--count-time", "--monitor",
                            "--rows", "--plotlist", "--datafile", "--abort", "--mca", "--mca-name", "--mca-type",
                            "--calibration", "--seed", "--quiet", "--cleanup", "SIGUSR1", "SIGTERM"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"x", "--points", "1"},
        {"x", "--points", "ten"},
        {"x", "--rows", "10", "--points", "20"},
        {"x", "--kind", "wave"},
        {"x", "--mca", "12"},
        {"x", "--mca-type", "int"},
        {"x", "--calibration", "1:2"},
        {"x", "--plotlist", "9"},
        {"x", "--frobnicate"},
        {"x", "y"},
        {"has blank"},
        {"x", "--mca-name", std::string(60, 'M')},  // its _ENV would not fit
    };
    for (const auto& args : bad) {
        EXPECT_EQ(wait_exit(spawn(args, out.string())), 2) << ::testing::PrintToString(args);
        EXPECT_EQ(slurp(out).rfind("specsim: ", 0), 0u);
    }
    // A data file that cannot be written: a clear error, and nothing left in shared memory.
    pid_t pid = spawn({unique_name("nofile"), "--datafile", "/nonexistent/dir/f.spec"}, out.string());
    EXPECT_EQ(wait_exit(pid), 1);
    EXPECT_NE(slurp(out).find("cannot open data file /nonexistent/dir/f.spec"), std::string::npos);
    EXPECT_EQ(left_by(pid), 0);
    fs::remove(out);
}

}  // namespace
