/*
 * Tests the fit configuration store: the built-in defaults and their text form, write/read round
 * trips that keep each value's type, a parser that accepts hand-written files but rejects a broken
 * one whole, overlaying a defaults file on the built-ins, numeric reads of text entries and the
 * HOME fallback. File tests use pid-tagged names in the system temp directory and remove them
 * afterwards. load_defaults never throws here: it reports through an optional error and falls back
 * to the built-ins.
 */
#include "fit/FitConfig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace quarvel::fit;

// The process id keeps parallel test runs from sharing a file; nothing is created here.
std::filesystem::path temp_file(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("quarvel_fitconfig_" + std::to_string(::getpid()) + "_" + name);
}

TEST(FitConfig, DefaultsAndTheirFileForm) {
    const FitConfig d = dravik_defaults();
    // The built-ins hold 19 entries, so adding a default means changing this count.
    EXPECT_EQ(d.size(), 19u);
    EXPECT_EQ(std::get<long long>(d.at("ConvergeFlag")), 0);  // the default stopping rule
    EXPECT_EQ(std::get<double>(d.at("Sensitivity")), 3.25);
    EXPECT_EQ(std::get<long long>(d.at("FwhmPoints")), 10);
    EXPECT_EQ(std::get<std::string>(d.at("infile")), defaults_file());
    // Each entry becomes one key=value line: texts are single-quoted, and doubles keep a decimal
    // point, as in Yscaling=1.0.
    const std::string text = format_config(d);
    EXPECT_NE(text.find("Sensitivity=3.25\n"), std::string::npos);
    EXPECT_NE(text.find("Geometry='600x450+50+50'\n"), std::string::npos);
    EXPECT_NE(text.find("WeightFlag=0\n"), std::string::npos);
    EXPECT_NE(text.find("Yscaling=1.0\n"), std::string::npos);
}

TEST(FitConfig, RoundTripKeepsTextsAsTextsAndNumbersAsNumbers) {
    FitConfig c = dravik_defaults();
    // A text that looks like a number is written quoted, so it comes back as a string (checked
    // below).
    c["FwhmPoints"] = std::string("5");       // entry fields are stored as typed
    c["Label"] = std::string("it's \"two\"\nlines\\ and a\ttab");
    c["Path"] = std::string("C:\\data\\run 1");  // backslashes stay literal in the plain form
    // The empty value is written as a bare "key=", which reads back as monostate (see D in the
    // next test).
    c["Empty"] = std::monostate{};
    c["Tiny"] = 1.5e-300;
    c["Big"] = -123456789012LL;
    // A whole-valued double must return as a double, not as a long long.
    c["Whole"] = 2.0;
    c["Unknown key"] = std::string("");

    const auto path = temp_file("roundtrip");
    write_config(path.string(), c);
    const FitConfig back = read_config(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(back, c);
    EXPECT_TRUE(std::holds_alternative<double>(back.at("Whole")));
    EXPECT_TRUE(std::holds_alternative<std::string>(back.at("FwhmPoints")));
    EXPECT_NE(format_config(c).find("Path='C:\\data\\run 1'"), std::string::npos);
}

TEST(FitConfig, ReaderAcceptsHandWrittenFilesAndRejectsBrokenOnesWhole) {
    // This covers CRLF, blank lines, spaces around key and value, an exponent, an empty value and
    // a quote inside the outer quotes.
    const FitConfig ok = parse_config("A=1\r\n\n  B = 'x y'  \nC=-2.5e3\nD=\nE='it's'\n");
    EXPECT_EQ(std::get<long long>(ok.at("A")), 1);
    EXPECT_EQ(std::get<std::string>(ok.at("B")), "x y");
    EXPECT_EQ(std::get<double>(ok.at("C")), -2500.0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(ok.at("D")));
    EXPECT_EQ(std::get<std::string>(ok.at("E")), "it's");  // literal between the outer quotes

    // Each input has a single fault, yet nothing is returned: the ConfigError carries the file
    // name given as the second argument.
    for (const char* bad : {"A=1\nno equals sign\n", "A='open\n", "A=600x450\n", "=3\n", "A=\"bad \\q\"\n",
                            "A=\"unterminated\n"}) {
        SCOPED_TRACE(bad);
        try {
            parse_config(bad, "f.cfg");
            FAIL() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.file, "f.cfg");
            EXPECT_EQ(std::string(e.what()).rfind("Error reading file f.cfg", 0), 0u);
        }
    }
    EXPECT_THROW(read_config("/nonexistent/dir/cfg"), ConfigError);
}

TEST(FitConfig, DefaultsFileOverlaysTheBuiltInDefaults) {
    const auto path = temp_file("defaults");
    {
        // The temporary stream flushes and closes at the end of the statement, before
        // load_defaults reads the file.
        std::ofstream(path) << "Sensitivity=4.5\nExtra='kept'\n";
    }
    std::optional<ConfigError> err;
    // File keys override the built-ins, unknown keys are added, and the rest keep their defaults;
    // err stays empty.
    FitConfig c = load_defaults(path.string(), &err);
    EXPECT_FALSE(err);
    EXPECT_EQ(std::get<double>(c.at("Sensitivity")), 4.5);
    EXPECT_EQ(std::get<std::string>(c.at("Extra")), "kept");
    EXPECT_EQ(std::get<long long>(c.at("FwhmPoints")), 10);
    {
        std::ofstream(path) << "Sensitivity=4.5\nbroken\n";
    }
    c = load_defaults(path.string(), &err);
    std::filesystem::remove(path);
    ASSERT_TRUE(err);
    EXPECT_NE(err->reason.find("line 2"), std::string::npos);
    EXPECT_EQ(c, dravik_defaults());  // nothing of a broken file is taken
}

TEST(FitConfig, NumbersFromTextAndHomeFallback) {
    FitConfig c = dravik_defaults();
    c["FwhmPoints"] = std::string(" 7 ");
    c["Sensitivity"] = std::string("abc");
    c["McaMode"] = std::monostate{};
    // Surrounding spaces are allowed (" 7 " gives 7.0), but non-numeric text, an empty value and
    // an absent key all throw.
    EXPECT_EQ(config_number(c, "FwhmPoints"), 7.0);
    EXPECT_THROW(config_number(c, "Sensitivity"), std::invalid_argument);
    EXPECT_THROW(config_number(c, "McaMode"), std::invalid_argument);
    EXPECT_THROW(config_number(c, "Missing"), std::invalid_argument);
    EXPECT_TRUE(config_flag(c, "PosFwhmFlag"));

    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::unsetenv("HOME");
    EXPECT_EQ(home_directory(), ".");
    EXPECT_STREQ(std::getenv("HOME"), ".");
    EXPECT_EQ(defaults_file(), "./.dravikdefaults");
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace

// Only a regular file of bounded size is read as a configuration; anything else put at its
// place is refused with the reason, and nothing of it is taken.
TEST(FitConfig, ReaderRefusesWhatIsNotAConfigurationFile) {
    const auto dir = temp_file("dir");
    std::filesystem::create_directory(dir);
    const auto big = temp_file("big");
    std::ofstream(big) << "Sensitivity=4.5\n";
    // One byte past kConfigFileLimit is enough to be refused as too large.
    std::filesystem::resize_file(big, kConfigFileLimit + 1);
    struct Case {
        std::filesystem::path file;
        const char* reason;
    } cases[] = {{dir, "is a directory"}, {"/dev/null", "is not a regular file"}, {big, "is larger than 16 MiB"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        try {
            read_config(c.file.string());
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& e) {
            EXPECT_EQ(e.reason, c.reason);
            // missing is set only for an absent file, as the end of this test checks.
            EXPECT_FALSE(e.missing);
        }
        std::optional<ConfigError> err;
        EXPECT_EQ(load_defaults(c.file.string(), &err), dravik_defaults());
        ASSERT_TRUE(err);
        EXPECT_EQ(err->reason, c.reason);
    }
    std::filesystem::remove(dir);
    std::filesystem::remove(big);
    std::optional<ConfigError> err;
    load_defaults(temp_file("absent").string(), &err);
    ASSERT_TRUE(err);
    EXPECT_TRUE(err->missing);
}
