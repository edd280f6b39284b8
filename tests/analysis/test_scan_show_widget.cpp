// The scan viewers as the user drives them: column choices, "Add column", "Delete", and the
// header and motor views.
#include <functional>
#include <string>

#include "analysis/ScanShowWidget.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

// Shares a three-row scan across the tests; each inner list of data is one column, named by label
// at the same position.
class ScanShowWidgetTest : public tk::testing::TkFixture {
protected:
    // Columns of a small scan: Theta, Monitor, Detector.
    ArrayList data{{1, 1.5, 2}, {1000, 1001, 999}, {3, 40, 5}};
    TextList label{"Theta", "Monitor", "Detector"};

    // Collects column titles in the order columns() returns them, which the tests read as left to
    // right.
    static std::vector<std::string> titles(const ScanShowWidget& w) {
        std::vector<std::string> out;
        for (const auto* c : w.columns()) out.push_back(c->column().title());
        return out;
    }
    // Picks `item` in the selector's menu the way a click on the entry does.
    void choose(const ShowDataWidget& col, const std::string& item) {
        // The menu entry is invoked by the item's position in optlist, so this relies on the menu
        // listing its entries in the same order.
        const auto& items = col.selector().optlist();
        auto index = std::find(items.begin(), items.end(), item) - items.begin();
        col.selector().menu().call("invoke", index);
    }
};

TEST_F(ScanShowWidgetTest, ShowDataOpensTheAskedColumnsLeftToRight) {
    ScanShowWidget w(root());
    // The last argument picks the columns and their order; Detector is second here though it is
    // the scan's third column.
    w.show_data(data, label, "demo.spec", "4.1", {"Theta", "Detector", "Monitor"});
    interp().update();
    EXPECT_EQ(w.titleLabel()->cget("text").str(), "Data of scan 4.1 in demo.spec");
    EXPECT_EQ(titles(w), (TextList{"Theta", "Detector", "Monitor"}));
    EXPECT_EQ(w.col_no(), 3);
    // Side by side, in the order added: packing order and screen positions agree.
    auto cols = w.columns();
    EXPECT_LT(cols[0]->winfo("x").as_int(), cols[1]->winfo("x").as_int());
    EXPECT_LT(cols[1]->winfo("x").as_int(), cols[2]->winfo("x").as_int());
    // A column's text ends every value with a newline, unlike joinLines, and whole values keep
    // ".0": 3 reads "3.0".
    EXPECT_EQ(cols[1]->column().text(), "3.0\n40.0\n5.0\n");
    EXPECT_EQ(cols[1]->selector().value.get(), "Detector");
    EXPECT_EQ(cols[1]->column().textarea().cget("width").as_int(), 20);
}

// One scroll moves every column, so a row's values always stand side by side: by the scroll bar,
// the wheel or the keys of any column, and for a column added or chosen after the scroll.
TEST_F(ScanShowWidgetTest, ColumnsScrollTogether) {
    // Two hundred rows give each text area enough lines to scroll.
    ArrayList longData(3);
    for (int i = 0; i < 200; ++i) {
        longData[0].push_back(i);
        longData[1].push_back(1000 + i);
        longData[2].push_back(2000 + i);
    }
    // The index of the first character shown, as "line.char"; equal indices mean the columns show
    // the same rows, and "1.0" means none has scrolled.
    auto top = [](const ShowDataWidget* c) { return c->column().textarea().call("index", "@0,0").str(); };
    struct Case {
        const char* name;
        std::function<void(ScanShowWidget&)> scroll;
    } cases[] = {
        {"the first column's scroll bar", [](ScanShowWidget& w) {
             w.columns()[0]->column().textarea().call("yview", "moveto", 0.5);
         }},
        {"the last column's text, by units", [](ScanShowWidget& w) {
             w.columns()[2]->column().textarea().call("yview", "scroll", 37, "units");
         }},
        {"a column added after the scroll", [&](ScanShowWidget& w) {
             // Updating before add_col settles the scroll first, so the new column has to pick up
             // the position the others already hold.
             w.columns()[1]->column().textarea().call("yview", "moveto", 0.25);
             w.interp().update();
             w.add_col("Detector");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanShowWidget w(root());
        w.show_data(longData, label, "demo.spec", "4.1", {"Theta", "Monitor", "Detector"});
        interp().update();
        c.scroll(w);
        interp().update();
        const auto cols = w.columns();
        // Without this check, columns all left at the top would pass the comparison below.
        EXPECT_NE(top(cols[0]), "1.0") << "scrolled";
        for (const auto* col : cols) EXPECT_EQ(top(col), top(cols[0]));
    }
}

TEST_F(ScanShowWidgetTest, ChoosingAnotherColumnReplacesValuesAndTitle) {
    ScanShowWidget w(root());
    // With neither source nor scan given, the title is the generic one.
    w.show_data(data, label, std::nullopt, std::nullopt, {"Theta"});
    interp().update();
    EXPECT_EQ(w.titleLabel()->cget("text").str(), "Data");
    const ShowDataWidget& col = *w.columns().at(0);
    choose(col, "Monitor");
    EXPECT_EQ(col.column().title(), "Monitor");
    EXPECT_EQ(col.column().text(), "1000.0\n1001.0\n999.0\n") << "values replaced, not appended";
    EXPECT_EQ(col.selector().value.get(), "Monitor");
    choose(col, "Theta");
    EXPECT_EQ(col.column().text(), "1.0\n1.5\n2.0\n");
    // The text stays read-only between changes.
    EXPECT_EQ(col.column().textarea().cget("state").str(), "disabled");
}

TEST_F(ScanShowWidgetTest, AddColumnAddsTheFirstColumnAtTheRightEnd) {
    ScanShowWidget w(root());
    w.show_data(data, label, "demo.spec", "4.1", {"Detector", "Monitor"});
    interp().update();
    // Add column opens the scan's first column, Theta, whatever is already shown, and places it
    // after the last one.
    w.addButton()->call("invoke");
    interp().update();
    EXPECT_EQ(titles(w), (TextList{"Detector", "Monitor", "Theta"}));
    EXPECT_EQ(w.columns().back()->column().text(), "1.0\n1.5\n2.0\n");
    EXPECT_GT(w.columns()[2]->winfo("x").as_int(), w.columns()[1]->winfo("x").as_int());
    EXPECT_EQ(w.col_no(), 3);
}

TEST_F(ScanShowWidgetTest, DeleteRemovesOneColumnAndTheOthersCloseUp) {
    ScanShowWidget w(root());
    w.show_data(data, label, "demo.spec", "4.1", {"Theta", "Monitor", "Detector"});
    interp().update();
    w.columns()[1]->deleteButton().call("invoke");
    interp().update();
    EXPECT_EQ(titles(w), (TextList{"Theta", "Detector"}));
    // The column that was third now starts where the first one ends, so the deletion leaves no
    // gap.
    EXPECT_EQ(w.columns()[1]->winfo("x").as_int(),
              w.columns()[0]->winfo("x").as_int() + w.columns()[0]->winfo("width").as_int());
    // Adding after a deletion still goes to the right end.
    w.addButton()->call("invoke");
    EXPECT_EQ(titles(w), (TextList{"Theta", "Detector", "Theta"}));
    // Deleting every column leaves an empty view that can be filled again.
    for (const auto* c : w.columns()) c->deleteButton().call("invoke");
    EXPECT_TRUE(w.columns().empty());
    w.addButton()->call("invoke");
    EXPECT_EQ(titles(w), (TextList{"Theta"}));
}

TEST_F(ScanShowWidgetTest, UnknownNamesAndScansWithoutColumns) {
    ScanShowWidget w(root());
    // Epoch is not among the labels, so it is skipped while Detector still opens.
    w.show_data(data, label, "demo.spec", "4.1", {"Epoch", "Detector"});
    EXPECT_EQ(titles(w), (TextList{"Detector"})) << "a name the scan lacks opens no column";
    EXPECT_EQ(w.add_col("Epoch"), nullptr);

    // A scan with names but no data lines (aborted at once): empty columns, no failure.
    ScanShowWidget empty(root());
    // No data with three labels: the column opens under its title with an empty text.
    empty.show_data({}, label, "demo.spec", "9.1", {"Theta"});
    ASSERT_EQ(empty.columns().size(), 1u);
    EXPECT_EQ(empty.columns()[0]->column().text(), "");
    EXPECT_EQ(empty.columns()[0]->column().title(), "Theta");

    ScanShowWidget none(root());
    none.show_data({}, {}, "demo.spec", "9.1", {});
    // With no labels Add column has no first column to open, and it must do nothing without
    // raising a background error.
    none.addButton()->call("invoke");
    EXPECT_TRUE(none.columns().empty());
    EXPECT_TRUE(background_errors.empty());
}

// A long scan opens at once: each column's text goes into its text area in one insert.
TEST_F(ScanShowWidgetTest, LongColumnIsOneInsert) {
    RealArray x(10000);
    // Each value is a quarter of its index, so line n holds (n - 1) / 4.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = double(i) / 4;
    ScanShowWidget w(root());
    w.show_data({x}, {"Theta"}, "big.spec", "1.1", {});
    const ShowDataWidget* col = w.add_col();
    ASSERT_TRUE(col);
    int inserts = 0;
    // An execution trace on the text area calls this with the traced command line first; its
    // second word is the widget subcommand, so only insert calls are counted.
    tk::Command count = interp().command([&](const tk::Args& a) {
        if (a.size() > 0 && a[0].as_list().size() > 1 && a[0].as_list()[1].str() == "insert") ++inserts;
    });
    interp().call("trace", "add", "execution", col->column().textarea(), "enter", count);
    choose(*col, "Theta");
    EXPECT_EQ(inserts, 1);
    std::string text = col->column().text();
    // Ten thousand newlines, one ending each value, the last one included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10000);
    EXPECT_EQ(text.substr(0, 15), "0.0\n0.25\n0.5\n0.");
    EXPECT_EQ(col->column().textarea().call("get", "10000.0", "10000.end").str(), "2499.75");
}

TEST_F(ScanShowWidgetTest, HeaderView) {
    ScanShowWidget w(root());
    w.show_header({"#S 4 ascan th 0 1 10 1", "#D Mon Dec 14 2026", "#N 3"}, "demo.spec", "4.1");
    interp().update();
    ASSERT_TRUE(w.view());
    EXPECT_EQ(w.view()->title(), "Header of scan 4.1 in demo.spec");
    // Each header line is shown on its own line, each ending in a newline.
    EXPECT_EQ(w.view()->text(), "#S 4 ascan th 0 1 10 1\n#D Mon Dec 14 2026\n#N 3\n");
    EXPECT_TRUE(w.view()->winfo("ismapped").as_bool());
    EXPECT_EQ(w.view()->textarea().cget("wrap").str(), "none");
    EXPECT_EQ(w.view()->textarea().cget("state").str(), "disabled");
    // Typing into the view changes nothing.
    w.view()->textarea().call("insert", "end", "typed");
    EXPECT_EQ(w.view()->text(), "#S 4 ascan th 0 1 10 1\n#D Mon Dec 14 2026\n#N 3\n");

    ScanShowWidget bare(root());
    bare.show_header({"#S 1 timescan"});
    // Without file and scan the header title falls back to its generic text.
    EXPECT_EQ(bare.view()->title(), "Header file scan");
}

TEST_F(ScanShowWidgetTest, MotorViewTitleAndLines) {
    ScanShowWidget w(root());
    w.show_motor({0.5, -12}, TextList{"Theta", "chi"}, "demo.spec", "4.1");
    interp().update();
    EXPECT_EQ(w.view()->title(), "Motor positions in scan \n4.1 in demo.spec");
    // Each line is the name, " : ", a tab and the value; -12 reads "-12.0".
    EXPECT_EQ(w.view()->text(), "Theta : \t0.5\nchi : \t-12.0\n");
    EXPECT_EQ(w.view()->textarea().cget("width").as_int(), 20);

    ScanShowWidget bare(root());
    bare.show_motor({0.5, -12});
    // Without names, the generic title and bare values, one to a line.
    EXPECT_EQ(bare.view()->title(), "Motor position");
    EXPECT_EQ(bare.view()->text(), "0.5\n-12.0\n");
}

// Each viewer window is named after what it shows, on one line, not after its widget path.
TEST_F(ScanShowWidgetTest, WindowTitleNamesTheView) {
    struct Case {
        std::function<void(ScanShowWidget&)> show;
        std::string title;
    } cases[] = {
        {[](ScanShowWidget& w) { w.show_header({"#S 4 ascan"}, "demo.spec", "4.1"); }, "Header of scan 4.1 in demo.spec"},
        {[](ScanShowWidget& w) { w.show_motor({0.5}, TextList{"Theta"}, "demo.spec", "4.1"); },
         "Motor positions in scan 4.1 in demo.spec"},
        {[this](ScanShowWidget& w) { w.show_data(data, label, "demo.spec", "4.1"); }, "Data of scan 4.1 in demo.spec"},
        {[](ScanShowWidget& w) { w.show_header({"#S 1 timescan"}); }, "Header file scan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        ScanShowWidget w(root());
        c.show(w);
        // The motor view's window title drops the line break its view title holds, so both read on
        // one line.
        EXPECT_EQ(interp().call("wm", "title", w).str(), c.title);
    }
}

TEST_F(ScanShowWidgetTest, MotorNamesAndValuesOfDifferentCountsLeaveTheWindowEmpty) {
    ScanShowWidget w(root());
    w.show_motor({0.5, -12, 3}, TextList{"Theta", "chi"}, "demo.spec", "4.1");
    interp().update();
    // Three values for two names: a message is printed, nothing is gridded into the window and the
    // view stays empty.
    EXPECT_EQ(output_lines(), TextList{"Little problem"});
    EXPECT_TRUE(interp().call("grid", "slaves", w).as_list().empty());
    EXPECT_EQ(w.view()->text(), "");
}

}  // namespace
}  // namespace quarvel
