// specsim as a user runs it: a child process, found through the reader, stopped by signals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <sstream>
#include <thread>

#include "sps/reader.hpp"
#include "sps/writer.hpp"
#include "sps_test_util.hpp"
#include "tempfiles.hpp"

using namespace spstest;
namespace fs = std::filesystem;

namespace {

const std::string kSpecsim = testutil::bin("specsim");

// Starts specsim in the background and returns the handle, so the test can poll, signal and wait
// on it.
testutil::Child spawn(const std::vector<std::string>& args) { return testutil::Child(kSpecsim, args); }

// Runs specsim to completion and keeps only its exit status.
int run(const std::vector<std::string>& args) { return testutil::run(kSpecsim, args).status; }

// Checks cond every 10 ms until it holds or the limit passes, and returns false on timeout. For
// example, a 1500 ms limit gives about 150 polls.
bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Always reads from SCAN_D_ENV, and turns any sps::error into an empty string, so polls treat a
// spec that is not yet published as "not yet" instead of failing.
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
        // The reader lets go of removed segments at this call; until then those segments would
        // still show in the system list and count against the process.
        reader.getspeclist();
        return segments_of(pid);
    }
    sps::Reader reader;
};

class SpecsimStops : public Specsim, public ::testing::WithParamInterface<int> {};

TEST_P(SpecsimStops, PublishesAScanAndRemovesEverythingOnTheSignal) {
    const std::string name = unique_name("sim");
    // A fixed seed and short interval and pause make a scan of 50 points that publishes a new
    // point about every 20 ms.
    auto sim = spawn({name, "--interval", "20", "--pause", "20", "--points", "50", "--quiet", "--seed", "7"});
    const pid_t pid = sim.pid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(eventually([&] {
        auto n = env_or_empty(reader, name, "nopts");
        // At least two points must be written, so that the row read below holds a counted value.
        return !n.empty() && std::stoi(n) >= 2;
    })) << "no points published";

    EXPECT_EQ(reader.getarraylist(name), (std::vector<std::string>{"SCAN_D", "SCAN_D_ENV"}));
    auto info = reader.getarrayinfo(name, "SCAN_D");
    // Six columns match the six axis titles: {Two Theta} Epoch Seconds Monitor Detector Fluo.
    EXPECT_EQ(info.cols, 6u);
    EXPECT_EQ(info.type, sps::DOUBLE);
    // rfind with position 0 returns 0 only when the title starts with this prefix.
    EXPECT_EQ(env_or_empty(reader, name, "title").rfind("#S 1  ascan  tth ", 0), 0u);
    EXPECT_EQ(env_or_empty(reader, name, "axistitles"), "{Two Theta} Epoch Seconds Monitor Detector Fluo");
    EXPECT_EQ(env_or_empty(reader, name, "plotlist"), "4");
    EXPECT_EQ(env_or_empty(reader, name, "scantype"), "0");
    EXPECT_EQ(env_or_empty(reader, name, "datafile"), "/dev/null");
    EXPECT_EQ(env_or_empty(reader, name, "aborted"), "0");
    EXPECT_LT(std::stod(env_or_empty(reader, name, "xbeg")), std::stod(env_or_empty(reader, name, "xend")));
    // nopts is the index of the last point written: that row holds a counted monitor.
    const long last = std::stol(env_or_empty(reader, name, "nopts"));
    // Column 3 counting from 0 is Monitor, the fourth axis title.
    EXPECT_GT(reader.getdatacol(name, "SCAN_D", 3)[static_cast<std::size_t>(last)], 0);

    // Each of SIGINT, SIGTERM and SIGHUP must end the process with status 0, with no segment left
    // and its name gone from the reader's list.
    sim.signal(GetParam());
    EXPECT_EQ(sim.wait().status, 0);
    EXPECT_EQ(left_by(pid), 0);
    auto names = reader.getspeclist();
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
}

INSTANTIATE_TEST_SUITE_P(Signals, SpecsimStops, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

TEST_F(Specsim, CleanupRemovesWhatAKilledOneLeft) {
    const std::string name = unique_name("killed");
    // The --mca option adds an MCA array and its environment to SCAN_D and SCAN_D_ENV, making the
    // four arrays counted below.
    auto sim = spawn({name, "--interval", "20", "--quiet", "--mca", "2x8"});
    const pid_t pid = sim.pid();
    ASSERT_GT(pid, 0);
    // The test waits until the reader lists some spec and the scan has published nopts.
    ASSERT_TRUE(eventually([&] { return reader.getspeclist().size() && !env_or_empty(reader, name, "nopts").empty(); }));
    EXPECT_EQ(reader.getarraylist(name).size(), 4u);
    // SIGKILL cannot be caught, so all four segments stay in the system list after the process
    // dies.
    sim.signal(SIGKILL);
    sim.wait();
    EXPECT_EQ(segments_of(pid), 4);
    auto names = reader.getspeclist();
    EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());  // dead owner: not listed

    // --cleanup NAME removes the segments a dead owner left under that name and exits 0.
    EXPECT_EQ(run({"--cleanup", name}), 0);
    EXPECT_EQ(left_by(pid), 0);
}

TEST_F(Specsim, RunsNScansWritesTheDataFileAndAborts) {
    const fs::path dir = fs::temp_directory_path() / unique_name("specsim");
    fs::create_directories(dir);
    const fs::path file = dir / "data.spec";
    const std::string name = unique_name("file");
    // Three scans of 6 points each, with scan 2 aborted; the time kind names each scan "timescan".
    auto sim = spawn({name, "--scans", "3", "--points", "6", "--interval", "1", "--pause", "1", "--abort", "2",
                      "--datafile", file.string(), "--kind", "time", "--quiet"});
    ASSERT_GT(sim.pid(), 0);
    EXPECT_EQ(sim.wait().status, 0);
    EXPECT_EQ(left_by(sim.pid()), 0);
    const std::string text = testutil::read_file(file);
    // The file must begin with the #F line naming its own path, followed directly by #E.
    EXPECT_EQ(text.rfind("#F " + file.string() + "\n#E ", 0), 0u);
    EXPECT_NE(text.find("\n\n#S 1  timescan 1 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n#S 2  timescan"), std::string::npos);
    EXPECT_NE(text.find("\n\n#S 3  timescan"), std::string::npos);
    EXPECT_NE(text.find("#L Time  Epoch  Seconds  Monitor  Detector  Fluo\n"), std::string::npos);
    EXPECT_NE(text.find(".  Scan aborted after 3 points.\n"), std::string::npos);
    // Scans 1 and 3 complete: 6 + 3 + 6 data lines.
    std::istringstream lines(text);
    int data_lines = 0;
    // A data line is any line that is not empty and does not start with '#'.
    for (std::string line; std::getline(lines, line);) data_lines += !line.empty() && line[0] != '#';
    EXPECT_EQ(data_lines, 15);

    // A second run appends a new header and goes on with the numbering.
    EXPECT_EQ(run({name, "--scans", "1", "--points", "2", "--interval", "1", "--datafile", file.string(), "--quiet"}), 0);
    EXPECT_NE(testutil::read_file(file).find("\n\n#F "), std::string::npos);
    // The first run wrote scans 1 to 3, so the appended scan is numbered 4.
    EXPECT_NE(testutil::read_file(file).find("\n\n#S 4  ascan"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(Specsim, PublishesAnMcaArrayWithItsCalibration) {
    const std::string name = unique_name("mca");
    // --mca 3x32 asks for 3 rows of 32 channels, "long" maps to sps::LONG, and the calibration
    // string is published as given.
    auto sim = spawn({name, "--interval", "20", "--quiet", "--mca", "3x32", "--mca-type", "long", "--mca-name",
                      "MCA1", "--calibration", "0.5:0.02:1e-6"});
    ASSERT_GT(sim.pid(), 0);
    ASSERT_TRUE(eventually([&] { return !env_or_empty(reader, name, "nopts").empty(); }));
    auto info = reader.getarrayinfo(name, "MCA1");
    EXPECT_EQ(info.rows, 3u);
    EXPECT_EQ(info.cols, 32u);
    EXPECT_EQ(info.type, sps::LONG);
    EXPECT_TRUE(reader.getdata(name, "MCA1").values.is_integer());
    // The calibration lives in the environment array named after the MCA array plus _ENV.
    EXPECT_EQ(reader.getenv(name, "MCA1_ENV", "calibration"), "0.5:0.02:1e-6");
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait().status, 0);
    EXPECT_EQ(left_by(sim.pid()), 0);
}

TEST_F(Specsim, SecondInstanceOfARunningNameIsRefused) {
    const std::string name = unique_name("twice");
    auto first = spawn({name, "--interval", "20", "--quiet"});
    // A published datafile key shows that the first instance holds the name before the second one
    // starts.
    ASSERT_TRUE(eventually([&] { return !env_or_empty(reader, name, "datafile").empty(); }));
    auto second = spawn({name, "--quiet"});
    // The refused instance exits with status 1 and must not leave any segment behind.
    EXPECT_EQ(second.wait().status, 1);
    EXPECT_EQ(left_by(second.pid()), 0);
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait().status, 0);
}

// Started together, several specsim NAME must not all pass "is NAME running?" before any
// of them publishes: exactly one runs.
TEST_F(Specsim, OfSeveralStartedTogetherOnlyOneRuns) {
    const std::string name = unique_name("race");
    // Each one pauses between "is NAME running?" and publishing, so that all of them would
    // pass the check if it were not one step with the creation.
    std::list<testutil::Child> sims;
    for (int i = 0; i < 4; ++i)
        sims.emplace_back(kSpecsim, std::vector<std::string>{name, "--interval", "20", "--quiet"},
                          testutil::RunOptions{.env = {{"SPECSIM_TEST_PAUSE_MS", "300"}}});
    std::vector<testutil::Child*> running;
    for (auto& sim : sims) {
        // The refused ones end at once; whichever runs keeps going.
        if (eventually([&] { return !sim.running(); }, std::chrono::milliseconds(1500))) continue;
        running.push_back(&sim);
    }
    EXPECT_EQ(running.size(), 1u);
    for (auto* sim : running) {
        sim->signal(SIGTERM);
        EXPECT_EQ(sim->wait().status, 0);
    }
    // Every instance, refused or run, must leave zero segments.
    for (auto& sim : sims) EXPECT_EQ(left_by(sim.pid()), 0);
}

// Another user's live segments under NAME, with a forged owner or its own: specsim NAME
// runs all the same and its cleanup is not refused.
TEST_F(Specsim, AnotherUsersSegmentsDoNotBlockIt) {
    // Switching the child to uid and gid 65534 needs root.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    const std::string name = unique_name("squat");
    OtherUser other([&](const std::function<void()>& hold) {
        // A real array owned by the other user and live for as long as the child holds.
        sps::SharedArray own(name, "SCAN_D", 1, 1, sps::DOUBLE);
        auto h = valid_header(name, "SCAN_D_ENV", 4, 4);
        // Process 1 is always running, so with its real start time the forged header points to a
        // live owner.
        h.owner_pid = 1;  // claims init as its owner
        h.owner_start = sps::sysv::process_start(1);
        // Room for the header plus the 4 × 4 doubles the header claims: 16 elements of 8 bytes
        // each.
        Forged forged(h, sps::layout::HEADER_SIZE + 16 * 8);
        // The child holds only if the forged segment exists; otherwise it ends, and other.ok()
        // fails the assertion.
        if (forged.ok()) hold();
    });
    ASSERT_TRUE(other.ok());
    // Cleanup exits 0 even though the segments under the name belong to another user.
    EXPECT_EQ(run({"--cleanup", name}), 0);
    auto sim = spawn({name, "--interval", "20", "--quiet"});
    EXPECT_TRUE(eventually([&] { return !env_or_empty(reader, name, "datafile").empty(); }));
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.wait().status, 0) << sim.err();
    // Status 0 shows that the other user's child published and then ended normally.
    EXPECT_EQ(other.release(), 0);
}

TEST_F(Specsim, HelpAndBadCommandLines) {
    const auto helped = testutil::run(kSpecsim, {"--help"});
    EXPECT_EQ(helped.status, 0);
    const std::string help = helped.out;
    for (const char* opt : {"--scans", "--points", "--interval", "--pause", "--kind", "--count-time", "--monitor",
                            "--rows", "--plotlist", "--datafile", "--abort", "--mca", "--mca-name", "--mca-type",
                            "--calibration", "--seed", "--quiet", "--cleanup", "SIGUSR1", "SIGTERM"})
        EXPECT_NE(help.find(opt), std::string::npos) << opt;
    // Each bad command line must exit with status 2 and an error that starts with "specsim: ",
    // from an empty command line to unknown options, malformed values and a name with a blank.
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
        const auto r = testutil::run(kSpecsim, args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(r.err.rfind("specsim: ", 0), 0u) << r.err;
    }
    // A data file that cannot be written: a clear error, and nothing left in shared memory.
    auto sim = spawn({unique_name("nofile"), "--datafile", "/nonexistent/dir/f.spec"});
    EXPECT_EQ(sim.wait().status, 1);
    EXPECT_NE(sim.err().find("cannot open data file /nonexistent/dir/f.spec"), std::string::npos) << sim.err();
    EXPECT_EQ(left_by(sim.pid()), 0);
}

// Only a regular file is a data file: a FIFO nobody reads, an endless device or a directory
// stops the start with the reason, at once, and nothing is left in shared memory.
TEST_F(Specsim, DataFileThatIsNoRegularFileIsRefusedAtOnce) {
    testutil::TempDir d;
    const auto fifo = d.path() / "fifo.spec";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto full = d.path() / "full.spec";
    // /dev/full is a character device that fails every write, reached here through a symlink with
    // a .spec name.
    std::filesystem::create_symlink("/dev/full", full);
    const struct {
        std::string file, reason;
    } cases[] = {
        {fifo.string(), "not a regular file"},
        {full.string(), "not a regular file"},
        {d.path().string(), "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Opening a FIFO for writing blocks until some reader opens it. The 20 s limit and the
        // timedOut check catch a start that hangs instead of refusing at once.
        auto sim = testutil::Child(kSpecsim, {unique_name("badfile"), "--datafile", c.file}, {.limit = std::chrono::seconds(20)});
        const auto& r = sim.wait();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        // A directory fails with the system's own text for EISDIR, while the FIFO and the device
        // are rejected as not regular files.
        EXPECT_NE(r.err.find("cannot open data file " + c.file + ": " + c.reason), std::string::npos) << r.err;
        EXPECT_EQ(left_by(sim.pid()), 0);
    }
}

}  // namespace
