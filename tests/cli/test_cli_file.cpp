// quarvel-cli scans, stats and extract.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "../support/tempfiles.hpp"
#include "run_cli.hpp"

namespace fs = std::filesystem;
using testutil::run_cli;

namespace {

const fs::path kDemo = fs::path(QUARVEL_SOURCE_DIR) / "examples/data/demo.spec";
const fs::path kCorpus = fs::path(QUARVEL_CORPUS_DIR) / "spec";

// The worked example of the statistics: peak 10 at 3, FWHM 2 centred at 3, centre of mass 3;
// the monitor column doubles every Y when divided.
const char* kExample =
    "#F ex.spec\n\n#S 1 ascan x 0 6 6 1\n#L x  mon  y\n"
    "0 0.5 0\n1 0.5 1\n2 0.5 5\n3 0.5 10\n4 0.5 5\n5 0.5 1\n6 0.5 0\n"
    "\n#S 2 ascan x 0 1 1 1\n#L x  zero  y\n0 0 1\n1 1 2\n";

void expect_one_error_line(const testutil::CliResult& r, const std::string& needle) {
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(needle), std::string::npos) << r.err;
}

}  // namespace

TEST(CliScans, ListsEveryScanOfTheDemoFile) {
    auto r = run_cli({"scans", kDemo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "1.1\t41\t8\tascan  th 13.9 14.5  40 1\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
    auto j = nlohmann::json::parse(run_cli({"scans", kDemo.string(), "--json"}).out);
    ASSERT_EQ(j["scans"].size(), 7u);
    EXPECT_EQ(j["scans"][4]["key"], "5.1");
    EXPECT_EQ(j["scans"][4]["lines"], 8);
}

TEST(CliScans, RepeatedNumbersInTheCorpus) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus";
    auto r = run_cli({"scans", (kCorpus / "spec2nexus/twoc.dat").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1.1\t21\t19\tascan  y -25.09 -13.09  20 2\n"
              "2.1\t33\t17\tloopscan 100 2 0\n"
              "2.2\t33\t17\tloopscan 100 2 0\n");
}

TEST(CliStats, WorkedExampleAndMonitor) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    auto r = run_cli({"stats", f, "--scan", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "scan=1.1\nx=x\ny=y\npoints=7\npeak=10\npeakpos=3\nfwhm=2\ncfwhm=3\ncom=3\n"
              "ymin=0\nymax=10\nymean=3.14285714286\nystd=3.44045559394\n");
    auto j = nlohmann::json::parse(run_cli({"stats", f, "--scan", "1.1", "--mon", "mon", "--json"}).out);
    EXPECT_EQ(j["peak"], 20.0);
    EXPECT_EQ(j["fwhm"], 2.0);
    EXPECT_EQ(j["mon"], "mon");
    // Defaults: the last scan, first and last columns.
    auto last = run_cli({"stats", f, "--x", "zero"});
    EXPECT_NE(last.out.find("scan=2.1\nx=zero\ny=y\npoints=2\n"), std::string::npos) << last.out;
}

TEST(CliStats, DemoFileHasClearPeaks) {
    auto j = nlohmann::json::parse(run_cli({"stats", kDemo.string(), "--json"}).out);
    EXPECT_EQ(j["scan"], "7.1");
    EXPECT_EQ(j["x"], "Theta");
    EXPECT_EQ(j["y"], "Detector");
    EXPECT_NEAR(j["cfwhm"].get<double>(), 14.222, 0.002);
    EXPECT_NEAR(j["fwhm"].get<double>(), 0.081, 0.005);
    // The energy scan runs from high to low energy: the width is still positive.
    auto e = nlohmann::json::parse(run_cli({"stats", kDemo.string(), "--scan", "6", "--json"}).out);
    EXPECT_GT(e["fwhm"].get<double>(), 0);
}

TEST(CliStats, BadInputIsOneLineAndStatus2) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    expect_one_error_line(run_cli({"stats", f, "--y", "Det"}), "its labels: x, zero, y");
    expect_one_error_line(run_cli({"stats", f, "--mon", "zero"}), "zero values");
    expect_one_error_line(run_cli({"stats", f, "--scan", "9"}), "no scan 9");
    expect_one_error_line(run_cli({"stats", (d.path() / "none.spec").string()}), "none.spec");
    expect_one_error_line(run_cli({"stats", f, "--bogus"}), "--bogus");
    expect_one_error_line(run_cli({"scans"}), "FILE");
    expect_one_error_line(run_cli({"scans", d.path().string()}), "directory");
}

TEST(CliExtract, WritesAndRefuses) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    const auto out = (d.path() / "out.spec").string();
    auto r = run_cli({"extract", f, "--scans", "2,1", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto text = testutil::read_file(out);
    EXPECT_EQ(text.substr(0, 11), "#F ex.spec\n");
    EXPECT_NE(text.find("#S 2 ascan x 0 1 1 1\n#L x  zero  y\n0.0 0.0 1.0 \n1.0 1.0 2.0 \n\n#S 1"), std::string::npos);
    expect_one_error_line(run_cli({"extract", f, "--scans", "1,", "--output", out}), "alphabetical");
    expect_one_error_line(run_cli({"extract", f, "--scans", "1,3", "--output", out}), "no scan 3");
    EXPECT_EQ(testutil::read_file(out), text);  // refusals leave the target alone
    auto j = nlohmann::json::parse(run_cli({"extract", f, "--scans", "1:2", "--output", out, "--json"}).out);
    EXPECT_EQ(j["scans"], nlohmann::json({1, 2}));
}

TEST(CliFile, HelpOfEachCommand) {
    for (const char* cmd : {"scans", "stats", "extract"}) {
        auto r = run_cli({cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("Usage: quarvel-cli ") + cmd), std::string::npos);
    }
}

// A number alone is order 1, as typed in the application's Current entry; the second scan
// numbered 1 needs its order.
TEST(CliStats, NumberAloneIsOrderOne) {
    testutil::TempDir d;
    const auto f = d.write("twice.spec",
                           "#F twice.spec\n\n#S 1 ascan x 0 1 1 1\n#L x  y\n0 1\n1 2\n"
                           "\n#S 1 ascan x 0 1 1 1\n#L x  y\n0 5\n1 7\n")
                       .string();
    for (const auto& [args, scan] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"stats", f, "--scan", "1"}, "scan=1.1"},
             {{"stats", f, "--scan", " 1 "}, "scan=1.1"},
             {{"stats", f, "--scan", "1.2"}, "scan=1.2"},
         }) {
        SCOPED_TRACE(args[2] + " " + args[3]);
        auto r = run_cli(args);
        EXPECT_EQ(r.out.substr(0, scan.size()), scan) << r.err;
    }
}
