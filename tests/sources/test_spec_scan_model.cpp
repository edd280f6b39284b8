// The shared-memory array panel without widgets: shown values, typed settings, calibration key.
#include <gtest/gtest.h>

#include "sources/SpecScanModel.hpp"
#include "sps/types.hpp"

using namespace quarvel;

TEST(SpecScanModel, TotalSizeFollowsRowsColumnsAndType) {
    struct Case {
        const char* what;
        SpecScanConfig config;
        std::string rows, total;
    } cases[] = {
        {"10 x 5 doubles", {.row = 10, .col = 5, .type = sps::DOUBLE}, "10", "400"},
        {"shorts", {.row = 3, .col = 2, .type = sps::SHORT}, "3", "12"},
        {"longs are 4 bytes", {.row = 2, .col = 2, .type = sps::ULONG}, "2", "16"},
        {"one unsigned char", {.row = 1, .col = 1, .type = sps::UCHAR}, "1", "1"},
        {"no type yet", {.row = 10, .col = 5}, "10", "?"},
        {"an unknown type", {.row = 10, .col = 5, .type = 99}, "10", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds a fresh model with no environment name, so nothing from the previous
        // case's shown values carries over.
        SpecScanModel m("fourc", "MCA_DATA", std::nullopt);
        // configure returns an optional message. Only the case with type 99 expects one. A config
        // that never sets a type shows "?" as the total without any message.
        const auto error = m.configure(c.config);
        EXPECT_EQ(m.shown().row, c.rows);
        // The total is rows × columns × element size. For example, 10 × 5 doubles gives 50 × 8 =
        // 400, and 2 × 2 ULONG gives 4 × 4 = 16.
        EXPECT_EQ(m.shown().total_size, c.total);
        EXPECT_EQ(error.has_value(), c.config.type == 99);
    }
}

// Zero and empty values leave a field as it was; the total follows what is shown.
TEST(SpecScanModel, ZeroAndEmptyKeepTheShownValues) {
    // SCAN_D with an environment name is the only combination these tests expect to get the scan
    // panel. The same array without an environment does not get it, as the check at the end of
    // CgetAnswers shows.
    SpecScanModel m("fourc", "SCAN_D", "SCAN_D_ENV");
    ASSERT_TRUE(m.scanPanel());
    m.configure({.current_scan = "12 ascan th 0 1 10 1", .row = 10, .col = 5, .nopts = 7, .type = sps::FLOAT,
                 .filename = "/data/run.spec", .rate = 250});
    // Every field here is zero or empty, so each check below shows that the field was kept from
    // the first call.
    m.configure({.current_scan = "", .row = 0, .col = 0, .nopts = 0, .filename = "", .rate = 0});
    EXPECT_EQ(m.shown().row, "10");
    EXPECT_EQ(m.shown().col, "5");
    EXPECT_EQ(m.shown().nopts, "7");
    EXPECT_EQ(m.shown().current_scan, "12 ascan th 0 1 10 1");
    EXPECT_EQ(m.shown().filename, "/data/run.spec");
    EXPECT_EQ(m.rate(), 250);
    // The total is recomputed from the kept values: 10 rows × 5 columns × 4-byte floats = 200.
    EXPECT_EQ(m.shown().total_size, "200");
    // An unknown type keeps the type shown before, and the total with it.
    EXPECT_EQ(m.configure({.row = 2, .type = 0}), "Unknown type of data");
    EXPECT_EQ(m.shown().type, "Float");
    EXPECT_EQ(m.shown().total_size, "40");
    // A body repeats the type at every redraw: the same unknown constant is told once.
    EXPECT_EQ(m.configure({.type = 0}), std::nullopt);
    EXPECT_EQ(m.configure({.type = 42}), "Unknown type of data");
    m.configure({.filename = "/dev/null"});
    EXPECT_EQ(m.shown().filename, "None");
}

// A rate must be a positive whole number, with blanks allowed only around it. Zero, a sign, a
// fraction, an inner space, empty text and a value too large for long all give nullopt. A
// coefficient accepts any finite decimal or exponent form but refuses trailing text, nan, inf and
// empty text.
TEST(SpecScanModel, TypedTextsAreChecked) {
    struct Rate {
        const char* text;
        std::optional<long> want;
    } rates[] = {{"250", 250}, {" 1000 ", 1000}, {"abc", std::nullopt}, {"2.5", std::nullopt},
                 {"-5", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt},
                 {"99999999999999999999999", std::nullopt}, {"25 0", std::nullopt}};
    for (const auto& r : rates) EXPECT_EQ(parseRate(r.text), r.want) << "'" << r.text << "'";
    struct Coefficient {
        const char* text;
        std::optional<double> want;
    } coefficients[] = {{"1.5", 1.5}, {"-2e-3", -2e-3}, {" 7 ", 7.0}, {"abc", std::nullopt},
                        {"1.5x", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : coefficients) EXPECT_EQ(parseCoefficient(c.text), c.want) << "'" << c.text << "'";
}

// A key is three colon-separated numbers, with blanks allowed around each. Reading starts from the
// defaults {0, 1, 0} and replaces parts in order until one fails, so "1:x:3" gives {1, 1, 0}. A
// missing, extra or unreadable part clears ok but keeps what was read.
TEST(SpecScanModel, CalibrationKey) {
    struct Case {
        const char* key;
        std::array<double, 3> coeff;
        bool ok;
    } cases[] = {
        {"1:2:3", {1, 2, 3}, true},
        {" 0.5 : 1.01 : -1e-4 ", {0.5, 1.01, -1e-4}, true},
        {"1:x:3", {1, 1, 0}, false},  // read up to the bad part, defaults after it
        {"1:2", {1, 2, 0}, false},
        {"1:2:3:4", {1, 2, 3}, false},  // a fourth part makes the key bad
        {"", {0, 1, 0}, false},
        {"a:b:c", {0, 1, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Calibration got = parseCalibration(c.key);
        EXPECT_EQ(got.coeff, c.coeff);
        EXPECT_EQ(got.ok, c.ok);
    }
}

TEST(SpecScanModel, CgetAnswers) {
    SpecScanModel array("fourc", "MCA_DATA", "MCA_DATA_ENV");
    EXPECT_FALSE(array.scanPanel()) << "only SCAN_D gets the scan panel";
    // The panel starts online. Going offline changes both the online answer and the state text.
    EXPECT_EQ(array.cget("online"), Value("online"));
    array.setOnline(false);
    EXPECT_EQ(array.cget("online"), Value("offline"));
    EXPECT_EQ(array.cget("state"), Value("Off line"));
    // 500 is the default rate, since nothing configured one.
    EXPECT_EQ(array.cget("rate"), Value(500));
    EXPECT_EQ(array.cget("calibration"), Value(0));
    // Before any key or configure, the coefficients are the defaults {0, 1, 0} and calibration
    // reads 0.
    EXPECT_EQ(array.cget("calibration_coeff"), Value(RealArray{0, 1, 0}));
    array.configure({.calibration = true, .calibration_coeff = std::array<double, 3>{1, 2, 3}});
    EXPECT_EQ(array.cget("calibration"), Value(1));
    EXPECT_EQ(array.cget("calibration_coeff"), Value(RealArray{1, 2, 3}));
    // A scan-only name on the array panel, and an unknown name, both give an empty Value that
    // tests false.
    EXPECT_FALSE(array.cget("nopts")) << "a scan field of the array panel";
    EXPECT_FALSE(array.cget("bogus"));
    EXPECT_FALSE(SpecScanModel("fourc", "SCAN_D", std::nullopt).scanPanel()) << "no environment";
}
