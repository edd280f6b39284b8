// quarvel-cli shm against arrays this test publishes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "sps/reader.hpp"
#include "sps/writer.hpp"
#include "sps_test_util.hpp"

using namespace spstest;
namespace fs = std::filesystem;

namespace {

const std::string kCli = testutil::bin("quarvel-cli");

class CliShm : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test in the suite is skipped rather than failed when the binary does not exist, so
        // a build without the CLI still passes.
        if (!fs::exists(kCli)) GTEST_SKIP() << "quarvel-cli not built";
    }

    // Runs quarvel-cli; returns its exit status, its output and error output in `text`.
    int cli(const std::vector<std::string>& args) {
        const auto r = testutil::run(kCli, args);
        // Standard output comes first, then error output, so a check can look for a message
        // without knowing which stream carried it; the error cases below count newlines on this
        // combined text.
        text = r.out + r.err;
        return r.status;
    }

    // Holds the output of the latest cli call only; each call overwrites it.
    std::string text;
};

TEST_F(CliShm, ListsAndShowsArraysAndEnvironments) {
    const std::string spec = unique_name("cli");
    // Two data arrays and one environment are published under one unique spec name, so the listing
    // checks below find this test's arrays among whatever else the system holds.
    sps::SharedArray scan(spec, "SCAN_D", 3, 2, sps::DOUBLE);
    sps::SharedArray mca(spec, "MCA", 1, 3, sps::USHORT);
    sps::SharedEnv env(spec, "SCAN_D_ENV");
    scan.set_all(std::vector<double>{0.5, 10, 1.25, 20, 2, 30});
    mca.set_all(std::vector<double>{7, 8, 65535});
    env.setenv("title", "#S 2  ascan  tth 1 2  2 1");
    env.setenv("axistitles", "{Two Theta} Detector");

    ASSERT_EQ(cli({"shm", "list"}), 0) << text;
    EXPECT_NE(text.find(spec), std::string::npos);
    EXPECT_NE(text.find("USHORT"), std::string::npos);
    // The plain listing must name the spec, spell out the element type, and mark the environment
    // array.
    EXPECT_NE(text.find("(environment)"), std::string::npos);

    ASSERT_EQ(cli({"shm", "list", "--json"}), 0) << text;
    auto doc = nlohmann::json::parse(text);
    auto it = std::find_if(doc["specs"].begin(), doc["specs"].end(), [&](const auto& s) { return s["name"] == spec; });
    ASSERT_NE(it, doc["specs"].end());
    // The environment counts as an array, so the three are SCAN_D, MCA and SCAN_D_ENV.
    EXPECT_EQ((*it)["arrays"].size(), 3u);
    // MCA is expected first even though SCAN_D was created first; an environment array reports
    // "environment": false only for data arrays like this one.
    EXPECT_EQ((*it)["arrays"][0], nlohmann::json({{"name", "MCA"}, {"rows", 1}, {"cols", 3}, {"type", "USHORT"},
                                                   {"environment", false}}));

    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D"}), 0) << text;
    // One line per row with the columns separated by spaces, and numbers in short form: 1.25 stays
    // 1.25 and 2.0 prints as 2.
    EXPECT_EQ(text, "0.5 10\n1.25 20\n2 30\n");
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D", "--rows", "1"}), 0) << text;
    EXPECT_EQ(text, "0.5 10\n");
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D", "--rows", "2", "--json"}), 0) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["data"], nlohmann::json::parse("[[0.5, 10], [1.25, 20]]"));
    // --rows limits only the data sent; "rows" still reports the array's full 3 rows while "data"
    // holds 2.
    EXPECT_EQ(nlohmann::json::parse(text)["rows"], 3);
    ASSERT_EQ(cli({"shm", "show", spec, "MCA", "--json"}), 0) << text;
    // 65535, the largest USHORT value, must come back as an exact integer.
    EXPECT_EQ(nlohmann::json::parse(text)["data"], nlohmann::json::parse("[[7, 8, 65535]]"));

    // --env with SCAN_D reads SCAN_D_ENV and prints the keys as "key = value" lines, in the order
    // they were set.
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D", "--env"}), 0) << text;
    EXPECT_EQ(text, "title = #S 2  ascan  tth 1 2  2 1\naxistitles = {Two Theta} Detector\n");
    // Naming the environment array itself with --env works as well.
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D_ENV", "--env", "--json"}), 0) << text;
    EXPECT_EQ(nlohmann::json::parse(text)["env"]["axistitles"], "{Two Theta} Detector");

    // Bytes of another program's segment: a Latin-1 label and a terminal escape.
    env.setenv("axistitles", "Temp\xb0" "C \x1b[2J");
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D_ENV", "--env", "--json"}), 0) << text;
    // The Latin-1 byte 0xb0 reaches JSON as U+00B0, and the escape byte 0x1b survives as a JSON
    // string character.
    EXPECT_EQ(nlohmann::json::parse(text)["env"]["axistitles"], "Temp\u00b0C \x1b[2J");
    ASSERT_EQ(cli({"shm", "show", spec, "SCAN_D", "--env"}), 0) << text;
    EXPECT_NE(text.find("axistitles = Temp\u00b0C \\u001B[2J\n"), std::string::npos) << text;
}

TEST_F(CliShm, ErrorsNameTheInputAndTheReason) {
    const std::string spec = unique_name("clierr");
    sps::SharedArray scan(spec, "SCAN_D", 1, 1, sps::DOUBLE);
    sps::SharedArray busy(spec, "BUSY", 2, 2, sps::DOUBLE);
    sps::SharedEnv busy_env(spec, "BUSY_ENV");
    sps::SharedArray data_env(spec, "DATA_ENV", 2, 2, sps::DOUBLE);
    busy_env.setenv("title", "t");
    // Writers that never finish: a reader can make no consistent copy of these.
    busy.begin_write();
    busy_env.begin_write();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // Status 2 covers bad command lines and names that do not resolve; status 1 covers an array
    // that exists but cannot be read consistently, as in the three BUSY cases.
    const std::vector<Case> cases = {
        {{"shm"}, 2, "shm needs 'list' or 'show'"},
        {{"shm", "show", unique_name("nobody"), "SCAN_D"}, 2, "is not running"},
        {{"shm", "show", spec, "NOPE"}, 2, "has no array 'NOPE'"},
        {{"shm", "show", spec, "SCAN_D", "--env"}, 2, "has no environment array 'SCAN_D_ENV'"},
        {{"shm", "show", spec, "SCAN_D", "--rows", "many"}, 2, "--rows"},
        {{"shm", "show", spec}, 2, "needs SPEC and ARRAY"},
        {{"shm", "list", "--env"}, 2, "belong to shm show"},
        {{"shm", "dump"}, 2, "unknown shm action"},
        {{"shm", "show", spec, "DATA", "--env"}, 2, "DATA_ENV of SPEC version " + spec + " holds data, not an environment"},
        {{"shm", "show", spec, "BUSY"}, 1, "array BUSY of SPEC version " + spec + " is busy"},
        {{"shm", "show", spec, "BUSY", "--rows", "1", "--json"}, 1, "array BUSY of SPEC version " + spec + " is busy"},
        {{"shm", "show", spec, "BUSY", "--env"}, 1, "array BUSY_ENV of SPEC version " + spec + " is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(cli(c.args), c.status);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        // Every error is exactly one line of combined output, so no usage text or extra detail
        // follows the message.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    // The open writes are closed before --help runs and before the arrays go out of scope.
    busy.end_write();
    busy_env.end_write();
    EXPECT_EQ(cli({"shm", "--help"}), 0);
    EXPECT_NE(text.find("quarvel-cli shm show SPEC ARRAY"), std::string::npos);
}

}  // namespace
