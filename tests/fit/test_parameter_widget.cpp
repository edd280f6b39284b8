// The parameter table on screen: header, rows, the constraint selector and its dialog.
#include "fit/Parameter.hpp"

#include <chrono>
#include <functional>

#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

using namespace std::chrono_literals;

// Fixture for the on-screen table; the interpreter, root window, recorded message boxes and output
// lines come from TkFixture.
class ParameterWidgetTest : public tk::testing::TkFixture {
protected:
    // The open ParameterDialog, or null.
    ParameterDialog* dialog() {
        // A std::function because the search calls itself; it walks the window tree depth first
        // from the root and returns the first ParameterDialog found.
        std::function<ParameterDialog*(const std::string&)> find = [&](const std::string& w) -> ParameterDialog* {
            // The window's C++ dialog object, if any; dynamic_cast drops dialogs of other kinds.
            if (auto* d = dynamic_cast<ParameterDialog*>(MyDialog::forWindow(tk::Window(interp(), w)))) return d;
            for (const auto& c : interp().call("winfo", "children", w).as_strings())
                if (auto* d = find(c)) return d;
            return nullptr;
        };
        return find(".");
    }
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{"Constant", "Height1", "Position1", "FWHM1"});
    std::unique_ptr<Parameter> table;
    void TearDown() override {
        // The table goes first, so its widgets are destroyed before the fixture's own teardown
        // runs.
        table.reset();
        TkFixture::TearDown();
    }
};

TEST_F(ParameterWidgetTest, HeaderRowsAndTheQuotedDialog) {
    table = std::make_unique<Parameter>(root(), names);
    table->pack();
    // Constant keeps its default group; the three peak rows form group 1.
    for (std::size_t i = 1; i < names->size(); ++i) table->configure((*names)[i], {.group = 1});
    table->configure("Position1", {.estimate = 14.5});
    // Lets Tk lay out the grid before its slaves are queried.
    interp().update();
    std::vector<std::string> header;
    // Row 0 holds eight header cells, one widget each.
    for (int c = 0; c < 8; ++c) {
        auto slaves = interp().call("grid", "slaves", *table, "-row", 0, "-column", c).as_strings();
        ASSERT_EQ(slaves.size(), 1u);
        header.push_back(interp().call(slaves[0], "cget", "-text").str());
    }
    EXPECT_EQ(header, (std::vector<std::string>{"Parameters", "Estimation", "Fit result", "Sigma",
                                                Parameter::kScaledTitle, "    Restrains    ", "Min or Parameter",
                                                "Max/Delta/Factor"}));
    EXPECT_EQ(table->row("Position1").entry().call("get").str(), "14.5");
    EXPECT_EQ(table->row("Position1").entry().cget("background").str(), "#eec");

    // Typing into the entry reaches the record.
    table->row("Height1").entry().call("delete", 0, "end");
    // Inserted text reaches the record at once, with no Return pressed.
    table->row("Height1").entry().call("insert", 0, "250");
    EXPECT_EQ(table->table().row("Height1").value, 250.0);

    // QUOTED through the real dialog: a limit that is not a number is refused there, then
    // 10 and 9 are stored ordered.
    std::vector<std::string> states;
    // show_item below blocks while the dialog waits, so this timer drives the dialog from inside
    // that wait.
    tk::Timer t = interp().after(40ms, [&] {
        auto* d = dialog();
        ASSERT_NE(d, nullptr);
        states.push_back(interp().call("wm", "title", *d).str());
        d->entry(0).call("insert", 0, "10");
        d->entry(1).call("insert", 0, "nine");
        // The first OK carries "nine" and must be refused with a message box while the dialog
        // stays open.
        d->ok();
        states.push_back(d->exists() ? "open" : "closed");
        d->entry(1).call("delete", 0, "end");
        d->entry(1).call("insert", 0, "9");
        d->ok();
    });
    // Returns only after the dialog has closed.
    table->row("Position1").code->show_item("QUOTED");
    EXPECT_EQ(states, (std::vector<std::string>{"Position1", "open"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "2nd limit must be a number");
    const auto& r = table->table().record("Position1");
    EXPECT_EQ(std::make_pair(r.cons1, r.cons2), std::make_pair(9.0, 10.0));
    // The constraint labels show the limits in stored order.
    EXPECT_EQ(table->row("Position1").cons1().cget("text").str(), "9");
    EXPECT_EQ(table->row("Position1").cons2().cget("text").str(), "10");
    EXPECT_EQ(table->row("Position1").code->value.get(), "QUOTED");
}

TEST_F(ParameterWidgetTest, GroupChoicesShowOnEveryRowAndAddAppendsRows) {
    table = std::make_unique<Parameter>(root(), names);
    table->pack();
    for (std::size_t i = 1; i < names->size(); ++i) table->configure((*names)[i], {.group = 1});
    // IGNORE chosen on one row shows on the selectors of all three group 1 rows, not on Constant.
    table->row("FWHM1").code->show_item("IGNORE");
    for (const char* n : {"Height1", "Position1", "FWHM1"}) EXPECT_EQ(table->row(n).code->value.get(), "IGNORE");
    EXPECT_EQ(table->row("Constant").code->value.get(), "FREE");
    // ADD from an ignored row keeps its IGNORE shown and appends Height2, Position2 and FWHM2.
    table->row("Height1").code->show_item("ADD");
    EXPECT_EQ(table->row("Height1").code->value.get(), "IGNORE");
    ASSERT_EQ(names->size(), 7u);
    EXPECT_EQ(table->row("Position2").code->value.get(), "FREE");
    // In grid info output, element 5 is the value after -row; FWHM2 is the seventh parameter,
    // below the header row 0.
    EXPECT_EQ(interp().call("grid", "info", table->row("FWHM2").entry()).as_strings()[5], "7");  // -row 7
    // ADD on the background changes nothing but the selector, which returns to FREE.
    table->row("Constant").code->show_item("ADD");
    EXPECT_EQ(table->row("Constant").code->value.get(), "FREE");
    EXPECT_EQ(names->size(), 7u);
}

TEST_F(ParameterWidgetTest, FactorWithASingleParameterOpensNoDialogCancelledTieFrees) {
    auto one = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Constant"});
    table.reset();
    table = std::make_unique<Parameter>(root(), one);
    table->row("Constant").code->show_item("FACTOR");  // a dialog would wait here forever
    EXPECT_EQ(table->row("Constant").code->value.get(), "FACTOR");
    EXPECT_TRUE(boxes.empty());

    // Replacing the pointer destroys the one-parameter table before the four-row one is shown.
    table = std::make_unique<Parameter>(root(), names);
    table->pack();
    tk::Timer t = interp().after(40ms, [&] {
        auto* d = dialog();
        ASSERT_NE(d, nullptr);
        ASSERT_NE(d->selector(), nullptr);
        // The tie for FWHM1 offers every other row, in table order.
        EXPECT_EQ(d->selector()->optlist(), (std::vector<std::string>{"Constant", "Height1", "Position1"}));
        d->cancel();
    });
    table->row("FWHM1").code->show_item("SUM");
    // The cancelled tie leaves the row FREE and prints the warning.
    EXPECT_EQ(table->row("FWHM1").code->value.get(), "FREE");
    EXPECT_EQ(output_lines(), (std::vector<std::string>{"WARNING parameter FWHM1 set to FREE"}));
}

// A fit writes its results row by row: each write shows its own row, so filling a table costs
// time in proportion to its rows, not to their square (an Estimate of many peaks).
TEST_F(ParameterWidgetTest, ConfiguringARowShowsThatRowAloneWhateverTheTableSize) {
    std::vector<std::uint64_t> cost;
    for (std::size_t peaks : {1u, 12u}) {
        auto list = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"Constant"});
        for (std::size_t p = 1; p <= peaks; ++p)
            for (const char* n : {"Height", "Position", "Fwhm"}) list->push_back(n + std::to_string(p));
        table = std::make_unique<Parameter>(root(), list);
        table->pack();
        // Flushes the layout work of construction, so only the configure call is counted.
        interp().update();
        const auto before = interp().commands_issued();
        table->configure("Position1", {.fitresult = 14.25, .sigma = 0.5, .estimate = 14.0, .code = "POSITIVE"});
        cost.push_back(interp().commands_issued() - before);
        const auto& row = table->row("Position1");
        EXPECT_EQ(row.fitresult().cget("text").str(), "14.25");
        EXPECT_EQ(row.sigma().cget("text").str(), "0.5");
        // The estimate 14.0 shows as "14".
        EXPECT_EQ(row.entry().call("get").str(), "14");
        EXPECT_EQ(row.code->value.get(), "POSITIVE");
        // A row not configured still shows its fit result as "0".
        EXPECT_EQ(table->row("Height1").fitresult().cget("text").str(), "0");
    }
    // The same number of Tk commands for 4 rows as for 37.
    EXPECT_EQ(cost[0], cost[1]);
}

// A new estimate renews the table in place: rows kept from the last table carry the new names,
// and their entries and selectors act on the records those names have now.
TEST_F(ParameterWidgetTest, RenewedTableRowsActOnTheirNewNames) {
    table = std::make_unique<Parameter>(root(), names);
    table->pack();
    table->configure("FWHM1", {.fitresult = 2.5, .estimate = 3.0, .code = "FIXED"});
    // Reads the name labels in column 0 from row 1 down, stopping at the first empty row.
    const auto rows_shown = [&] {
        std::vector<std::string> shown;
        for (std::size_t r = 1;; ++r) {
            auto slaves = interp().call("grid", "slaves", *table, "-row", r, "-column", 0).as_strings();
            if (slaves.empty()) return shown;
            shown.push_back(interp().call(slaves[0], "cget", "-text").str());
        }
    };
    *names = {"Slope", "Constant"};
    // The names shrink to two; the renewed rows must show them in order.
    table->renew({{"relief", "flat"}, {"borderwidth", 0}});
    EXPECT_EQ(rows_shown(), *names);
    EXPECT_EQ(table->container().cget("relief").str(), "flat");
    table->row("Constant").entry().call("delete", 0, "end");
    table->row("Constant").entry().call("insert", 0, "7");
    // The old first row now stands for Slope and the second for Constant; typing there reaches
    // Constant's record.
    EXPECT_EQ(table->table().row("Constant").value, 7.0);
    table->row("Slope").code->show_item("POSITIVE");
    EXPECT_EQ(table->table().record("Slope").code, "POSITIVE");
    // Choosing on Slope's row changes only Slope's record.
    EXPECT_EQ(table->table().record("Constant").code, "FREE");

    *names = {"Constant", "Height1", "Position1", "FWHM1", "Height2", "Position2"};
    // Six names, more rows than the last table had.
    table->renew({{"relief", "ridge"}, {"borderwidth", 2}});
    EXPECT_EQ(rows_shown(), *names);
    EXPECT_EQ(table->canvas().cget("relief").str(), "ridge");
    const auto& kept = table->row("Height1");  // the old Constant row, fresh
    // The kept row shows 0, not the 7 typed for Constant before.
    EXPECT_EQ(kept.entry().call("get").str(), "0");
    EXPECT_EQ(kept.code->value.get(), "FREE");
    // FWHM1 had fit result 2.5 before the first renewal and now shows 0.
    EXPECT_EQ(table->row("FWHM1").fitresult().cget("text").str(), "0") << "no record outlives a renewal";
    table->row("Position2").code->show_item("FIXED");
    EXPECT_EQ(table->table().record("Position2").code, "FIXED");
    // Appending "5" to the shown "0" gives "05", which reads as 5.
    table->row("Height1").entry().call("insert", "end", "5");
    EXPECT_EQ(table->table().row("Height1").value, 5.0);
    // Constant, now in the first row, starts again at 0.
    EXPECT_EQ(table->table().row("Constant").value, 0.0);
}

}  // namespace
}  // namespace quarvel
