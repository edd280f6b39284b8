// The scan viewers' texts and column rules, without a display.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "analysis/ScanShowModel.hpp"

namespace quarvel {
namespace {

// A title names the file and scan only when both are given; with either one absent each title
// falls back to its generic text, and the motor title breaks its line before the scan.
TEST(ScanShowTitles, NeedBothSourceAndScan) {
    struct Case {
        OptText who, scan;
        std::string header, motor, data;
    };
    const Case cases[] = {
        {"demo.spec", "4.1", "Header of scan 4.1 in demo.spec", "Motor positions in scan \n4.1 in demo.spec",
         "Data of scan 4.1 in demo.spec"},
        {std::nullopt, "4.1", "Header file scan", "Motor position", "Data"},
        {"demo.spec", std::nullopt, "Header file scan", "Motor position", "Data"},
        {std::nullopt, std::nullopt, "Header file scan", "Motor position", "Data"},
        // Empty texts are given values, not absent ones.
        {"", "", "Header of scan  in ", "Motor positions in scan \n in ", "Data of scan  in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(headerTitle(c.who, c.scan), c.header);
        EXPECT_EQ(motorTitle(c.who, c.scan), c.motor);
        EXPECT_EQ(dataTitle(c.who, c.scan), c.data);
    }
}

// motorLines pairs names and values as "name : \tvalue", gives bare values when there are no
// names, and gives no list at all when the counts differ; whole numbers keep ".0", so 1 reads
// "1.0".
TEST(ScanShowMotors, NamedUnnamedAndMismatched) {
    EXPECT_EQ(motorLines({1, -0.25}, TextList{"Theta", "Two Theta"}),
              (TextList{"Theta : \t1.0", "Two Theta : \t-0.25"}));
    EXPECT_EQ(motorLines({1, 2.5}, std::nullopt), (TextList{"1.0", "2.5"}));
    EXPECT_EQ(motorLines({}, TextList{}), TextList{});
    // A motor whose position is unknown reads "nan", not a number made up.
    EXPECT_EQ(motorLines({std::nan("")}, TextList{"chi"}), (TextList{"chi : \tnan"}));
    EXPECT_FALSE(motorLines({1, 2}, TextList{"Theta"})) << "fewer names than values";
    EXPECT_FALSE(motorLines({1}, TextList{"Theta", "chi"})) << "more names than values";
}

TEST(ScanShowData, ColumnTextIsEveryValueOnItsLine) {
    const double inf = std::numeric_limits<double>::infinity();
    // Columns come first, then their names in the same order; -inf reads "-inf" and a twelve-digit
    // whole number is written out in full with ".0".
    ScanShowData d({{1, 2, 3}, {0.1, 1e-300, 1e20}, {-inf, 123456789012.0}}, {"Theta", "Monitor", "Detector"});
    EXPECT_EQ(d.text("Theta"), "1.0\n2.0\n3.0");
    // Shortest exact form: what the file held, not a rounded %g.
    EXPECT_EQ(d.text("Monitor"), "0.1\n1e-300\n1e+20");
    EXPECT_EQ(d.text("Detector"), "-inf\n123456789012.0");
    EXPECT_EQ(d.text("nosuch"), "");
}

TEST(ScanShowData, NamesWithoutValuesAndRepeatedNames) {
    // More names than data columns (for instance a scan cut short after its #L line).
    ScanShowData d({{5, 6}}, {"H", "K", "H"});
    EXPECT_EQ(d.index("H"), 0u) << "a repeated name means its first column";
    EXPECT_EQ(d.index("K"), 1u);
    EXPECT_EQ(d.text("H"), "5.0\n6.0");
    // K has a name and index 1 but no data column, so its text is empty rather than an error; a
    // single empty column likewise gives no lines.
    EXPECT_EQ(d.text("K"), "");
    ScanShowData empty({{}}, {"H"});
    EXPECT_EQ(empty.text("H"), "");
}

TEST(ScanShowData, ChooseAColumn) {
    ScanShowData d({{1}, {2}}, {"Theta", "Detector"});
    EXPECT_EQ(d.choose(std::nullopt), "Theta") << "none asks for the first column";
    EXPECT_EQ(d.choose("Detector"), "Detector");
    EXPECT_EQ(d.choose("Epoch"), std::nullopt) << "an unknown name adds nothing";
    EXPECT_EQ(ScanShowData({}, {}).choose(std::nullopt), std::nullopt) << "a scan without columns";
}

TEST(ScanShowData, ShowDataOpensXThenYInSelectionOrder) {
    // toview lists the x column first and then the y columns in the order given, not in the scan's
    // order; with no x only the y columns remain.
    EXPECT_EQ(ScanShowData::toview("Theta", {"Monitor", "Detector"}), (TextList{"Theta", "Monitor", "Detector"}));
    EXPECT_EQ(ScanShowData::toview("Theta", {"Detector", "Monitor"}), (TextList{"Theta", "Detector", "Monitor"}));
    EXPECT_EQ(ScanShowData::toview(std::nullopt, {"Detector"}), (TextList{"Detector"}));
    EXPECT_EQ(ScanShowData::toview("Theta", {}), (TextList{"Theta"}));
}

TEST(ScanShowText, JoinLines) {
    EXPECT_EQ(joinLines({}), "");
    // Lines are joined by single newlines with no trailing one, and an empty line stays as an
    // empty line between its neighbours.
    EXPECT_EQ(joinLines({"#S 1 ascan", "", "#D x"}), "#S 1 ascan\n\n#D x");
}

}  // namespace
}  // namespace quarvel
