/*
 * Tests of CounterSelection, the model behind the counter list. It decides which label is X, which
 * rows are ticked as Y, which one is the monitor, and which Y "wishes" live on across lists that
 * hide them. A test sets a list with counters(), acts as the user with the click calls, or chooses
 * silently by position with the select calls, then reads back the state. Calls records every
 * report the selection makes, so a test can compare their exact order and arguments.
 */
#include <gtest/gtest.h>

#include "sources/CounterSelection.hpp"

using namespace quarvel;

namespace {
// Each report is logged as "kind label index state", so one vector comparison checks order,
// position and on/off together.
struct Calls {
    std::vector<std::string> log;
    CounterSelection::Callback make(const char* kind) {
        // The lambda keeps `this` and the `kind` pointer. A Calls object and its string literal
        // must therefore outlive the selection holding the callback. In these tests `calls` is
        // declared before `c`, so it is destroyed after it.
        return [this, kind](const std::string& n, int i, int s) {
            log.push_back(std::string(kind) + " " + n + " " + std::to_string(i) + " " + std::to_string(s));
        };
    }
};

// The labels ticked as Y, as the list shows them: rows marked notused are skipped even when
// active.
std::vector<std::string> checked(const CounterSelection& c) {
    std::vector<std::string> out;
    for (const auto& r : c.cntlist())
        if (!r.notused && r.active) out.push_back(r.label);
    return out;
}
}  // namespace

// Without a wish, the first label becomes X and the last label becomes the only Y, with no
// monitor. Setting a list reports nothing through the three callbacks.
TEST(CounterSelection, DefaultsXFirstYLastNoMonitorWithoutCallbacks) {
    Calls calls;
    CounterSelection c(calls.make("x"), calls.make("y"), calls.make("m"));
    c.counters({"Theta", "Mon", "Det"});
    EXPECT_EQ(c.xcounter(), "Theta");
    EXPECT_EQ(checked(c), std::vector<std::string>{"Det"});
    EXPECT_FALSE(c.moncounter());
    EXPECT_TRUE(c.yflag("Det"));
    EXPECT_TRUE(c.cntdefault());
    EXPECT_TRUE(calls.log.empty());
    int changes = 0;
    // `changed` is installed only after the first list is set, so only the repeated list could
    // count.
    c.changed = [&] { ++changes; };
    c.counters({"Theta", "Mon", "Det"});
    EXPECT_EQ(changes, 0) << "the same list without yselection changes nothing";
}

// A second click on the current X or monitor reports state 0 and gives it up. For the repeated
// "Mon", the index reported is 1, its first position. Any click at all leaves default mode.
TEST(CounterSelection, ClicksReportAndSecondClickGivesUp) {
    Calls calls;
    CounterSelection c(calls.make("x"), calls.make("y"), calls.make("m"));
    c.counters({"Theta", "Mon", "Det", "Mon"});
    c.clickX("Det");
    c.clickX("Det");
    c.clickMon("Mon");
    c.clickMon("Mon");
    c.clickY("Theta", true);
    c.clickY("Theta", false);
    // The default Y here is the last label, "Mon", so Det is not ticked and unticking it reports
    // nothing.
    c.clickY("Det", false);  // not flagged: nothing called
    EXPECT_EQ(calls.log, (std::vector<std::string>{"x Det 2 1", "x Det 2 0", "m Mon 1 1", "m Mon 1 0",
                                                   "y Theta 0 1", "y Theta 0 0"}));
    EXPECT_FALSE(c.xcounter());
    EXPECT_FALSE(c.cntdefault());
}

// A label given twice becomes a single row placed at its later position (row 3). index() still
// answers the first position, 0.
TEST(CounterSelection, RepeatedLabelSharesOneRowAtItsLaterPosition) {
    CounterSelection c;
    c.counters({"A", "B", "A", "C"});
    int rowsA = 0;
    for (const auto& r : c.cntlist())
        if (r.label == "A") {
            ++rowsA;
            EXPECT_EQ(r.row, 3);
        }
    EXPECT_EQ(rowsA, 1);
    EXPECT_EQ(c.index("A"), 0);
}

// A Y wish survives lists that lack the counter. When the counter comes back, its row is ticked
// only if yselection names it.
TEST(CounterSelection, FlagsOutliveListsAndHiddenRowsComeBackUnchecked) {
    CounterSelection c;
    c.counters({"Theta", "I0", "Det", "Diode"});
    c.clickY("Det", true);
    c.clickY("Diode", false);
    ASSERT_EQ(checked(c), std::vector<std::string>{"Det"});

    // A scan without Det: the last counter is checked, Det keeps its wish.
    c.counters({"Theta", "I0", "Pin"});
    EXPECT_EQ(checked(c), std::vector<std::string>{"Pin"});
    EXPECT_TRUE(c.yflag("Det"));

    // Det comes back: its row is unchecked unless asked for in yselection.
    c.counters({"Theta", "I0", "Det", "Pin"});
    // Row 2 is Det in this list.
    EXPECT_FALSE(c.cntlist()[2].active);
    c.counters({"Theta", "I0", "Det", "Pin"}, {"Det"});
    auto ch = checked(c);
    EXPECT_NE(std::find(ch.begin(), ch.end(), "Det"), ch.end());
}

// A new list keeps an X that it still contains but drops a monitor it lacks. When X is missing,
// the first label becomes X. When none of the wished Y are present, the selection falls back to
// default mode.
TEST(CounterSelection, SelectionModeKeepsXAndDropsAbsentMonitor) {
    CounterSelection c;
    c.counters({"Theta", "Mon", "I0", "Det"});
    c.clickX("Mon");
    c.clickMon("I0");
    c.counters({"Theta", "Mon", "Det"});
    EXPECT_EQ(c.xcounter(), "Mon");
    EXPECT_FALSE(c.moncounter());
    c.counters({"Phi", "Det"}, {"Det"});
    EXPECT_EQ(c.xcounter(), "Phi") << "X hidden: first label";
    c.counters({"Phi", "Psi"});
    EXPECT_TRUE(c.cntdefault()) << "no wished Y in the list: defaults again";
    EXPECT_EQ(checked(c), std::vector<std::string>{"Psi"});
}

// In default mode, an empty list leaves no rows and no X.
TEST(CounterSelection, EmptyListInDefaultModeDiscardsRows) {
    CounterSelection c;
    c.counters({"A", "B"});
    c.counters({});
    EXPECT_TRUE(c.cntlist().empty());
    EXPECT_FALSE(c.xcounter());
}

// Choosing by position sets X to index 2 and ticks rows 0 and 1. It reports through no callback,
// and the former default Y "D" loses its flag.
TEST(CounterSelection, SelectByPositionMakesNoCallback) {
    Calls calls;
    CounterSelection c(calls.make("x"), calls.make("y"), calls.make("m"));
    c.counters({"A", "B", "C", "D"});
    c.select_X_counter(2);
    c.select_Y_counter({0, 1});
    EXPECT_EQ(c.xcounter(), "C");
    EXPECT_EQ(checked(c), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(c.yflag("D"));
    EXPECT_TRUE(calls.log.empty());
}

// A Y row hidden by a new list keeps its place in ycntlist; choosing Y by position afterwards gives
// up its wish as well, so a later scan with that counter does not plot it unasked.
TEST(CounterSelection, HiddenYRowStaysInYListAndLosesItsWishOnSelectByPosition) {
    // Diode is ticked as the default, then Det is added by the click. The next list hides Det, but
    // ylabels still holds it after Diode. Choosing row 1 (I0) by position clears both flags. So
    // when Det reappears, only I0 is ticked.
    CounterSelection c;
    c.counters({"Theta", "I0", "Det", "Diode"});
    c.clickY("Det", true);  // Diode (default) and Det
    c.counters({"Theta", "I0", "Diode"});
    EXPECT_EQ(c.ylabels(), (std::vector<std::string>{"Diode", "Det"}));
    EXPECT_EQ(checked(c), std::vector<std::string>{"Diode"}) << "hidden rows are unchecked";
    c.select_Y_counter({1});
    EXPECT_FALSE(c.yflag("Det"));
    EXPECT_FALSE(c.yflag("Diode"));
    EXPECT_EQ(c.ylabels(), std::vector<std::string>{"I0"});
    c.counters({"Theta", "I0", "Det", "Diode"});
    EXPECT_EQ(checked(c), std::vector<std::string>{"I0"});
    EXPECT_FALSE(c.yflag("Det"));
}

// The Y wishes keep the order in which they were made, through clicks, default rules, choices by
// position and lists that hide some of them.
TEST(CounterSelection, YWishesKeepTheOrderTheyWereMadeIn) {
    using L = std::vector<std::string>;
    // The default rule for this list records Det, the last label, as the first wish.
    CounterSelection c;
    c.counters({"Theta", "I0", "Diode", "Det"});
    EXPECT_EQ(c.ywishes(), L{"Det"}) << "the default rule's wish";
    c.clickY("Diode", true);
    c.clickY("I0", true);
    EXPECT_EQ(c.ywishes(), (L{"Det", "Diode", "I0"})) << "not column order";
    c.clickY("Diode", false);
    c.clickY("Diode", true);
    EXPECT_EQ(c.ywishes(), (L{"Det", "I0", "Diode"})) << "given up and chosen again: at the end";
    // No wish is present in {Theta, Pin}, so the default rule adds Pin as a new wish. The earlier
    // wishes stay in place.
    c.counters({"Theta", "Pin"});  // hides every wish: the default rule adds its own
    c.counters({"Theta", "I0", "Diode", "Det"}, {"Det", "Diode"});
    EXPECT_EQ(c.ywishes(), (L{"Det", "I0", "Diode", "Pin"})) << "a wish set again keeps its place";
    // Positions 1 and 2 are I0 and Diode. Det was ticked and is not chosen, so its wish goes. Pin,
    // absent from the list, keeps its wish.
    c.select_Y_counter({1, 2});
    EXPECT_EQ(c.ywishes(), (L{"I0", "Diode", "Pin"})) << "the checked row's wish given up";

    // Positions are taken in the order given: 2 then 0 yields C then A.
    CounterSelection d;
    d.counters({"A", "B", "C", "D"});
    d.select_Y_counter({2, 0});
    EXPECT_EQ(d.ywishes(), (L{"C", "A"})) << "positions in the order given";
}
