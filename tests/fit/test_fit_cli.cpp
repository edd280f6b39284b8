// quarvel-cli fit as a user runs it: NIST StRD certified values, a corpus scan, errors.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "child.hpp"
#include "tempfiles.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch folder, named after the process id so that test processes running
// at the same time do not share it. The folder is created before the test and removed with
// everything in it afterwards.
class FitCli : public ::testing::Test {
protected:
    // The same folder is also handed to the child as HOME, so a defaults file written here is the
    // one the command picks up.
    fs::path dir = fs::temp_directory_path() / ("quarvel_fit_cli_" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs quarvel-cli fit, HOME pointing at an empty folder so that no user's defaults file
    // takes part.
    testutil::RunResult cli(std::vector<std::string> args) {
        // Callers pass only the options of fit; the subcommand word is put in front of them here.
        args.insert(args.begin(), "fit");
        return testutil::run(testutil::bin("quarvel-cli"), args, {.env = {{"HOME", dir.string()}}});
    }

    std::string write(const std::string& name, const std::string& text) {
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to a child process. A file of the same name is overwritten.
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    }
};

// A NIST StRD file: data as "x y" lines, both start vectors, certified values and RSS.
struct Nist {
    // Holds the data points as text, one "x y" pair per line, in the order the command reads them.
    std::string xy;
    // Index 0 holds the values of start 1 and index 1 those of start 2, each in the order of the b
    // lines.
    std::vector<std::vector<double>> start{{}, {}};
    std::vector<double> certified;
    double rss = 0;
    // Counts only the lines after the data header that begin with two numbers.
    std::size_t points = 0;
};

// Reads line by line in two phases: parameter lines, the residual sum line and the data header are
// looked for until the header is seen; every line after it is read as data. An unreadable path
// yields an empty Nist, which the callers' size checks then reject.
Nist read_nist(const fs::path& file) {
    std::ifstream in(file);
    Nist n;
    // Matches "bN = start1 start2 certified other" with exactly four fields after the equals sign
    // and keeps the first three. The fourth field must be present but is dropped.
    const std::regex param(R"(^\s*b\d+\s*=\s*(\S+)\s+(\S+)\s+(\S+)\s+\S+\s*$)");
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // Dropping a trailing CR makes CR LF files parse like LF files, including the prefix test
        // for the residual sum line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (data) {
            std::istringstream w(line);
            // NIST data lines give y before x, so they are read in that order and written out
            // swapped. std::to_string prints in %f style, with six digits after the point.
            double y, x;
            // Lines without two leading numbers, such as blank lines, are skipped and not counted.
            if (w >> y >> x) n.xy += std::to_string(x) + " " + std::to_string(y) + "\n", ++n.points;
        } else if (std::regex_match(line, m, param)) {
            n.start[0].push_back(std::stod(m[1]));
            n.start[1].push_back(std::stod(m[2]));
            n.certified.push_back(std::stod(m[3]));
        } else if (line.rfind("Residual Sum of Squares:", 0) == 0) {
            // std::stod skips the blanks after the colon and stops at the end of the number.
            n.rss = std::stod(line.substr(line.find(':') + 1));
        } else if (std::regex_search(line, std::regex(R"(^Data:\s+y\s+x)"))) {
            // After the header, no more parameter or residual sum lines are looked for.
            data = true;
        }
    }
    return n;
}

// Correct significant digits of a against the certified c.
double digits(double a, double c) {
    // Equal values return a fixed 16, because the formula below would take log10(0). A zero c with
    // a different a gives minus infinity, so any ">= 6" check fails.
    if (a == c) return 16;
    // For example, a = 1.0000012 and c = 1 give a relative error of 1.2e-6 and about 5.92 digits,
    // which falls short of a threshold of 6.
    return -std::log10(std::abs(a - c) / std::abs(c));
}

// NIST's Gauss problems are an exponential background plus two Gaussians: "Background &
// Gaussians" over "Exponential", with Slope = -b2 and Fwhm = 2 sqrt(ln 2) b5.
TEST_F(FitCli, NistGaussProblemsToSixDigitsFromBothStarts) {
    // QUARVEL_CORPUS_DIR is fixed at build time. Without the corpus the test is skipped rather
    // than failed.
    const fs::path corpus = fs::path(QUARVEL_CORPUS_DIR) / "nist-strd";
    if (!fs::exists(corpus / "Gauss1.dat")) GTEST_SKIP() << "no NIST StRD corpus";
    // k = 2 sqrt(ln 2), about 1.6651, turns NIST's width parameter into a Fwhm. For example, b5 =
    // 20 becomes about 33.30.
    const double k = 2.0 * std::sqrt(std::log(2.0));
    for (const char* name : {"Gauss1", "Gauss2", "Gauss3"}) {
        const Nist n = read_nist(corpus / (std::string(name) + ".dat"));
        // Every Gauss problem has eight parameters and 250 points. A parse that found anything
        // else stops this test here.
        ASSERT_EQ(n.certified.size(), 8u);
        ASSERT_EQ(n.points, 250u);
        const std::string xy = write(std::string(name) + ".xy", "# x y\n" + n.xy);
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(std::string(name) + " start " + std::to_string(s + 1));
            const auto& b = n.start[static_cast<std::size_t>(s)];
            std::ostringstream start;
            // With 17 significant digits, each start value reaches the command exactly as parsed.
            start.precision(17);
            // Maps NIST's b1..b8 onto the command's parameter order: b2 is negated and b5 and b8
            // are scaled by k, as the comment above the test describes. The other values pass
            // through unchanged.
            start << b[0] << "," << -b[1] << "," << b[2] << "," << b[3] << "," << k * b[4] << "," << b[5] << ","
                  << b[6] << "," << k * b[7];
            const testutil::RunResult r = cli({"--xy", xy, "--theory", "Background & Gaussians", "--background", "Exponential",
                               "--start", start.str(), "--deltachi", "1e-12", "--maxiter", "1000", "--json"});
            ASSERT_EQ(r.status, 0) << r.err;
            const auto j = nlohmann::json::parse(r.out);
            std::vector<double> v;
            for (const auto& p : j["parameters"]) v.push_back(p["value"].get<double>());
            ASSERT_EQ(v.size(), 8u);
            // The inverse of the start mapping, so the fitted values can be compared with the
            // certified b values.
            const std::vector<double> b_fit = {v[0], -v[1], v[2], v[3], v[4] / k, v[5], v[6], v[7] / k};
            for (std::size_t i = 0; i < 8; ++i)
                EXPECT_GE(digits(b_fit[i], n.certified[i]), 6.0) << "b" << i + 1 << " = " << b_fit[i];
            // The command reports chi-square divided by the degrees of freedom, 250 - 8 = 242
            // here, so multiplying by 242 gives back NIST's residual sum. For example, chisq 1.5
            // gives an RSS of 363.
            const double rss = j["chisq"].get<double>() * (250.0 - 8.0);
            EXPECT_GE(digits(rss, n.rss), 6.0) << rss;
            EXPECT_EQ(j["points"], 250);
        }
    }
}

TEST_F(FitCli, TextOutputAndDefaultEstimate) {
    std::string data = "# x y\n";
    for (int i = 0; i < 80; ++i) {
        const double x = i * 0.25, y = 10 + 0.5 * x + 200 * std::exp(-0.5 * std::pow((x - 9.0) / 1.1, 2));
        data += std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    const testutil::RunResult r = cli({"--xy", write("peak.xy", data)});
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind(text, 0) == 0 tests whether the output starts with the text.
    EXPECT_EQ(r.out.rfind("theory=Background & Gaussians\nbackground=Linear\nchisq=", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("points=80\n"), std::string::npos);
    // Captures the value, sigma and sigma*sqrt(chisq) columns of the Position1 row, which are
    // tab-separated and end in the FREE constraint.
    const std::regex pos(R"(Position1\t(\S+)\t(\S+)\t(\S+)\tFREE\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, pos)) << r.out;
    EXPECT_NEAR(std::stod(m[1]), 9.0, 1e-3);
    const std::regex chisq(R"(\nchisq=(\S+)\n)");
    std::smatch c;
    ASSERT_TRUE(std::regex_search(r.out, c, chisq));
    // The third column must equal the second times sqrt(chisq) to a relative 1e-9. For example,
    // sigma 0.01 with chisq 4 gives 0.02.
    EXPECT_NEAR(std::stod(m[3]), std::stod(m[2]) * std::sqrt(std::stod(c[1])), 1e-9 * std::stod(m[2]));
    EXPECT_NE(r.out.find("Fwhm1\t"), std::string::npos);
    EXPECT_NE(r.out.find("\n#name\tvalue\tsigma\tsigma*sqrt(chisq)\tconstraint\n"), std::string::npos) << r.out;
    // The trailer lines must come in this order, with at least one evaluation.
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\nevaluations=[1-9]\d*\nlastdeltachi=\S+\nstop=.+\nallpoints=.+\n)")))
        << r.out;

    // How the fit ended: the default rule on this curve, and a fit to convergence.
    const std::string xy = (dir / "peak.xy").string();
    // With a budget of one iteration, the fit ends on the budget and its chi-square covers 40 of
    // the 80 points, as the expected text states.
    const testutil::RunResult one = cli({"--xy", xy, "--maxiter", "1"});
    EXPECT_NE(one.out.find("\nstop=iteration budget used\nallpoints=no (chi-square over 40 of 80 points)\n"),
              std::string::npos)
        << one.out;
    // Under --converge, either of the two stop reasons is accepted.
    const testutil::RunResult conv = cli({"--xy", xy, "--converge", "--json"});
    ASSERT_EQ(conv.status, 0) << conv.err;
    const auto j = nlohmann::json::parse(conv.out);
    EXPECT_TRUE(j["convergence"]["allpoints"].get<bool>());
    EXPECT_EQ(j["convergence"]["chisq_points"].get<std::size_t>(), 80u);
    const std::string stop = j["convergence"]["stop"].get<std::string>();
    EXPECT_TRUE(stop == "parameters settled" || stop == "lambda above 1000") << stop;
    EXPECT_GE(j["convergence"]["evaluations"].get<int>(), 1);
    // The JSON output keeps the same relation between sigma_scaled and sigma as the text table.
    for (const auto& p : j["parameters"])
        EXPECT_NEAR(p["sigma_scaled"].get<double>(), p["sigma"].get<double>() * std::sqrt(j["chisq"].get<double>()),
                    1e-9 * p["sigma"].get<double>());
    // Combining --converge with --maxiter 50 ends with status 2, the status the error test uses
    // for rejected input.
    EXPECT_EQ(cli({"--xy", xy, "--converge", "--maxiter", "50"}).status, 2);
    const testutil::RunResult help = cli({"--help"});
    EXPECT_NE(help.out.find("sigma*sqrt(chisq)"), std::string::npos);
    EXPECT_NE(help.out.find("not scaled"), std::string::npos);

    // A per-user defaults file is used; --config overrides it.
    write(".dravikdefaults", "BackgroundIndex=0\nPosFwhmFlag=0\n");
    testutil::RunResult d = cli({"--xy", (dir / "peak.xy").string()});
    EXPECT_NE(d.out.find("background=Constant\n"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("Fwhm1\t"), std::string::npos);
    EXPECT_EQ(d.out.find("POSITIVE"), std::string::npos);
    // A file given with --config is used in place of the defaults file; its BackgroundIndex=4
    // shows up as "No Background".
    const std::string cfg = write("my.cfg", "BackgroundIndex=4\n");
    d = cli({"--xy", (dir / "peak.xy").string(), "--config", cfg, "--weight", "statistical"});
    EXPECT_NE(d.out.find("background=No Background\n"), std::string::npos) << d.out;
}

// A defaults file that is not a regular file (a FIFO nobody writes, a link to an endless
// device, a directory) never stalls the fit: it is named with the reason, and the built-in
// defaults are used.
TEST_F(FitCli, DefaultsFileThatIsNoRegularFileIsReportedAndSkipped) {
    const std::string xy = (fs::path(QUARVEL_SOURCE_DIR) / "examples/data/two_peaks.xy").string();
    const fs::path dflt = dir / ".dravikdefaults";
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(dflt.c_str(), 0600), 0); }, "is not a regular file"},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", dflt); }, "is not a regular file"},
        {"directory", [&] { fs::create_directory(dflt); }, "is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // std::filesystem::remove_all removes a link itself and not its target, and it also clears
        // a directory left by an earlier case.
        fs::remove_all(dflt);
        c.make();
        // The runner is called directly, rather than through cli(), so that a 20 second limit can
        // be set; timedOut then shows whether the command stalled.
        const testutil::RunResult r = testutil::run(testutil::bin("quarvel-cli"), {"fit", "--xy", xy},
                                                    {.env = {{"HOME", dir.string()}}, .limit = std::chrono::seconds(20)});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(dflt.string() + ": " + c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("background=Linear\n"), std::string::npos) << r.out;  // the built-in defaults
    }
    // The defaults file is removed at the end of the loop; TearDown would also remove it with the
    // folder.
    fs::remove_all(dflt);
}

TEST_F(FitCli, UserTheoryFileAndStartValues) {
    const fs::path theory = fs::path(QUARVEL_SOURCE_DIR) / "bench/fit/theories/Misra1a.theory";
    const fs::path corpus = fs::path(QUARVEL_CORPUS_DIR) / "nist-strd/Misra1a.dat";
    if (!fs::exists(corpus)) GTEST_SKIP() << "no NIST StRD corpus";
    const Nist n = read_nist(corpus);
    // This data file is written without a header line.
    const std::string xy = write("misra.xy", n.xy);
    // The two start values are listed in the same order as the parameters of the theory file.
    const testutil::RunResult r = cli({"--xy", xy, "--theory-file", theory.string(), "--background", "No Background", "--start",
                       "500,1e-4", "--deltachi", "1e-12", "--maxiter", "1000", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["theory"], "Misra1a");
    EXPECT_EQ(j["parameters"][0]["name"], "b11");
    EXPECT_GE(digits(j["parameters"][0]["value"].get<double>(), n.certified[0]), 6.0);
    EXPECT_GE(digits(j["parameters"][1]["value"].get<double>(), n.certified[1]), 6.0);

    // Without ESTIMATE and without --start there is nothing to start from.
    const testutil::RunResult none = cli({"--xy", xy, "--theory-file", theory.string()});
    // Status 2 is returned, and the message on standard error names --start as what is missing.
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("--start"), std::string::npos);
}

// The README's two-peak theory file, run as the README runs it: both peaks estimated from the
// file alone, and the table and fit of the built-in Gaussians under the same constraints.
TEST_F(FitCli, TwoPeakTheoryFileFitsAsTheBuiltInGaussians) {
    const fs::path root(QUARVEL_SOURCE_DIR);
    const std::string xy = (root / "examples/data/two_peaks.xy").string();
    const testutil::RunResult u = cli({"--xy", xy, "--theory-file", (root / "examples/theories/gaussians.theory").string(), "--json"});
    // These flags give the built-in Gaussians the same constraints as the theory file, so the two
    // fits can be compared row by row.
    const std::string cfg = write("alike.cfg", "SameFwhmFlag=0\nHeightAreaFlag=1\nPositionFlag=1\n");
    const testutil::RunResult b = cli({"--xy", xy, "--config", cfg, "--json"});
    ASSERT_EQ(u.status, 0) << u.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // A clean theory file writes nothing to standard error.
    EXPECT_TRUE(u.err.empty()) << u.err;
    const auto uj = nlohmann::json::parse(u.out), bj = nlohmann::json::parse(b.out);
    EXPECT_EQ(uj["theory"], "Gaussians by hand");
    ASSERT_EQ(uj["parameters"].size(), 8u);  // a line and two peaks
    ASSERT_EQ(bj["parameters"].size(), 8u);
    EXPECT_NEAR(uj["chisq"].get<double>(), bj["chisq"].get<double>(), 1e-6 * bj["chisq"].get<double>());
    for (std::size_t i = 0; i < 8; ++i) {
        const auto &up = uj["parameters"][i], &bp = bj["parameters"][i];
        SCOPED_TRACE(bp["name"].get<std::string>());
        EXPECT_EQ(up["name"], bp["name"]);
        EXPECT_EQ(up["start"], bp["start"]);
        EXPECT_EQ(up["constraint"], bp["constraint"]);
        const double v = bp["value"].get<double>();
        // The tolerance is scaled by 1 + |v|, so values near zero are held to an absolute 1e-5.
        EXPECT_NEAR(up["value"].get<double>(), v, 1e-5 * (1 + std::abs(v)));
    }
    // These indices and values are tied to the example data file.
    EXPECT_NEAR(uj["parameters"][3]["value"].get<double>(), 27.95, 0.01);
    EXPECT_NEAR(uj["parameters"][6]["value"].get<double>(), 28.9, 0.01);

    // An INIT line warns on standard error; standard output stays the result alone.
    const std::string init = write("init.theory", "INIT = setup()\n" + testutil::read_file(root / "examples/theories/gaussians.theory"));
    const testutil::RunResult w = cli({"--xy", xy, "--theory-file", init, "--json"});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(w.err, "quarvel-cli fit: Warning: theory file " + init +
                         ", line 1: INIT has no effect (a theory file runs no code) and is ignored\n");
    // The parameters must equal those of the run without INIT, which shows the line changes
    // nothing.
    EXPECT_EQ(nlohmann::json::parse(w.out)["parameters"], uj["parameters"]);
}

// The same inputs written with the line ends of any system (LF, CR LF, a lone CR) give the
// same fit: data table, configuration file and theory file alike.
TEST_F(FitCli, LineEndsOfAnySystemReadAlike) {
    const fs::path root(QUARVEL_SOURCE_DIR);
    const std::string xy = testutil::read_file(root / "examples/data/two_peaks.xy");
    const std::string theory = testutil::read_file(root / "examples/theories/gaussians.theory");
    const std::string config = "SameFwhmFlag=0\nHeightAreaFlag=1\n";
    // Each LF in the text is replaced by the chosen line end. The LF-only source files are turned
    // into all three forms this way.
    const auto with_ends = [](std::string text, const std::string& end) {
        std::string out;
        for (char c : text) out += c == '\n' ? end : std::string(1, c);
        return out;
    };
    std::optional<std::string> reference;
    // LF comes first, so the reference output is the LF run and every other run must match it byte
    // for byte.
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
        const testutil::RunResult r =
            cli({"--xy", write("t.xy", with_ends(xy, end)), "--theory-file", write("t.theory", with_ends(theory, end)),
                 "--config", write("t.cfg", with_ends(config, end)), "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["theory"], "Gaussians by hand");
        if (!reference) reference = r.out;
        else EXPECT_EQ(r.out, *reference);
    }
}

TEST_F(FitCli, ErrorsAndExitStatus) {
    const std::string bumpy = write("bumpy.xy", "1 5\n2 6\n3 5\n4 7\n5 5\n6 6\n");
    // A Gaussian without height: its position has no influence.
    testutil::RunResult r = cli({"--xy", bumpy, "--background", "No Background", "--start", "0,3,1"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Fit error : Singular matrix: Position1 has no influence on the model\n");
    // A flat curve says so, from the estimate or from given start values.
    const std::string flat = write("flat.xy", "1 5\n2 5\n3 5\n4 5\n5 5\n6 5\n");
    // Two runs: one with no --start, which goes through the estimate, and one with given start
    // values.
    for (const std::vector<std::string>& start : {std::vector<std::string>{}, {"--start", "0,3,1"}}) {
        std::vector<std::string> args = {"--xy", flat, "--background", "No Background"};
        args.insert(args.end(), start.begin(), start.end());
        r = cli(args);
        EXPECT_EQ(r.status, 3);
        EXPECT_NE(r.err.find("Y is flat: no peak to fit"), std::string::npos) << r.err;
    }

    // Every case must fail with status 2 and one line of error. The strings for the two NUL cases
    // are built with an explicit length, 29 and 14 bytes, so the embedded NUL and the text after
    // it are kept.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--xy", flat, "--start", "1,2"}, "2 start values"},
        {{"--xy", flat, "--start", "1,x,3"}, "'x' is not a number"},
        {{"--xy", flat, "--theory", "Voigt"}, "no theory named 'Voigt'"},
        {{"--xy", flat, "--background", "Cubic"}, "no background named 'Cubic'"},
        {{"--xy", flat, "--weight", "heavy"}, "--weight"},
        {{"--xy", flat, "--maxiter", "0"}, "--maxiter"},
        {{"--xy", flat, "--bogus"}, "unknown option --bogus"},
        {{"--xy", (dir / "missing.xy").string()}, "cannot open data file"},
        {{"--xy", write("four.xy", "1 2 3 4\n")}, "4 numbers"},
        {{"--xy", write("mixed.xy", "1 2\n1 2 3\n")}, "line 2: 3 columns"},
        {{"--xy", write("words.xy", "no numbers here\n")}, "no lines of numbers"},
        {{"--xy", flat, "--config", write("bad.cfg", "broken\n")}, "Error reading file"},
        {{"--xy", flat, "--theory-file", write("bad.theory", "PARAMETERS = a\n")}, "Missing FUNCTION"},
        {{"--xy", flat, "--theory-file", write("syn.theory", "PARAMETERS = a\nFUNCTION = a*(\n")},
         "Error importing module"},
        {{"--xy", flat, "--theory-file",
          write("con.theory", "PARAMETERS = a\nFUNCTION = a\nESTIMATE = 1\nCONSTRAINT a = QUOTED 1\n")},
         "con.theory line 4: CONSTRAINT a: QUOTED takes two bounds, not 1"},
        // A NUL byte is named, and the message goes on past it.
        {{"--xy", flat, "--theory-file", write("nul.theory", std::string("PARAMETERS = a\nFUN\0CTION = a\n", 29))},
         "nul.theory line 2: binary data (a NUL byte)"},
        {{"--xy", flat, "--config", write("nul.cfg", std::string("Sensitivity=\0\n", 14))},
         "nul.cfg: line 1: binary data (a NUL byte)"},
        {{}, "give one FILE"},
        {{"--xy", flat, "--scan", "1"}, "--scan"},
        {{(dir / "nofile.spec").string()}, "nofile.spec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        r = cli(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Exactly one newline on standard error means the message is a single line, even for the
        // NUL cases.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

// A real scan with a visible peak: the tune scan of a pseudo-Voigt detector.
TEST_F(FitCli, GaussianFitOfACorpusScan) {
    const fs::path file = fs::path(QUARVEL_CORPUS_DIR) / "spec/apstools/spec_tunes.dat";
    if (!fs::exists(file)) GTEST_SKIP() << "no SPEC corpus";
    // The data file is given as a positional argument, with a scan number and the names of the x
    // and y columns.
    const testutil::RunResult r = cli({file.string(), "--scan", "5.1", "--x", "m1", "--y", "spvoigt", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["points"], 30);
    std::map<std::string, double> v;
    for (const auto& p : j["parameters"]) v[p["name"]] = p["value"].get<double>();
    EXPECT_NEAR(v["Position1"], -1.37, 0.05);  // the largest point is at -1.37
    EXPECT_GT(v["Height1"], 30000);
    EXPECT_GT(v["Fwhm1"], 0.0);
    EXPECT_LT(v["Fwhm1"], 0.3);  // a few steps of 0.087 at most

    // A counter name missing from the scan is an input error and gives status 2.
    const testutil::RunResult bad = cli({file.string(), "--scan", "5.1", "--y", "nonesuch"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("no counter 'nonesuch'"), std::string::npos) << bad.err;
}

// Scans of a real file where the default stop rule ends far above the minimum (7 to 10
// times its chi-square): the command says so on standard error and in the record; run to
// convergence, the same scans end at their minimum without the warning.
TEST_F(FitCli, AFitStoppedBeforeItsMinimumSaysSo) {
    // An environment variable can point to a corpus elsewhere at run time; otherwise the path
    // fixed at build time is used.
    const char* env = std::getenv("QUARVEL_CORPUS_DIR");  // a corpus elsewhere than beside the tree
    const fs::path file = fs::path(env ? env : QUARVEL_CORPUS_DIR) / "spec/spec2nexus/33id_spec.dat";
    if (!fs::exists(file)) GTEST_SKIP() << "no SPEC corpus";
    const std::string warning = "quarvel-cli fit: the fit stopped before its minimum: run with --converge";
    struct Case {
        const char* scan;
        const char* x;  // nullptr: the first column
        bool converge;
        bool warned;
    } cases[] = {{"17", "eta", false, true}, {"3", nullptr, false, true}, {"90", "eta", false, true},
                 {"17", "eta", true, false}, {"3", nullptr, true, false}, {"90", "eta", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("scan ") + c.scan + (c.converge ? " --converge" : ""));
        std::vector<std::string> args = {file.string(), "--scan", c.scan, "--y", "signal", "--theory",
                                         "Background & Lorentz", "--weight", "statistical", "--json"};
        // Without --x, the command takes the first column as x.
        if (c.x) args.insert(args.end(), {"--x", c.x});
        if (c.converge) args.push_back("--converge");
        const testutil::RunResult r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The warning must appear on standard error exactly when the case expects it.
        EXPECT_EQ(r.err.find(warning) != std::string::npos, c.warned) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["convergence"]["short_of_minimum"].get<bool>(), c.warned);
        const double predicted = j["convergence"]["predicted_decrease"].get<double>();
        // The two thresholds leave a gap between 1e-4 and 0.01, so a predicted decrease inside
        // that gap fails either case.
        if (c.warned) EXPECT_GT(predicted, 0.01);
        else EXPECT_LT(predicted, 1e-4);
    }
}

}  // namespace
