// quarvel-cli scans, stats and extract.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "child.hpp"
#include "tempfiles.hpp"
#include "specfile/specfile.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kCli = testutil::bin("quarvel-cli");
const fs::path kDemo = fs::path(QUARVEL_SOURCE_DIR) / "examples/data/demo.spec";
const fs::path kCorpus = fs::path(QUARVEL_CORPUS_DIR) / "spec";

// The worked example of the statistics: peak 10 at 3, FWHM 2 centred at 3, centre of mass 3;
// the monitor column doubles every Y when divided.
const char* kExample =
    "#F ex.spec\n\n#S 1 ascan x 0 6 6 1\n#L x  mon  y\n"
    "0 0.5 0\n1 0.5 1\n2 0.5 5\n3 0.5 10\n4 0.5 5\n5 0.5 1\n6 0.5 0\n"
    "\n#S 2 ascan x 0 1 1 1\n#L x  zero  y\n0 0 1\n1 1 2\n";

void expect_one_error_line(const testutil::RunResult& r, const std::string& needle) {
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(needle), std::string::npos) << r.err;
}

}  // namespace

TEST(CliScans, ListsEveryScanOfTheDemoFile) {
    auto r = testutil::run(kCli, {"scans", kDemo.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "1.1\t41\t8\tascan  th 13.9 14.5  40 1\n");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7);
    auto j = nlohmann::json::parse(testutil::run(kCli, {"scans", kDemo.string(), "--json"}).out);
    ASSERT_EQ(j["scans"].size(), 7u);
    EXPECT_EQ(j["scans"][4]["key"], "5.1");
    EXPECT_EQ(j["scans"][4]["lines"], 8);
}

// On every corpus file the listing, made from the index, says what parsing each scan says.
TEST(CliScans, CorpusListingMatchesTheFullParse) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        if (!entry.is_regular_file() || entry.path().extension() == ".bz2") continue;
        std::string expected;
        try {
            const specfile::File f(entry.path());
            for (const auto& s : f) {
                const auto data = s.data();
                expected += s.key() + '\t' + std::to_string(data.lines()) + '\t' + std::to_string(data.columns()) +
                            '\t' + s.command() + '\n';
            }
        } catch (const specfile::error&) {
            continue;  // not a SPEC data file
        }
        SCOPED_TRACE(entry.path().string());
        const auto r = testutil::run(testutil::bin("quarvel-cli"), {"scans", entry.path().string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, expected);
        ++files;
    }
    EXPECT_GT(files, 20u);
}

// A #S line whose number is not a plain scan number is named as a warning with its line, on
// standard error and in the JSON document; the other scans are listed as they are.
TEST(CliScans, LinesLeftOutAreNamedAsWarnings) {
    testutil::TempDir d;
    const auto f = d.write("odd.spec", "#F odd.spec\n\n#S 1 ascan x 0 1 1 1\n#L x  y\n0 1\n1 2\n"
                                       "\n#S 1.5 ascan x 0 1 1 1\n#L x  y\n0 1\n")
                       .string();
    auto r = testutil::run(kCli, {"scans", f});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "1.1\t");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.err.find("quarvel-cli scans: warning: " + f + ": line 8:"), std::string::npos) << r.err;
    auto j = nlohmann::json::parse(testutil::run(kCli, {"scans", f, "--json"}).out);
    ASSERT_EQ(j["warnings"].size(), 1u);
    EXPECT_NE(j["warnings"][0].get<std::string>().find("#S 1.5"), std::string::npos);
}

// One #S line longer than the reader's limit: `scans` lists the other scans and reports that
// one, as `stats` does, both ending with status 2.
TEST(CliScans, OneUnreadableScanIsReportedAndTheOthersListed) {
    testutil::TempDir d;
    const auto f = d.write("long.spec", "#F long.spec\n\n#S 1 first\n#L x  y\n0 1\n1 2\n\n#S 2 " +
                                            std::string((std::size_t{16} << 20) + 16, 'a') +
                                            "\n#L x  y\n0 1\n1 2\n\n#S 3 third\n#L x  y\n0 1\n1 5\n")
                       .string();
    const auto text = testutil::run(kCli, {"scans", f});
    EXPECT_EQ(text.status, 2) << text.err;
    EXPECT_NE(text.out.find("1.1\t2\t2\tfirst\n"), std::string::npos) << text.out.substr(0, 200);
    EXPECT_NE(text.out.find("\n2.1\t?\t?\t(not readable: "), std::string::npos) << text.out.substr(0, 200);
    EXPECT_NE(text.out.find("3.1\t2\t2\tthird\n"), std::string::npos) << text.out.substr(0, 200);
    EXPECT_NE(text.err.find("longer than the limit"), std::string::npos) << text.err.substr(0, 300);
    EXPECT_NE(text.err.find("1 of 3 scans could not be read"), std::string::npos) << text.err.substr(0, 300);
    const auto json = testutil::run(kCli, {"scans", f, "--json"});
    EXPECT_EQ(json.status, 2);
    const auto j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["scans"].size(), 3u);
    EXPECT_EQ(j["scans"][0]["command"], "first");
    EXPECT_TRUE(j["scans"][1].contains("error"));
    EXPECT_EQ(j["scans"][2]["command"], "third");
    const auto stats = testutil::run(kCli, {"stats", f, "--scans", "1:3"});
    EXPECT_EQ(stats.status, 2);
    EXPECT_NE(stats.err.find("1 of 3 scans failed"), std::string::npos) << stats.err.substr(0, 300);
}

TEST(CliScans, RepeatedNumbersInTheCorpus) {
    if (!fs::exists(kCorpus)) GTEST_SKIP() << "no corpus";
    auto r = testutil::run(kCli, {"scans", (kCorpus / "spec2nexus/twoc.dat").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "1.1\t21\t19\tascan  y -25.09 -13.09  20 2\n"
              "2.1\t33\t17\tloopscan 100 2 0\n"
              "2.2\t33\t17\tloopscan 100 2 0\n");
}

TEST(CliStats, WorkedExampleAndMonitor) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    auto r = testutil::run(kCli, {"stats", f, "--scan", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "scan=1.1\nx=x\ny=y\npoints=7\npeak=10\npeakpos=3\nfwhm=2\ncfwhm=3\ncom=3\n"
              "ymin=0\nymax=10\nymean=3.14285714286\nystd=3.44045559394\n");
    auto j = nlohmann::json::parse(testutil::run(kCli, {"stats", f, "--scan", "1.1", "--mon", "mon", "--json"}).out);
    EXPECT_EQ(j["peak"], 20.0);
    EXPECT_EQ(j["fwhm"], 2.0);
    EXPECT_EQ(j["mon"], "mon");
    // Defaults: the last scan, first and last columns.
    auto last = testutil::run(kCli, {"stats", f, "--x", "zero"});
    EXPECT_NE(last.out.find("scan=2.1\nx=zero\ny=y\npoints=2\n"), std::string::npos) << last.out;
}

TEST(CliStats, DemoFileHasClearPeaks) {
    auto j = nlohmann::json::parse(testutil::run(kCli, {"stats", kDemo.string(), "--json"}).out);
    EXPECT_EQ(j["scan"], "7.1");
    EXPECT_EQ(j["x"], "Theta");
    EXPECT_EQ(j["y"], "Detector");
    EXPECT_NEAR(j["cfwhm"].get<double>(), 14.222, 0.002);
    EXPECT_NEAR(j["fwhm"].get<double>(), 0.081, 0.005);
    // The energy scan runs from high to low energy: the width is still positive.
    auto e = nlohmann::json::parse(testutil::run(kCli, {"stats", kDemo.string(), "--scan", "6", "--json"}).out);
    EXPECT_GT(e["fwhm"].get<double>(), 0);
}

TEST(CliStats, BadInputIsOneLineAndStatus2) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    expect_one_error_line(testutil::run(kCli, {"stats", f, "--y", "Det"}), "its labels: x, zero, y");
    expect_one_error_line(testutil::run(kCli, {"stats", f, "--mon", "zero"}), "zero values");
    expect_one_error_line(testutil::run(kCli, {"stats", f, "--scan", "9"}), "no scan 9");
    expect_one_error_line(testutil::run(kCli, {"stats", (d.path() / "none.spec").string()}), "none.spec");
    expect_one_error_line(testutil::run(kCli, {"stats", f, "--bogus"}), "--bogus");
    expect_one_error_line(testutil::run(kCli, {"scans"}), "FILE");
    expect_one_error_line(testutil::run(kCli, {"scans", d.path().string()}), "directory");
}

TEST(CliExtract, WritesAndRefuses) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    const auto out = (d.path() / "out.spec").string();
    auto r = testutil::run(kCli, {"extract", f, "--scans", "2,1", "--output", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto text = testutil::read_file(out);
    EXPECT_EQ(text.substr(0, 11), "#F ex.spec\n");
    EXPECT_NE(text.find("#S 2 ascan x 0 1 1 1\n#L x  zero  y\n0.0 0.0 1.0 \n1.0 1.0 2.0 \n\n#S 1"), std::string::npos);
    expect_one_error_line(testutil::run(kCli, {"extract", f, "--scans", "1,", "--output", out}), "alphabetical");
    expect_one_error_line(testutil::run(kCli, {"extract", f, "--scans", "1,3", "--output", out}), "no scan 3");
    EXPECT_EQ(testutil::read_file(out), text);  // refusals leave the target alone
    auto j = nlohmann::json::parse(testutil::run(kCli, {"extract", f, "--scans", "1:2", "--output", out, "--json"}).out);
    EXPECT_EQ(j["scans"], nlohmann::json({1, 2}));
}

TEST(CliFile, HelpOfEachCommand) {
    for (const char* cmd : {"scans", "stats", "extract"}) {
        auto r = testutil::run(kCli, {cmd, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(std::string("Usage: quarvel-cli ") + cmd), std::string::npos);
    }
}

// A lopsided peak under a monitor that changes from point to point: each point is divided by its
// own monitor value (the divided curve is 0 2 10 6 4 0), and the centre of mass is not the FWHM
// centre.
TEST(CliStats, MonitorDividesEachPointAndComIsNotTheFwhmCentre) {
    testutil::TempDir d;
    const auto f = d.write("lop.spec",
                           "#F lop.spec\n\n#S 1 ascan x 0 5 5 1\n#L x  mon  y\n"
                           "0 1 0\n1 2 4\n2 4 40\n3 2 12\n4 1 4\n5 2 0\n")
                       .string();
    auto r = testutil::run(kCli, {"stats", f, "--mon", "mon", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto j = nlohmann::json::parse(r.out);
    EXPECT_DOUBLE_EQ(j["peak"].get<double>(), 10.0);
    EXPECT_DOUBLE_EQ(j["peakpos"].get<double>(), 2.0);
    EXPECT_DOUBLE_EQ(j["fwhm"].get<double>(), 2.125);
    EXPECT_DOUBLE_EQ(j["cfwhm"].get<double>(), 2.4375);
    EXPECT_DOUBLE_EQ(j["com"].get<double>(), 56.0 / 22.0);
    EXPECT_DOUBLE_EQ(j["ymax"].get<double>(), 10.0);
    // Undivided, the same file gives the raw curve's values.
    auto raw = nlohmann::json::parse(testutil::run(kCli, {"stats", f, "--json"}).out);
    EXPECT_DOUBLE_EQ(raw["peak"].get<double>(), 40.0);
    EXPECT_DOUBLE_EQ(raw["com"].get<double>(), 136.0 / 60.0);
}

// Hostile input and failing targets: each row one command, its exit status and a text its
// one-line error must hold; nothing blocks, nothing is read without bound.
TEST(CliFile, HostileInputAndTargets) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    const auto fifo = (d.path() / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto dir = d.path().string();
    const auto out = (d.path() / "out.spec").string();
    const std::string huge(100000, '7');  // as long as one argument may be
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string needle;
    };
    const std::vector<Case> cases = {
        {{"extract", f, "--scans", "1", "--output", fifo}, 2, fifo},
        {{"extract", f, "--scans", "1", "--output", "/dev/null"}, 2, "Cannot write /dev/null: not a regular file"},
        {{"extract", f, "--scans", "1", "--output", dir + "/no/such/x"}, 2,
         "Cannot write " + dir + "/no/such/x: No such file or directory"},
        {{"fit", "--xy", fifo}, 2, "data file " + fifo + ": is not a regular file"},
        {{"fit", "--xy", "/dev/zero"}, 2, "data file /dev/zero: is not a regular file"},
        {{"fit", "--xy", dir}, 2, "is a directory"},
        {{"fit", "--xy", f, "--config", "/dev/zero"}, 2, "configuration file /dev/zero: is not a regular file"},
        {{"fit", "--xy", f, "--config", dir}, 2, "configuration file " + dir + ": is a directory"},
        {{"fit", "--xy", f, "--theory-file", fifo}, 2, "theory file " + fifo + ": is not a regular file"},
        // The prefix once, and a target's fault not blamed on --scans.
        {{"scans"}, 2, "quarvel-cli scans: expected one FILE"},
        {{"extract", f, "--scans", "1:100000", "--output", out}, 2, "no scan 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 99988 more"},
        {{"extract", f, "--scans", huge + "x", "--output", out}, 2, "more bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " ... " + c.args.back().substr(0, 40));
        const auto r = testutil::run(kCli, c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 200);
        EXPECT_NE(r.err.find(c.needle), std::string::npos) << r.err.substr(0, 300);
        EXPECT_EQ(r.err.find("scans: scans:"), std::string::npos);
        if (c.args[0] == "extract" && c.args[3] == "1") {
            EXPECT_EQ(r.err.find("--scans"), std::string::npos) << r.err;
        }
        EXPECT_LT(r.err.size(), 2200u);
    }
    EXPECT_FALSE(fs::exists(out));
}

// Writing fails midway (a file-size limit): exit status 1 and the target as it was.
TEST(CliExtract, FailedWriteLeavesTheTarget) {
    testutil::TempDir d;
    const auto f = d.write("ex.spec", kExample).string();
    const std::string before(150, '#');
    const auto out = d.write("out.spec", before).string();
    // The limit holds for the error output too: room for the one line, not for the scans.
    const auto r = testutil::run("prlimit", {"--fsize=200", "--", kCli, "extract", f, "--scans", "1,2", "--output", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot write " + out + ": File too large; nothing written"), std::string::npos) << r.err;
    EXPECT_EQ(testutil::read_file(out), before);
}

// Text from a file reaches the terminal without control characters, and JSON output is
// valid UTF-8 whatever the file's bytes (a byte outside UTF-8 is read as Latin-1).
TEST(CliFile, FileTextIsMadeSafeForTerminalAndJson) {
    testutil::TempDir d;
    const auto f = d.write("esc.spec",
                           "#F esc.spec\n\n#S 1 ascan \x1b]0;owned\x07\x1b[2J x 0 1 1 1\n#L x  Temp\xb0" "C  y\n"
                           "0 1 2\n1 2 3\n")
                       .string();
    const auto text = testutil::run(kCli, {"scans", f});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_NE(text.out.find("ascan \\u001B]0;owned\\u0007\\u001B[2J x 0 1 1 1"), std::string::npos) << text.out;
    const auto error = testutil::run(kCli, {"stats", f, "--y", "\x1b[31mred"});
    EXPECT_EQ(error.err.find('\x1b'), std::string::npos);
    EXPECT_NE(error.err.find("label '\\u001B[31mred' is not in scan 1.1 (its labels: x, Temp\u00b0C, y)"),
              std::string::npos)
        << error.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scans", f, "--json"}, {"stats", f, "--y", "Temp\xb0" "C", "--json"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = testutil::run(kCli, args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        if (args[0] == "scans") {
            EXPECT_EQ(j["scans"][0]["command"], "ascan \x1b]0;owned\x07\x1b[2J x 0 1 1 1");
        } else {
            EXPECT_EQ(j["y"], "Temp\u00b0C");
        }
    }
}

// Every control character a terminal acts on is written as text, the C1 range (DEL and
// 0x80-0x9F: U+009B is a terminal's CSI) as well as C0, whether the file holds it as UTF-8 or
// as a Latin-1 byte.
TEST(CliFile, ControlCharactersOfEveryRangeAreEscaped) {
    testutil::TempDir d;
    const struct {
        std::string raw, shown;
    } cases[] = {
        {"\x1b", "\\u001B"}, {"\x07", "\\u0007"}, {"\x7f", "\\u007F"}, {"\xc2\x9b", "\\u009B"},
        {"\x9b", "\\u009B"}, {"\xc2\x85", "\\u0085"}, {"\xc2\x80", "\\u0080"}, {"\x9f", "\\u009F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const auto f = d.write("c1.spec", "#F c1.spec\n\n#S 1 ascan " + c.raw + "[2J x\n#L x  y\n0 1\n1 2\n").string();
        const auto r = testutil::run(kCli, {"scans", f});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("ascan " + c.shown + "[2J x"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(c.raw), std::string::npos) << r.out;
    }
}

TEST(CliFile, HelpListsTheExitStatuses) {
    const auto r = testutil::run(kCli, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Exit status:\n  0  success\n  1  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n  3  the fit failed"), std::string::npos) << r.out;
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
        auto r = testutil::run(kCli, args);
        EXPECT_EQ(r.out.substr(0, scan.size()), scan) << r.err;
    }
}
