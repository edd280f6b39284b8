#include <gtest/gtest.h>

#include <cmath>

#include "../support/tempfiles.hpp"
#include "sources/ExtractCore.hpp"

using namespace quarvel;

namespace {

const std::string kAlpha = "Error : alphabetical characters are not" + std::string(44, ' ') + "permitted here";

std::string refusal(std::string_view text) {
    try {
        parse_marked_scans(text);
    } catch (const ExtractError& e) {
        return e.what();
    }
    return "";
}

const char* kSource =
    "#F src.spec\n#E 1000\n#O0 th  tth\n\n"
    "#S 3 ascan th 0 1 2 1\n#P0 1 2\n#L th  det\n0 1\n0.5 2.25\n1 1e20\n\n"
    "#S 4 ascan th 0 1 1 1\n#L th  det\n0 -3\n1 nan\n\n"
    "#S 7 timescan\n#L t  det\n#C aborted\n\n";

}  // namespace

TEST(ExtractCore, CompressSortsAndJoinsRuns) {
    EXPECT_EQ(compress_scans({13, 3, 9, 4, 12, 5}), "3:5,9,12:13");
    EXPECT_EQ(compress_scans({}), "");
    EXPECT_EQ(compress_scans({2, 2}), "2,2");
}

TEST(ExtractCore, MarkedScansText) {
    struct Case {
        std::string text;
        std::vector<int> numbers;
    };
    for (const auto& c : std::vector<Case>{{"7,3:5,3", {7, 3, 4, 5, 3}},
                                           {" 1 : 3 , 5", {1, 2, 3, 5}},
                                           {"5:3", {}},
                                           {"1:3:9", {1, 2, 3}},
                                           {"-2:0", {-2, -1, 0}},
                                           {"+4", {4}}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_marked_scans(c.text), c.numbers);
    }
    EXPECT_EQ(refusal(""), "Error : please fill the scans marked entry");
    for (const char* bad : {"3,", "a", "1:", ":2", "1.5", "3 4", " ", "1,,2", "99999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(refusal(bad), kAlpha);
    }
    EXPECT_NE(refusal("1:2000000000").find("too many"), std::string::npos);
    EXPECT_NE(refusal("1:60000,1:60000").find("too many"), std::string::npos);
}

TEST(ExtractCore, NumberText) {
    struct Case {
        double v;
        const char* text;
    };
    for (const auto& c : std::vector<Case>{{1, "1.0"},
                                           {0.25, "0.25"},
                                           {1e20, "1e+20"},
                                           {-3, "-3.0"},
                                           {0, "0.0"},
                                           {123456789012345.0, "1.23456789012e+14"},
                                           {1.0 / 3, "0.333333333333"},
                                           {std::nan(""), "nan"}})
        EXPECT_EQ(extract_number_text(c.v), c.text);
}

TEST(ExtractCore, Target) {
    EXPECT_EQ(extract_target(std::filesystem::path("a.spec"), "b.spec"), std::filesystem::path("a.spec"));
    EXPECT_EQ(extract_target(std::nullopt, "b.spec"), std::filesystem::path("b.spec"));
    EXPECT_FALSE(extract_target(std::nullopt, "").has_value());
}

TEST(ExtractCore, WritesHeaderAndScansAppending) {
    testutil::TempDir d;
    specfile::File f(d.write("src.spec", kSource));
    const auto out = d.write("out.spec", "old contents\n");
    const std::vector<int> numbers = {4, 3, 4};
    extract_scans(f, numbers, out);
    const std::string header = "#F src.spec\n#E 1000\n#O0 th  tth\n\n";
    const std::string s3 = "#S 3 ascan th 0 1 2 1\n#P0 1 2\n#L th  det\n0.0 1.0 \n0.5 2.25 \n1.0 1e+20 \n\n";
    const std::string s4 = "#S 4 ascan th 0 1 1 1\n#L th  det\n0.0 -3.0 \n1.0 nan \n\n";
    EXPECT_EQ(testutil::read_file(out), "old contents\n" + header + s4 + s3 + s4);
    // Again: a second file header follows the first extraction.
    const std::vector<int> seven = {7};
    extract_scans(f, seven, out);
    EXPECT_EQ(testutil::read_file(out),
              "old contents\n" + header + s4 + s3 + s4 + header + "#S 7 timescan\n#L t  det\n#C aborted\n\n");
}

TEST(ExtractCore, RefusesBeforeWritingAnything) {
    testutil::TempDir d;
    const auto src = d.write("src.spec", kSource);
    specfile::File f(src);
    const auto out = d.path() / "new.spec";
    const std::vector<int> with_missing = {3, 5, 8};
    try {
        extract_scans(f, with_missing, out);
        FAIL() << "no error";
    } catch (const ExtractError& e) {
        EXPECT_NE(std::string(e.what()).find("no scan 5, 8"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(out));
    const std::vector<int> three = {3};
    EXPECT_THROW(extract_scans(f, three, d.path()), ExtractError);          // a directory
    EXPECT_THROW(extract_scans(f, three, d.path() / "no/such/dir/x"), ExtractError);
    EXPECT_THROW(extract_scans(f, three, src), ExtractError);                // the data file itself
    EXPECT_EQ(testutil::read_file(src), kSource);
}
