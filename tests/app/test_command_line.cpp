/*
 * Tests the usage and version texts, parseCommandLine through a wrapper that fixes the program
 * name, and selectOptionDatabase. A parse result either holds StartOptions, or holds none and
 * gives the text and status the program prints and exits with. Each table row is one command line
 * with its expected outcome. The option database test passes a lambda that answers which paths
 * exist and records every path it is asked about.
 */
#include "app/CommandLine.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quarvel {
namespace {

// The fixed name "quarvel" makes the output match docstring("quarvel").
CommandLine parse(std::vector<std::string> words) { return parseCommandLine("quarvel", words); }

TEST(CommandLine, UsageTextHasTheExactLines) {
    std::string text = docstring("prog");
    EXPECT_TRUE(text.starts_with("OmBrix -- "));
    EXPECT_NE(text.find("\nVersion:  2.7\n"), std::string::npos);
    EXPECT_NE(text.find("Feedback is greatly appreciated.\n\n"
                        "Usage: prog [-i file [-n scanno]]\n"
                        "  or : prog [-s specver [-m shmname]]\n"
                        "  or : prog [-h] [-v]\n"
                        "\n"
                        "Where:\n"
                        "  -i, --inputfile=FILE     initial file to open ;\n"
                        "  -n, --scan=SCANNO        specifies scan number in FILE to be shown;\n"
                        "  -s, --spec=SPECVER       specifies SPEC name to work with ;\n"
                        "  -m, --shm=SHMNAME        specified shm name in SPECVER to be shown ;\n"
                        "  -h, --help               prints this message ;\n"
                        "  -v, --version            prints prog version."),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("prints prog version."));
    // --hide_src and --iconify are parsed, as the tests below show, but the usage text does not
    // mention them.
    EXPECT_EQ(text.find("hide_src"), std::string::npos);
    EXPECT_EQ(text.find("iconify"), std::string::npos);
    EXPECT_TRUE(versionBanner("prog").ends_with("\nVersion:  2.7\n"));
    EXPECT_NE(versionBanner("prog").find("\nReleased: " + std::string(releaseDate) + "\n"), std::string::npos);
}

// Help and version act before anything else and return no options. In "-hv" the bundled h comes
// first, so the usage is printed.
TEST(CommandLine, HelpAndVersionStopAtOnce) {
    const std::string usage = docstring("quarvel") + "\n";
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string output;
    };
    std::vector<Case> cases = {
        {{"-h"}, 0, usage},
        {{"--help"}, 0, usage},
        {{"--he"}, 0, usage},
        {{"-v"}, 0, versionBanner("quarvel")},
        {{"--vers"}, 0, versionBanner("quarvel")},
        {{"-i", "F", "-v", "-h"}, 0, versionBanner("quarvel")},  // in order given
        {{"-hv"}, 0, usage},
    };
    for (const auto& c : cases) {
        CommandLine r = parse(c.words);
        EXPECT_FALSE(r.options) << c.words[0];
        EXPECT_EQ(r.status, c.status) << c.words[0];
        EXPECT_EQ(r.output, c.output) << c.words[0];
    }
}

TEST(CommandLine, ErrorsGiveUsageThenTheMessageAndStatus1) {
    const std::string usage = docstring("quarvel") + "\n";
    struct Case {
        std::vector<std::string> words;
        std::string message;  // empty: the usage text alone
    };
    std::vector<Case> cases = {
        {{"--s"}, "option --s not a unique prefix"},
        {{"--s=x"}, "option --s not a unique prefix"},
        {{"F", "-i", "G"}, ""},
        {{"A", "B"}, ""},
        {{"-x"}, "option -x not recognized"},
        {{"-i"}, "option -i requires argument"},
        {{"-hx"}, "option -x not recognized"},  // the whole line is parsed before acting
        {{"--bogus"}, "option --bogus not recognized"},
        {{"--inp"}, "option --inputfile requires argument"},
        {{"--hide_src"}, "option --hide_src requires argument"},
        {{"--help=1"}, "option --help must not have an argument"},
        {{"-n", "three"}, "option -n: scan number 'three' is not an integer"},
        {{"--scan=1.5"}, "option -n: scan number '1.5' is not an integer"},
        {{"-n", "99999999999999999999999"},
         "option -n: scan number '99999999999999999999999' is not an integer"},
    };
    for (const auto& c : cases) {
        CommandLine r = parse(c.words);
        EXPECT_FALSE(r.options) << c.words[0];
        EXPECT_EQ(r.status, 1) << c.words[0];
        // A message follows the usage text on its own line; with no message the usage text stands
        // alone.
        EXPECT_EQ(r.output, c.message.empty() ? usage : usage + c.message + "\n") << c.words[0];
    }
}

TEST(CommandLine, ValuesReachTheStartOptions) {
    auto opts = [](std::vector<std::string> words) {
        CommandLine r = parse(words);
        EXPECT_TRUE(r.options) << r.output;
        // After a failed check the defaults are returned, so later expectations fail rather than
        // crash.
        return r.options.value_or(StartOptions{});
    };
    StartOptions o = opts({"-n", "3", "-i", "F"});
    EXPECT_EQ(o.inputfile, "F");
    EXPECT_EQ(o.scanno, 3);

    o = opts({});
    EXPECT_EQ(o.inputfile, std::nullopt);
    // With no -n option the scan number is -1.
    EXPECT_EQ(o.scanno, -1);

    // One argument is the file; -i overrides it. "--" ends the options.
    EXPECT_EQ(opts({"F"}).inputfile, "F");
    EXPECT_EQ(opts({"-i", "G", "F"}).inputfile, "G");
    // After "--", and for a lone "-", the word is taken as a file name.
    EXPECT_EQ(opts({"--", "-i"}).inputfile, "-i");
    EXPECT_EQ(opts({"-"}).inputfile, "-");

    // Attached values, long forms, abbreviations, values that look like options.
    o = opts({"-iscan [12] $HOME; 50%.spec", "-n-2", "--spec=fourc", "--sh", "MCA", "-m", "-x"});
    EXPECT_EQ(o.inputfile, "scan [12] $HOME; 50%.spec");
    EXPECT_EQ(o.scanno, -2);
    EXPECT_EQ(o.spec, "fourc");
    EXPECT_EQ(o.shm, "-x");

    // Any non-empty value counts, even "0"; an empty value does not set the effect.
    o = opts({"--hide_src=0", "--icon", "yes"});
    EXPECT_EQ(o.hide_src, "0");
    EXPECT_EQ(o.iconify, "yes");
    o = opts({"--hide_src="});
    EXPECT_EQ(o.hide_src, "");
}

// Without zorvaadm no database is chosen and no path is tried. With it, the local file wins, then
// the system-named one, then the plain one. With no system name the plain file alone is not
// chosen, files named for other systems are ignored, and the local file is still found.
TEST(OptionDatabase, SelectionRules) {
    struct Case {
        bool zorvaadm;
        std::optional<std::string> sysname;
        std::set<std::string> files;
        std::optional<std::string> chosen;
    };
    const std::set<std::string> all = {"./quarvelDBlocal", "./quarvelDBLinux", "./quarvelDB"};
    std::vector<Case> cases = {
        {false, "Linux", all, std::nullopt},
        {false, "Linux", {"./quarvelDB"}, std::nullopt},
        {true, "Linux", all, "./quarvelDBlocal"},
        {true, "Linux", {"./quarvelDBLinux", "./quarvelDB"}, "./quarvelDBLinux"},
        {true, "Linux", {"./quarvelDB"}, "./quarvelDB"},
        {true, "Linux", {"./quarvelDBDarwin"}, std::nullopt},
        {true, "Linux", {}, std::nullopt},
        {true, std::nullopt, {"./quarvelDB"}, std::nullopt},
        {true, std::nullopt, all, "./quarvelDBlocal"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> asked;
        auto got = selectOptionDatabase(c.zorvaadm, c.sysname, [&](const std::string& p) {
            asked.push_back(p);
            return c.files.count(p) > 0;
        });
        EXPECT_EQ(got, c.chosen);
        if (!c.zorvaadm) {
            // Only the no-zorvaadm rows check the tried paths: none may be tried.
            EXPECT_TRUE(asked.empty());
        }
    }
}

}  // namespace
}  // namespace quarvel
