// The shared-memory array panel under Xvfb, over arrays published with the sps writer.
#include <gtest/gtest.h>

#include "../sps/sps_test_util.hpp"
#include "sources/SpecScanWidget.hpp"
#include "sps/writer.hpp"
#include "tk/testing/TkFixture.hpp"

using namespace quarvel;

namespace {

class SpecScanWidgetTest : public tk::testing::TkFixture {
protected:
    // All panels and shared-memory writers in one test use this one name. It is taken from
    // spstest::unique_name("panel") for each fixture.
    std::string spec = spstest::unique_name("panel");

    // Packing to fill the root and then updating lets the widgets build and take their first
    // values before a test reads them.
    std::unique_ptr<SpecScanWidget> panel(const std::string& shm, std::optional<std::string> env) {
        auto p = std::make_unique<SpecScanWidget>(root(), spec, shm, std::move(env));
        p->pack({{"fill", "both"}, {"expand", 1}});
        interp().update();
        return p;
    }
    std::string text(const tk::Window* w) { return w ? w->cget("text").str() : "<none>"; }
    std::string entryText(const tk::Window* e) { return e->call("get").str(); }
    // Reads the Tcl variable a checkbutton is bound to, as 0 or 1.
    int variable(const tk::Window* b) { return interp().call("set", b->cget("variable")).as_int(); }
    // Acts like a user edit. The click comes first because the rate entry is disabled until
    // clicked, so delete and insert would do nothing without it. Focus and then Return submit the
    // text.
    void type(const tk::Window* e, const std::string& t) {
        interp().call("event", "generate", *e, "<Button-1>");
        e->call("delete", 0, "end");
        e->call("insert", 0, t);
        interp().call("focus", "-force", *e);
        interp().update();
        interp().call("event", "generate", *e, "<Return>");
    }
    // Joins title and message with '|', so one comparison checks both.
    std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& b : boxes) out.push_back(b.title + "|" + b.message);
        return out;
    }
};

}  // namespace

// The `calibration` key of the array's environment: three numbers turn the switch on; no key
// leaves the defaults; a bad key says so and keeps what it could read.
TEST_F(SpecScanWidgetTest, CalibrationFromTheEnvironment) {
    struct Case {
        const char* what;
        std::optional<std::string> key;
        int on;
        std::vector<std::string> entries;
        std::vector<std::string> boxes;
    } cases[] = {
        {"three numbers", "1:2.5:0.01", 1, {"1", "2.5", "0.01"}, {}},
        {"no key", std::nullopt, 0, {"0", "1", "0"}, {}},
        {"a bad key", "7:x:3", 0, {"7", "1", "0"}, {"Error|Error getting calibration coefs"}},
    };
    // Each case clears the boxes and writes a new environment with a title, plus the calibration
    // key when there is one, before building a new panel that reads it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        sps::SharedEnv env(spec, "MCA_ENV");
        env.setenv("title", "counts");
        if (c.key) env.setenv("calibration", *c.key);
        auto p = panel("MCA", "MCA_ENV");
        // The switch variable and cget must agree: 1 only when the key parsed fully.
        EXPECT_EQ(variable(p->calibrationSwitch()), c.on);
        EXPECT_EQ(p->cget("calibration"), Value(c.on));
        // The entries show the parsed coefficients. For "7:x:3", reading stops at "x", so they are
        // 7, 1, 0.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(entryText(p->coefficientEntry(i)), c.entries[std::size_t(i)]);
        EXPECT_EQ(boxTexts(), c.boxes);
        // The update switch is on in every case, whatever the calibration outcome.
        EXPECT_EQ(variable(p->updateSwitch()), 1);
    }
}

TEST_F(SpecScanWidgetTest, RateEntryTakesDigitsOnly) {
    auto p = panel("MCA", std::nullopt);
    const tk::Window* rate = p->rateEntry();
    // The entry starts with the default rate 500 and is disabled.
    EXPECT_EQ(entryText(rate), "500");
    EXPECT_EQ(rate->cget("state").str(), "disabled");
    type(rate, "250");
    EXPECT_EQ(p->cget("rate"), Value(250));
    // A valid rate is stored, and the entry goes back to disabled.
    EXPECT_EQ(rate->cget("state").str(), "disabled");
    EXPECT_EQ(rate->cget("justify").str(), "right");
    EXPECT_TRUE(boxes.empty());
    type(rate, "fast");
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error|Only digits are expected"});
    EXPECT_EQ(p->cget("rate"), Value(250)) << "the rate is kept";
    // Invalid text gives one box and keeps the old rate. The entry is emptied and left in the
    // normal state for another try.
    EXPECT_EQ(entryText(rate), "");
    EXPECT_EQ(rate->cget("state").str(), "normal") << "left editable";
    // A coefficient takes any number.
    type(p->coefficientEntry(1), "1.25e-1");
    EXPECT_EQ(p->cget("calibration_coeff"), Value(RealArray{0, 0.125, 0}));
}

TEST_F(SpecScanWidgetTest, ShownValuesFollowConfigure) {
    auto p = panel("MCA", std::nullopt);
    // No type has been configured yet, so the total is "?".
    EXPECT_EQ(text(p->field("total_size")), "?");
    p->configure({.row = 10, .col = 5, .type = sps::DOUBLE});
    EXPECT_EQ(text(p->field("row")), "10");
    EXPECT_EQ(text(p->field("type")), "Double");
    EXPECT_EQ(text(p->field("total_size")), "400");
    // A row of 0 keeps 10, while the rate is shown in its entry.
    p->configure({.row = 0, .rate = 1000});
    EXPECT_EQ(text(p->field("row")), "10");
    EXPECT_EQ(entryText(p->rateEntry()), "1000");
    EXPECT_TRUE(boxes.empty());
    p->configure({.type = 42});
    // This refusal is titled "Type error", unlike the "Error" boxes of the entries. The type shown
    // before stays.
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Type error|Unknown type of data"});
    EXPECT_EQ(text(p->field("type")), "Double");
    EXPECT_EQ(p->field("nopts"), nullptr) << "the array panel has no scan fields";
}

TEST_F(SpecScanWidgetTest, TwoPanelsKeepTheirOwnSwitches) {
    // The environment holds title, nopts and datafile, which is enough for the SCAN_D panel to
    // build.
    sps::SharedEnv env(spec, "SCAN_D_ENV");
    env.setenv("title", "3 ascan th 0 1 20 0.1");
    env.setenv("nopts", "21");
    env.setenv("datafile", "/dev/null");
    auto scan = panel("SCAN_D", "SCAN_D_ENV");
    auto other = panel("MCA", std::nullopt);
    ASSERT_TRUE(scan->built());
    EXPECT_EQ(text(scan->field("current_scan")), "3 ascan th 0 1 20 0.1");
    EXPECT_EQ(text(scan->field("nopts")), "21");
    // A datafile of "/dev/null" is shown as "None".
    EXPECT_EQ(text(scan->field("filename")), "None");
    // Invoking toggles the switch. Only this panel goes offline, and its state field follows.
    scan->updateSwitch()->call("invoke");
    EXPECT_EQ(scan->cget("online"), Value("offline"));
    EXPECT_EQ(text(scan->field("state")), "Off line");
    EXPECT_EQ(other->cget("online"), Value("online"));
    EXPECT_EQ(variable(other->updateSwitch()), 1);
    other->calibrationSwitch()->call("invoke");
    EXPECT_EQ(other->cget("calibration"), Value(1));
    // Toggling the other panel's calibration switch does not touch this panel's update switch.
    EXPECT_EQ(variable(scan->updateSwitch()), 0);
    scan->updateSwitch()->call("invoke");
    EXPECT_EQ(text(scan->field("state")), "On line");
    // A state set through configure replaces the "On line" text, and cget returns the same text.
    scan->configure({.state = "Scan in progress"});
    EXPECT_EQ(text(scan->field("state")), "Scan in progress");
    EXPECT_EQ(scan->cget("state"), Value("Scan in progress"));
}

// A scan array whose environment holds no keys (SPEC not writing it yet) gets no widgets.
TEST_F(SpecScanWidgetTest, ScanPanelWithoutKeysStaysEmpty) {
    // An environment with no keys: the panel builds no widgets, so there is no update switch.
    // configure still stores values that cget returns, and it raises no box.
    sps::SharedEnv env(spec, "SCAN_D_ENV");
    auto p = panel("SCAN_D", "SCAN_D_ENV");
    EXPECT_FALSE(p->built());
    EXPECT_EQ(p->updateSwitch(), nullptr);
    p->configure({.row = 3, .state = "Ready"});
    EXPECT_EQ(p->cget("row"), Value(3));
    EXPECT_TRUE(boxes.empty());
}
