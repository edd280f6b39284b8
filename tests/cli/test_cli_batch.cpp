// quarvel-cli stats and fit over many scans (--scans): the table, its rows against single
// runs, threads, --chain, failing rows, the three formats and the progress line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/tempfiles.hpp"
#include "child.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kCorpus = fs::path(QUARVEL_CORPUS_DIR) / "spec";

// quarvel-cli with HOME in an empty folder, so that no user's fit defaults take part.
class CliBatch : public ::testing::Test {
protected:
    testutil::TempDir dir;
    testutil::RunResult cli(const std::vector<std::string>& args) {
        return testutil::run(testutil::bin("quarvel-cli"), args, {.env = {{"HOME", dir.path().string()}}});
    }
};

// A Gaussian of height 100 and FWHM 1.2 at `centre` on a background of 5, with a fixed
// ripple so that no fit is exact; 41 points from centre - 4 to centre + 4.
std::string peak_scan(int number, double centre, const std::string& labels = "x  mon  det") {
    std::ostringstream s;
    s << "\n#S " << number << " ascan x " << centre - 4 << ' ' << centre + 4 << " 40 1\n#L " << labels << '\n';
    for (int i = 0; i <= 40; ++i) {
        const double x = centre - 4 + 0.2 * i;
        const double d = (x - centre) / 1.2;
        const double y = 5 + 100 * std::exp(-4 * std::log(2.0) * d * d) + 0.7 * std::sin(7.3 * i + number);
        s << x << ' ' << 1000 + i << ' ' << y << '\n';
    }
    return s.str();
}

// Scans 1 to n, the peak moving by 0.25 from scan to scan.
std::string moving_peak(int n) {
    std::string text = "#F moving.spec\n";
    for (int k = 1; k <= n; ++k) text += peak_scan(k, 10 + 0.25 * k);
    return text;
}

// Scan 2 lacks the counter det, scan 3 is flat (its fit fails), scans 1 and 4 hold peaks.
std::string with_failures() {
    std::string flat = "\n#S 3 ascan x 0 4 4 1\n#L x  mon  det\n";
    for (int i = 0; i <= 4; ++i) flat += std::to_string(i) + " 1000 0\n";
    return "#F fail.spec\n" + peak_scan(1, 10) + peak_scan(2, 11, "x  mon  other") + flat + peak_scan(4, 12);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::vector<std::string> split(const std::string& line, char sep) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string c; std::getline(in, c, sep);) cells.push_back(c);
    if (!line.empty() && line.back() == sep) cells.emplace_back();
    return cells;
}

// The text table as column name -> cell, one map per row.
std::vector<std::map<std::string, std::string>> table_of(const std::string& out) {
    const auto lines = lines_of(out);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const auto header = split(lines[0], '\t');
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto cells = split(lines[i], '\t');
        EXPECT_EQ(cells.size(), header.size()) << lines[i];
        std::map<std::string, std::string> row;
        for (std::size_t c = 0; c < std::min(cells.size(), header.size()); ++c) row[header[c]] = cells[c];
        rows.push_back(row);
    }
    return rows;
}

}  // namespace

// Each row holds exactly what one `quarvel-cli fit --scan KEY` gives for that scan: the same
// doubles in JSON, the same printed numbers in the text table.
TEST_F(CliBatch, FitRowsMatchOneFitPerScanOnCorpusData) {
    const auto file = kCorpus / "spec2nexus/33id_spec.dat";
    if (!fs::exists(file)) GTEST_SKIP() << "no corpus";
    const std::vector<std::string> curve = {"--y", "signal", "--mon", "I0"};
    auto args = std::vector<std::string>{"fit", file.string(), "--scans", "8:12"};
    args.insert(args.end(), curve.begin(), curve.end());
    const auto text = cli(args);
    ASSERT_EQ(text.status, 0) << text.err;
    args.push_back("--json");
    const auto doc = cli(args);
    ASSERT_EQ(doc.status, 0) << doc.err;
    const auto table = table_of(text.out);
    const auto rows = json::parse(doc.out)["rows"];
    ASSERT_EQ(table.size(), 5u);
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string key = std::to_string(8 + i) + ".1";
        SCOPED_TRACE(key);
        auto one_args = std::vector<std::string>{"fit", file.string(), "--scan", key};
        one_args.insert(one_args.end(), curve.begin(), curve.end());
        const auto one_text = cli(one_args);
        one_args.push_back("--json");
        const auto one = json::parse(cli(one_args).out);
        EXPECT_EQ(rows[i]["scan"], key);
        EXPECT_EQ(rows[i]["status"], "ok");
        for (const char* field : {"theory", "background", "chisq", "points", "convergence", "parameters"})
            EXPECT_EQ(rows[i][field], one[field]) << field;
        EXPECT_EQ(table[i].at("scan"), key);
        EXPECT_EQ(table[i].at("y"), "signal");
        // The text table prints what the single fit prints for the same name.
        for (const auto& line : lines_of(one_text.out)) {
            const auto cells = split(line, '\t');
            if (cells.size() == 5 && cells[0][0] != '#') {
                EXPECT_EQ(table[i].at(cells[0]), cells[1]);
                EXPECT_EQ(table[i].at(cells[0] + "_sigma"), cells[2]);
                EXPECT_EQ(table[i].at(cells[0] + "_sigma_scaled"), cells[3]);
            } else if (line.rfind("chisq=", 0) == 0) {
                EXPECT_EQ(table[i].at("chisq"), line.substr(6));
            }
        }
    }
}

// However many threads fit, the table is the same, in the order of --scans (here not the
// file's order), in every format.
TEST_F(CliBatch, JobsOneAndFourGiveIdenticalTables) {
    const auto f = dir.write("moving.spec", moving_peak(24)).string();
    for (const char* format : {"--csv", "--json"}) {
        SCOPED_TRACE(format);
        const auto one = cli({"fit", f, "--scans", "20:24,1:19", "--y", "det", "--jobs", "1", format});
        const auto four = cli({"fit", f, "--scans", "20:24,1:19", "--y", "det", "--jobs", "4", format});
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(four.status, 0) << four.err;
        EXPECT_EQ(one.out, four.out);
    }
    const auto rows = json::parse(cli({"fit", f, "--scans", "20:24,1:19", "--y", "det", "--jobs", "4", "--json"}).out)["rows"];
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_EQ(rows[0]["scan"], "20.1");
    EXPECT_EQ(rows[5]["scan"], "1.1");
    // Each row fitted its own scan: the position follows the peak.
    for (const auto& row : rows) {
        const int k = std::stoi(row["scan"].get<std::string>());
        EXPECT_NEAR(row["parameters"][3]["value"].get<double>(), 10 + 0.25 * k, 0.01) << row["scan"];
    }
}

// A scan without the counter, a scan whose fit fails and a number the file lacks each give
// a row with the reason; the other scans are fitted, and the exit status tells.
TEST_F(CliBatch, FailingScansGiveStatusRowsAndTheOthersGoOn) {
    const auto f = dir.write("fail.spec", with_failures()).string();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> rows;  // scan and the start of its status, per row
    };
    const std::vector<Case> cases = {
        {{"fit", f, "--scans", "1:5", "--y", "det"},
         2,
         {"1.1 ok", "2.1 " + f + ": scan 2.1 has no counter 'det'", "3.1 Estimate error : Y is zero everywhere", "4.1 ok", "5 no scan 5"}},
        {{"fit", f, "--scans", "1,3,4", "--y", "det"}, 3, {"1.1 ok", "3.1 Estimate error : Y is zero everywhere", "4.1 ok"}},
        {{"fit", f, "--scans", "4,1", "--y", "det", "--jobs", "2"}, 0, {"4.1 ok", "1.1 ok"}},
        {{"stats", f, "--scans", "1:5", "--y", "det"},
         2,
         {"1.1 ok", "2.1 label 'det' is not in scan 2.1 (its labels: x, mon, other)", "3.1 ok", "4.1 ok",
          "5 no scan 5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[3]);
        const auto r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto table = table_of(r.out);
        ASSERT_EQ(table.size(), c.rows.size()) << r.out;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string got = table[i].at("scan") + " " + table[i].at("status");
            EXPECT_EQ(got.substr(0, c.rows[i].size()), c.rows[i]);
            // A failed row has no values; a good one has them all.
            const bool ok = table[i].at("status") == "ok";
            EXPECT_EQ(table[i].at("points").empty(), !ok) << got;
        }
        const auto failed = std::count_if(c.rows.begin(), c.rows.end(),
                                          [](const std::string& s) { return s.find(" ok") == std::string::npos; });
        if (failed > 0) {
            EXPECT_NE(r.err.find(std::to_string(failed) + " of " + std::to_string(c.rows.size()) + " scans failed"),
                      std::string::npos)
                << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// --chain: each fit starts from the table of the last fit that succeeded (its values, its
// constraints); the first from the estimate, as without --chain.
TEST_F(CliBatch, ChainStartsEachFitFromThePreviousResult) {
    // A peak that moves by less than its width, and a flat scan (its fit fails) between.
    std::string flat = "\n#S 2 ascan x 0 4 4 1\n#L x  mon  det\n";
    for (int i = 0; i <= 4; ++i) flat += std::to_string(i) + " 1000 0\n";
    const auto f = dir.write("chain.spec", "#F chain.spec\n" + peak_scan(1, 10) + flat + peak_scan(3, 10.6)).string();
    const auto chained = cli({"fit", f, "--scans", "1:3", "--y", "det", "--converge", "--chain", "--json"});
    EXPECT_EQ(chained.status, 3) << chained.err;
    const auto rows = json::parse(chained.out)["rows"];
    ASSERT_EQ(rows.size(), 3u);
    const auto free = json::parse(cli({"fit", f, "--scans", "1,3", "--y", "det", "--converge", "--json"}).out)["rows"];
    EXPECT_EQ(rows[0]["parameters"], free[0]["parameters"]);
    EXPECT_EQ(rows[1]["status"].get<std::string>().substr(0, 12), "Fit error : ");
    const auto& first = rows[0]["parameters"];
    const auto& last = rows[2]["parameters"];
    ASSERT_EQ(last.size(), first.size());
    for (std::size_t p = 0; p < first.size(); ++p) {
        SCOPED_TRACE(first[p]["name"].get<std::string>());
        EXPECT_EQ(last[p]["start"], first[p]["value"]);
        EXPECT_EQ(last[p]["constraint"], first[p]["constraint"]);
    }
    // Unchained, scan 3 starts from its own estimate, not from scan 1's result.
    EXPECT_NE(free[1]["parameters"][3]["start"], first[3]["value"]);
    // The chained fit reaches scan 3's peak all the same.
    EXPECT_NEAR(last[3]["value"].get<double>(), 10.6, 0.01);
    // --chain runs the scans one after another whatever --jobs says.
    const auto jobs = cli({"fit", f, "--scans", "1:3", "--y", "det", "--converge", "--chain", "--jobs", "4", "--json"});
    EXPECT_EQ(jobs.out, chained.out);
}

// A label a spreadsheet would take for a formula is quoted with an apostrophe before it; a
// number, negative or not, stays a number.
TEST_F(CliBatch, CsvCellsAreNeverFormulas) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=1+2", "\"'=1+2\""}, {"+1+2", "\"'+1+2\""}, {"-cmd", "\"'-cmd\""}, {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"-1.5", "-1.5"},        {"plain", "plain"},
    };
    for (const auto& [label, field] : cases) {
        SCOPED_TRACE(label);
        const auto f = dir.write("f.spec", "#F f.spec\n" + peak_scan(1, 10, "x  mon  " + label)).string();
        const auto r = cli({"stats", f, "--scans", "1", "--y", label, "--csv"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto csv = lines_of(r.out);
        ASSERT_EQ(csv.size(), 2u);
        EXPECT_EQ(split(csv[1], ',').at(3), field) << csv[1];
    }
}

// Text with tabs and a header line, CSV quoted as RFC 4180 says (a label holding a comma
// and a quote), one JSON document with the failed count.
TEST_F(CliBatch, ThreeFormats) {
    const auto f = dir.write("odd.spec", "#F odd.spec\n" + peak_scan(1, 10, "x  mon  d\"e,t") +
                                             peak_scan(2, 11, "x  mon  det"))
                       .string();
    const auto text = cli({"stats", f, "--scans", "1:2", "--y", "d\"e,t"});
    EXPECT_EQ(text.status, 2);
    const auto lines = lines_of(text.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "scan\tstatus\tx\ty\tpoints\tpeak\tpeakpos\tfwhm\tcfwhm\tcom\tymin\tymax\tymean\tystd");
    EXPECT_EQ(lines[1].rfind("1.1\tok\tx\td\"e,t\t41\t", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "2.1\tlabel 'd\"e,t' is not in scan 2.1 (its labels: x, mon, det)" + std::string(12, '\t'));

    const auto csv = lines_of(cli({"stats", f, "--scans", "1:2", "--y", "d\"e,t", "--csv"}).out);
    ASSERT_EQ(csv.size(), 3u);
    EXPECT_EQ(csv[0], "scan,status,x,y,points,peak,peakpos,fwhm,cfwhm,com,ymin,ymax,ymean,ystd");
    EXPECT_EQ(csv[1].rfind("1.1,ok,x,\"d\"\"e,t\",41,", 0), 0u) << csv[1];
    EXPECT_EQ(csv[2], "2.1,\"label 'd\"\"e,t' is not in scan 2.1 (its labels: x, mon, det)\"" + std::string(12, ','));
    // Numbers print alike in both.
    EXPECT_EQ(split(lines[1], '\t').back(), split(csv[1], ',').back());

    const auto doc = json::parse(cli({"stats", f, "--scans", "1:2", "--y", "d\"e,t", "--json"}).out);
    EXPECT_EQ(doc["file"], f);
    EXPECT_EQ(doc["scans"], "1:2");
    EXPECT_EQ(doc["failed"], 1);
    ASSERT_EQ(doc["rows"].size(), 2u);
    EXPECT_EQ(doc["rows"][0]["y"], "d\"e,t");
    EXPECT_NEAR(doc["rows"][0]["peakpos"].get<double>(), 10.0, 1e-9);
    EXPECT_EQ(doc["rows"][1], json({{"scan", "2.1"},
                                    {"status", "label 'd\"e,t' is not in scan 2.1 (its labels: x, mon, det)"}}));
}

// A number stands for every scan of that number, in file order; keys show which is which.
TEST_F(CliBatch, ANumberStandsForEveryScanOfIt) {
    const auto f = dir.write("twice.spec", "#F twice.spec\n" + peak_scan(1, 10) + peak_scan(2, 11) +
                                               "\n#F twice.spec\n" + peak_scan(1, 12))
                       .string();
    const auto r = cli({"stats", f, "--scans", "1", "--y", "det"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto table = table_of(r.out);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].at("scan"), "1.1");
    EXPECT_EQ(table[0].at("peakpos"), "10");
    EXPECT_EQ(table[1].at("scan"), "1.2");
    EXPECT_EQ(table[1].at("peakpos"), "12");
}

// Mistakes that hold for every scan fail the command at once with one line, no table.
TEST_F(CliBatch, CommandErrorsBeforeAnyRow) {
    const auto f = dir.write("moving.spec", moving_peak(3)).string();
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"fit", f, "--scans", "1", "--scan", "2"}, "give --scan KEY or --scans TEXT, not both"},
        {{"stats", f, "--scans", "1", "--scan", "2"}, "give --scan KEY or --scans TEXT, not both"},
        {{"fit", f, "--chain"}, "apply to a table over --scans"},
        {{"fit", f, "--jobs", "2"}, "apply to a table over --scans"},
        {{"stats", f, "--csv"}, "--csv applies to a table over --scans"},
        {{"fit", f, "--scans", "1:3", "--jobs", "0"}, "option --jobs: give a count from 1 to 1024"},
        {{"fit", f, "--scans", "1:3", "--jobs", "many"}, "option --jobs: 'many' is not an integer"},
        {{"fit", f, "--scans", "1:3", "--chain", "--jobs", "0"}, "option --jobs: give a count from 1 to 1024"},
        {{"fit", f, "--scans", "3:1"}, "--scans '3:1': '3:1' names no scan"},
        {{"stats", f, "--scans", "3:1"}, "--scans '3:1': '3:1' names no scan"},
        {{"stats", f, "--scans", "2,3:1"}, "'3:1' names no scan"},
        {{"extract", f, "--scans", "3:1", "--output", f + ".out"}, "'3:1' names no scan"},
        {{"fit", f, "--scans", "1:3", "--json", "--csv"}, "give --json or --csv, not both"},
        {{"fit", f, "--scans", "1,"}, "--scans '1,'"},
        {{"stats", f, "--scans", "a:b"}, "--scans 'a:b'"},
        {{"fit", f, "--scans", "1:3", "--theory", "Nothing"}, "no theory named 'Nothing'"},
        {{"fit", f, "--scans", "1:3", "--background", "Cubic"}, "no background named 'Cubic'"},
        {{"fit", f, "--scans", "1:3", "--start", "1,2,3"}, "3 start values"},
        {{"fit", "--xy", f, "--scans", "1"}, "apply to a SPEC FILE, not to --xy"},
    };
    for (const auto& [args, needle] : cases) {
        SCOPED_TRACE(needle);
        const auto r = cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(needle), std::string::npos) << r.err;
    }
}

// The progress line appears when standard error is a terminal, and only then.
TEST_F(CliBatch, ProgressLineOnlyOnATerminal) {
    const auto f = dir.write("moving.spec", moving_peak(3)).string();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string slave = ::ptsname(master);
    const std::string home = dir.path().string();
    // Standard error on the terminal's other end; standard output still captured.
    const std::string cli_path = testutil::bin("quarvel-cli");
    const auto r = testutil::call([&]() -> int {
        ::setenv("HOME", home.c_str(), 1);
        const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
        if (fd >= 0) ::dup2(fd, 2);
        const char* argv[] = {cli_path.c_str(), "fit", f.c_str(), "--scans", "1:3", "--y", "det", nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        return 127;
    });
    EXPECT_EQ(r.status, 0);
    std::string shown;
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    ASSERT_FALSE(shown.empty());
    EXPECT_NE(shown.find("\rquarvel-cli fit: 0 of 3 scans done"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\rquarvel-cli fit: 3 of 3 scans done"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r') << "the line is erased at the end";
    EXPECT_EQ(lines_of(r.out).size(), 4u);
    // Standard error a file: no progress; one scan: none either.
    const auto file_err = cli({"fit", f, "--scans", "1:3", "--y", "det"});
    EXPECT_EQ(file_err.err, "");
}
