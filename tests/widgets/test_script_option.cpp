// The option-sheet toolkit: field values over every class, validators, linked check buttons,
// choosers, sheets and the modal sheet dialog.
#include "widgets/ScriptOption.hpp"

#include <chrono>
#include <filesystem>
#include <functional>

#include "tk/Blt.hpp"
#include "widgets/dialogbox.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel::scriptoption {
namespace {

using namespace std::chrono_literals;

// --- validators (no display) --------------------------------------------------------------

TEST(ScriptOptionValidate, AcceptsAndRefusesWithTheMessage) {
    // what labels the trace; error is the text the InvalidField carries.
    struct Case {
        const char* what;
        Validator v;
        Value value;
        std::string error;  // "" when accepted
    };
    // Leading and trailing blanks are accepted by IsFloat, a missing value prints as <None>, zero
    // passes both IsPositive and IsNegative, MinMax bounds are inclusive and either may be absent,
    // bounds print with six decimals, and a list is checked element by element and reports the
    // element that fails.
    const std::vector<Case> cases = {
        {"float text", std::make_shared<IsFloat>(), Value(" 2.5 "), ""},
        {"float word", std::make_shared<IsFloat>(), Value("abc"), "x: <abc> should be a number."},
        {"float none", std::make_shared<IsFloat>(), Value(), "x: <None> should be a number."},
        {"positive zero", std::make_shared<IsPositive>(), Value("0"), ""},
        {"positive neg", std::make_shared<IsPositive>(), Value("-1"), "x: <-1> should be a positive number."},
        {"positive word", std::make_shared<IsPositive>(), Value("a"), "x: <a> should be a number."},
        {"negative zero", std::make_shared<IsNegative>(), Value(std::int64_t(0)), ""},
        {"negative pos", std::make_shared<IsNegative>(), Value(0.5), "x: <0.5> should be a negative number."},
        {"minmax only max", std::make_shared<MinMax>(std::nullopt, 10.0), Value("-1e300"), ""},
        {"minmax below", std::make_shared<MinMax>(1.0, 10.0), Value("0.5"),
         "x: <0.5> should be greater than 1.000000."},
        {"minmax above", std::make_shared<MinMax>(1.0, 10.0), Value("11"), "x: <11> should be lower than 10.000000."},
        {"minmax edge", std::make_shared<MinMax>(1.0, 10.0), Value("10"), ""},
        {"nonblank empty", std::make_shared<NonBlank>(), Value(""), "x: <> should be non-blank."},
        {"nonblank none", std::make_shared<NonBlank>(), Value(), "x: <None> should be non-blank."},
        {"nonblank text", std::make_shared<NonBlank>(), Value("a"), ""},
        {"list element", std::make_shared<IsFloat>(), Value(TextList{"1", "b"}), "x: <b> should be a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string got;
        try {
            // check_value throws on a refusal; got stays empty when the value is accepted.
            check_value({c.v}, "x", c.value);
        } catch (const InvalidField& e) {
            got = e.text;
        }
        EXPECT_EQ(got, c.error);
    }
}

// The flags are the states after one click and the index is the box clicked; checked boxes are
// kept a leading run: box 2 checked in {f,f,t} pulls 0 and 1 in, box 0 unchecked clears all, box 1
// unchecked in {t,f,t} drops box 2.
TEST(ScriptOptionLinked, CheckingPullsEarlierUncheckingDropsLater) {
    EXPECT_EQ(link_checks({false, false, true}, 2), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(link_checks({false, true, true}, 0), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(link_checks({true, false, true}, 1), (std::vector<bool>{true, false, false}));
    // Asking for the first 5 of 3 boxes checks all three.
    EXPECT_EQ(first_checked(3, 5), (std::vector<bool>{true, true, true}));
}

// --- fields -------------------------------------------------------------------------------

class ScriptOptionTest : public tk::testing::TkFixture {
protected:
    // Builds one field alone on a sheet; returns the rows it used.
    int build(const FieldPtr& f) {
        // One sheet named "t" with a single line holding only this field.
        sheet = std::make_shared<Sheet>("t", Sheet::Lines{{f}});
        sheet->build(root());
        sheet->frame()->pack();
        interp().update();
        // grid size on the sheet's frame returns columns then rows; element 1 is the row count.
        return int(interp().call("grid", "size", *sheet->frame()).as_list()[1].as_int());
    }
    std::shared_ptr<Sheet> sheet;
};

TEST_F(ScriptOptionTest, EveryFieldClassShowsAndReturnsItsValue) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        const char* what;
        std::function<FieldPtr()> make;
        Value set;
        Value expect;
        Value blank;  // getvalue() after set(none)
        int rows;
    };
    // Entries trim blanks, a relative file or folder path is completed from the working directory,
    // a select shows its first choice once cleared, a header adds a row to a radio, and text,
    // space, separator and title fields hold no value but take the rows given.
    const std::vector<Case> cases = {
        {"entry", [] { return std::make_shared<EntryField>(FieldOptions{.name = "e"}, "E", "mm"); }, Value("  a b "),
         Value("a b"), Value(), 1},
        {"double entry", [] { return std::make_shared<DoubleEntryField>(); }, Value(TextList{"1", "2"}),
         Value(TextList{"1", "2"}), Value(TextList{"", ""}), 1},
        {"check entry", [] { return std::make_shared<CheckEntryField>(); }, Value("5"), Value("5"), Value(), 1},
        {"check entry full", [] { return std::make_shared<CheckEntryField>(FieldOptions{}, "L", 1, true); },
         Value("5"), Value(TextList{"5", "1"}), Value(TextList{"", "0"}), 1},
        {"linked check", [] { return std::make_shared<LinkedCheckField>(FieldOptions{}, TextList{"a", "b", "c"}); },
         Value(std::int64_t(2)), Value(std::int64_t(2)), Value(std::int64_t(0)), 3},
        {"linked check entry",
         [] { return std::make_shared<LinkedCheckEntryField>(FieldOptions{}, TextList{"a", "b", "c"}); },
         Value(TextList{"x", "y"}), Value(TextList{"x", "y"}), Value(TextList{}), 3},
        {"check", [] { return std::make_shared<CheckField>(); }, Value(std::int64_t(1)), Value(std::int64_t(1)),
         Value(std::int64_t(0)), 1},
        {"radio with header",
         [] { return std::make_shared<RadioField>(FieldOptions{}, "Head", TextList{"a", "b", "c"}); },
         Value(std::int64_t(2)), Value(std::int64_t(2)), Value(std::int64_t(0)), 4},
        {"select text", [] { return std::make_shared<SelectField>(FieldOptions{}, "S", TextList{"a", "b"}); },
         Value("b"), Value("b"), Value("a"), 1},
        {"select index", [] { return std::make_shared<SelectField>(FieldOptions{}, "S", TextList{"a", "b"}, true); },
         Value(std::int64_t(1)), Value(std::int64_t(1)), Value(std::int64_t(0)), 1},
        {"colour", [] { return std::make_shared<ColorField>(); }, Value("blue"), Value("blue"), Value("blue"), 1},
        {"edit entry", [] { return std::make_shared<EditEntryField>(); }, Value("v"), Value("v"), Value(), 1},
        {"file input", [] { return std::make_shared<FileInput>(); }, Value("d/f.txt"), Value(cwd + "/d/f.txt"),
         Value(), 1},
        {"file output", [] { return std::make_shared<FileOutput>(); }, Value("/tmp/o"), Value("/tmp/o"), Value(), 1},
        {"dir input", [] { return std::make_shared<DirInput>(); }, Value("d"), Value(cwd + "/d"), Value(), 1},
        {"dir output", [] { return std::make_shared<DirOutput>(); }, Value("/tmp"), Value("/tmp"), Value(), 1},
        {"edit file", [] { return std::make_shared<EditFileInput>(); }, Value("/a/b"), Value("/a/b"), Value(), 1},
        {"text", [] { return std::make_shared<TextField>(); }, Value("x"), Value(), Value(), 1},
        {"space", [] { return std::make_shared<SpaceField>(2); }, Value("x"), Value(), Value(), 2},
        {"separator", [] { return std::make_shared<SeparatorField>(); }, Value("x"), Value(), Value(), 3},
        {"title", [] { return std::make_shared<TitleField>("T"); }, Value("x"), Value(), Value(), 1},
    };
    // Each case builds a fresh sheet and drops it at the end, so widgets never carry over between
    // cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FieldPtr f = c.make();
        EXPECT_EQ(build(f), c.rows);
        f->set(c.set);
        // lastvalue is what set was given, before the field normalises it into getvalue.
        EXPECT_EQ(f->lastvalue(), c.set);
        EXPECT_EQ(f->getvalue(), c.expect);
        // Fields without a value contribute nothing to get(); the others give one entry under
        // their own name.
        if (f->isnull()) {
            EXPECT_TRUE(f->get().empty());
        } else {
            EXPECT_EQ(f->get(), (Values{{f->name(), c.expect}}));
        }
        f->set(Value());
        // The colour field's value after clearing is not checked.
        if (std::string(c.what) != "colour") {
            EXPECT_EQ(f->getvalue(), c.blank);
        }
        sheet.reset();
    }
}

// Each class has its default name, the default value shows once built, setdefault() restores it
// over any typed value, and setdefault with an argument shows that value.
TEST_F(ScriptOptionTest, DefaultNamesAndDefaultsShowOnBuild) {
    EXPECT_EQ(EntryField().name(), "SimpleEntry");
    EXPECT_EQ(CheckEntryField().name(), "OptionEntry");
    EXPECT_EQ(LinkedCheckEntryField().name(), "LinkedCheckField");
    EXPECT_EQ(RadioField().default_value(), Value(std::int64_t(0)));
    auto e = std::make_shared<EntryField>(FieldOptions{.name = "k", .default_value = Value("7")});
    build(e);
    EXPECT_EQ(e->getvalue(), Value("7"));
    e->set(Value("8"));
    e->setdefault();
    EXPECT_EQ(e->getvalue(), Value("7"));
    e->setdefault(Value("9"));
    EXPECT_EQ(e->getvalue(), Value("9"));
}

// Invoking check buttons applies the same rule as link_checks, the entries' state follows their
// boxes, and the value is the texts of the checked entries, empty when none is checked.
TEST_F(ScriptOptionTest, LinkedChecksFollowTheUserAndEnableTheirEntries) {
    auto f = std::make_shared<LinkedCheckEntryField>(FieldOptions{.name = "l"}, TextList{"a", "b", "c"});
    build(f);
    f->check_button(2).call("invoke");  // checking the third checks all three
    EXPECT_EQ(f->getvalue(), Value(TextList{"", "", ""}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f->entry(i).cget("state").str(), "normal");
    f->check_button(0).call("invoke");  // unchecking the first unchecks all three
    EXPECT_EQ(f->getvalue(), Value(TextList{}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(f->entry(i).cget("state").str(), "disabled");

    // LinkedCheckField's value is how many boxes are checked: with all three checked, unchecking
    // the second drops the third too, leaving 1.
    auto c = std::make_shared<LinkedCheckField>(FieldOptions{}, TextList{"a", "b", "c"});
    build(c);
    c->set(Value(std::int64_t(3)));
    c->check_button(1).call("invoke");
    EXPECT_EQ(c->getvalue(), Value(std::int64_t(1)));
}

// The entry is disabled until its box is checked; unchecked, the field gives no value whatever the
// entry holds.
TEST_F(ScriptOptionTest, CheckEntryIsEditableOnlyWhileChecked) {
    auto f = std::make_shared<CheckEntryField>(FieldOptions{}, "On", 1);
    build(f);
    EXPECT_EQ(f->entry().cget("state").str(), "disabled");
    f->check_button().call("invoke");
    EXPECT_EQ(f->entry().cget("state").str(), "normal");
    f->entry().call("insert", 0, "12");
    EXPECT_EQ(f->getvalue(), Value("12"));
    f->check_button().call("invoke");
    EXPECT_EQ(f->getvalue(), Value());
}

// chooser stands in for the Tk file dialog and gets its command and options; the current value is
// split into initialdir and initialfile, the label becomes the title, and an empty answer, as from
// a cancel, keeps the value.
TEST_F(ScriptOptionTest, ChoosersStartAtTheValueAndCancellingKeepsIt) {
    auto f = std::make_shared<FileInput>(FieldOptions{}, "Pick", FileInput::Types{{"spec", "*.spec"}});
    build(f);
    std::vector<std::pair<std::string, tk::Options>> asked;
    std::string answer = "/data/new.spec";
    f->chooser = [&](const std::string& cmd, const tk::Options& o) {
        asked.emplace_back(cmd, o);
        return answer;
    };
    f->set(Value("/data/old.spec"));
    f->button().call("invoke");
    EXPECT_EQ(f->getvalue(), Value("/data/new.spec"));
    answer = "";
    f->button().call("invoke");
    EXPECT_EQ(f->getvalue(), Value("/data/new.spec"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].first, "tk_getOpenFile");
    // Returns an option's text by name, or "<absent>" when the option was not passed.
    auto opt = [&](const tk::Options& o, const char* n) {
        for (const auto& x : o)
            if (x.name == n) return x.value.str();
        return std::string("<absent>");
    };
    EXPECT_EQ(opt(asked[0].second, "initialdir"), "/data");
    EXPECT_EQ(opt(asked[0].second, "initialfile"), "old.spec");
    EXPECT_EQ(opt(asked[0].second, "title"), "Pick");

    auto out = std::make_shared<FileOutput>();
    auto dir = std::make_shared<DirOutput>();
    // FileOutput asks with tk_getSaveFile and DirOutput with tk_chooseDirectory, the latter with
    // mustexist 0.
    for (const auto& [field, cmd] : {std::pair<std::shared_ptr<FileInput>, std::string>{out, "tk_getSaveFile"},
                                     {dir, "tk_chooseDirectory"}}) {
        build(field);
        // cmd is copied into c so each chooser compares against its own text.
        field->chooser = [&, c = cmd](const std::string& got, const tk::Options& o) {
            EXPECT_EQ(got, c);
            if (got == "tk_chooseDirectory") {
                EXPECT_EQ(opt(o, "mustexist"), "0");
            }
            return std::string("/x");
        };
        field->choose();
        EXPECT_EQ(field->getvalue(), Value("/x"));
    }
}

// Both edit buttons hand the field's current value to the command; seen records them in invoke
// order.
TEST_F(ScriptOptionTest, EditButtonsHandTheValueToTheCommand) {
    std::vector<Value> seen;
    auto e = std::make_shared<EditEntryField>(FieldOptions{}, "U", [&](const Value& v) -> std::optional<std::string> {
        seen.push_back(v);
        return std::nullopt;  // none keeps the text
    });
    build(e);
    e->set(Value("a"));
    e->button().call("invoke");
    EXPECT_EQ(e->getvalue(), Value("a"));
    auto f = std::make_shared<EditFileInput>(FieldOptions{}, "F", FileInput::Types{{"all files", "*"}},
                                             [&](const Value& v) -> std::optional<std::string> {
                                                 seen.push_back(v);
                                                 return std::nullopt;  // always replaces: empties it
                                             });
    build(f);
    f->set(Value("/p"));
    f->edit_button().call("invoke");
    EXPECT_EQ(f->getvalue(), Value());
    EXPECT_EQ(seen, (std::vector<Value>{Value("a"), Value("/p")}));
}

// callback() fires the event only when the value differs from the one last reported: the first
// call with the entry empty and the third after no change fire nothing.
TEST_F(ScriptOptionTest, CallbackFiresOnlyOnChange) {
    EventHandler eh;
    std::vector<std::pair<std::string, Value>> fired;
    // The handler records the field name and value carried in the arguments.
    eh.register_("field.changed", Callback("rec", this, [&](const Args& a) {
                     fired.emplace_back(a.field->name, a.field->value);
                 }));
    auto f = std::make_shared<EntryField>(FieldOptions{.name = "k", .eh = &eh, .event = eh.create("field.changed")});
    build(f);
    f->callback();
    f->entry().call("insert", 0, "3");
    f->callback();
    f->callback();
    EXPECT_EQ(fired, (std::vector<std::pair<std::string, Value>>{{"k", Value("3")}}));
}

// Fields on one line sit side by side, each taking COLWIDTH columns plus its shift, and each line
// starts below all rows used above; a radio without a header takes one row per choice.
TEST_F(ScriptOptionTest, SheetLinesPlaceFieldsByColumnWidthAndShift) {
    auto a = std::make_shared<EntryField>(FieldOptions{.name = "a"});
    auto b = std::make_shared<EntryField>(FieldOptions{.name = "b", .shift = 1});
    auto c = std::make_shared<RadioField>(FieldOptions{.name = "c"}, std::nullopt, TextList{"x", "y"});
    auto d = std::make_shared<CheckField>(FieldOptions{.name = "d"});
    Sheet s("S", {{a, b}, {c}, {d}});
    s.build(root());
    auto info = [&](const tk::Window& w, const char* key) {
        auto l = interp().call("grid", "info", w).as_strings();
        for (std::size_t i = 0; i + 1 < l.size(); i += 2)
            if (l[i] == key) return std::stoi(l[i + 1]);
        return -1;
    };
    EXPECT_EQ(info(a->entry(), "-column"), 1);
    // b starts COLWIDTH plus its shift of 1 along, and its entry sits one column past its start,
    // as a's does at column 1.
    EXPECT_EQ(info(b->entry(), "-column"), COLWIDTH + 1 + 1);
    EXPECT_EQ(info(c->radio(1), "-row"), 2);
    EXPECT_EQ(info(d->check_button(), "-row"), 3);  // below the radio's two rows
    // set ignores names no field has, get lists every field with none for an empty entry and 0 for
    // the radio, and reset clears the values.
    s.set({{"a", Value("1")}, {"d", Value(std::int64_t(1))}, {"zz", Value("ignored")}});
    EXPECT_EQ(s.get(), (Values{{"a", Value("1")}, {"b", Value()}, {"c", Value(std::int64_t(0))},
                               {"d", Value(std::int64_t(1))}}));
    s.reset();
    EXPECT_EQ(s.get().at("a"), Value());
}

// --- the sheet dialog ---------------------------------------------------------------------

// A list of one sheet asked for as a notebook (by the flag or by type) opens as a notebook of
// one tab holding that sheet's fields, and returns its values; asked for plainly it opens plain.
TEST_F(ScriptOptionTest, OneSheetListOpensAsOneTabAndReturnsItsValues) {
    const struct {
        const char* what;
        bool notebook;
        std::optional<std::string> type;
        bool opens_as_notebook;
    } cases[] = {
        {"notebook flag", true, std::nullopt, true},
        {"notebook type", false, std::string("notebook"), true},
        {"plain", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto e = std::make_shared<EntryField>(FieldOptions{.name = "Sensitivity"}, "Sensitivity");
        auto sheet1 = std::make_shared<Sheet>("Weight & Search", Sheet::Lines{{e}}, "help");
        // No master is given; init values take precedence over default_values as the starting
        // value, so the entry opens at 4, and the default button later loads 3.25.
        SheetDialog dlg(std::nullopt, {.title = "Dravik Config",
                                       .sheets = {{sheet1}},
                                       .notebook = c.notebook,
                                       .type = c.type,
                                       .default_values = Values{{"Sensitivity", Value("3.25")}},
                                       .init = Values{{"Sensitivity", Value("4")}}});
        // For a notebook, tab cget -window gives the page widget, and the entry's path must begin
        // with that page's path.
        ASSERT_EQ(dlg.frame().is_notebook(), c.opens_as_notebook);
        if (c.opens_as_notebook) {
            EXPECT_EQ(dlg.frame().notebook()->call("size").as_int(), 1);
            EXPECT_EQ(dlg.frame().notebook()->get(0), "Weight & Search");
            // The sheet's field is on that tab's page, not beside the notebook.
            const std::string page = dlg.frame().notebook()->call("tab", "cget", "Weight & Search", "-window").str();
            EXPECT_EQ(e->entry().path().rfind(page + ".", 0), 0u) << e->entry().path() << " not in " << page;
        }
        EXPECT_EQ(interp().call("wm", "title", dlg).str(), "Dravik Config");
        // The timer runs inside run()'s wait loop; 30 ms gives the dialog time to map before its
        // buttons are pressed.
        tk::Timer t = interp().after(30ms, [&] {
            EXPECT_TRUE(e->entry().winfo("ismapped").as_bool());
            EXPECT_EQ(e->getvalue(), Value("4"));
            dlg.button("default").call("invoke");
            EXPECT_EQ(e->getvalue(), Value("3.25"));
            dlg.button("reset").call("invoke");
            EXPECT_EQ(e->getvalue(), Value());
            e->set(Value("5"));
            dlg.button("OK").call("invoke");
        });
        // run returns the values when OK closes the dialog and nothing when it is cancelled.
        auto r = dlg.run();
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (Values{{"Sensitivity", Value("5")}}));
    }
}

// On OK every invalid field is listed in one box titled with the dialog title plus " - ERROR", one
// line per field; the dialog stays open, Escape then cancels, and no grab remains afterwards.
TEST_F(ScriptOptionTest, SeveralInvalidFieldsShowInOneBoxAndTheDialogStaysOpen) {
    auto a = std::make_shared<EntryField>(FieldOptions{.name = "a", .validate = {std::make_shared<IsFloat>()}});
    auto b = std::make_shared<EntryField>(FieldOptions{.name = "b", .validate = {std::make_shared<NonBlank>()}});
    SheetDialog dlg(root(), {.title = "T", .sheets = {{std::make_shared<Sheet>("S", Sheet::Lines{{a}, {b}})}},
                             .noreset = true});
    // With noreset there is no reset button, and asking for it throws invalid_argument.
    EXPECT_THROW(dlg.button("reset"), std::invalid_argument);
    bool open_after_ok = false;
    tk::Timer t = interp().after(30ms, [&] {
        a->set(Value("x"));
        dlg.button("OK").call("invoke");
        // Still open means no result yet and the window in its normal state.
        open_after_ok = !dlg.result && interp().call("wm", "state", dlg).str() == "normal";
        // Focus is forced onto the dialog before the Escape key is sent to it.
        interp().call("focus", "-force", dlg);
        interp().call("event", "generate", dlg, "<Escape>");
    });
    EXPECT_FALSE(dlg.run());
    EXPECT_TRUE(open_after_ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "T - ERROR");
    EXPECT_EQ(boxes[0].message, "a: <x> should be a number.\nb: <None> should be non-blank.");
    EXPECT_EQ(interp().call("grab", "current").str(), "");
}

// A field made without a name answers to its class's default name; the file and folder
// fields all take FileInput's.
TEST(ScriptOptionNames, EveryFieldClassHasItsDefaultName) {
    // Each maker paired with the name its field must report when built without one.
    const std::vector<std::pair<std::function<FieldPtr()>, std::string>> cases = {
        {[] { return std::make_shared<EntryField>(); }, "SimpleEntry"},
        {[] { return std::make_shared<DoubleEntryField>(); }, "DoubleEntry"},
        {[] { return std::make_shared<CheckEntryField>(); }, "OptionEntry"},
        {[] { return std::make_shared<LinkedCheckEntryField>(FieldOptions{}, TextList{"a"}); }, "LinkedCheckField"},
        {[] { return std::make_shared<LinkedCheckField>(FieldOptions{}, TextList{"a"}); }, "LinkedCheckField"},
        {[] { return std::make_shared<CheckField>(); }, "CheckField"},
        {[] { return std::make_shared<RadioField>(FieldOptions{}, std::nullopt, TextList{"a"}); }, "RadioField"},
        {[] { return std::make_shared<SelectField>(FieldOptions{}, "S", TextList{"a"}); }, "SelectField"},
        {[] { return std::make_shared<ColorField>(); }, "ColorField"},
        {[] { return std::make_shared<EditEntryField>(); }, "EditEntry"},
        {[] { return std::make_shared<FileInput>(); }, "FileInput"},
        {[] { return std::make_shared<FileOutput>(); }, "FileInput"},
        {[] { return std::make_shared<DirInput>(); }, "FileInput"},
        {[] { return std::make_shared<DirOutput>(); }, "FileInput"},
        {[] { return std::make_shared<EditFileInput>(); }, "FileInput"},
    };
    for (const auto& [make, name] : cases) {
        const FieldPtr f = make();
        EXPECT_EQ(f->name(), name) << "the class whose default is " << name;
    }
}

// The sheet dialog runs modally as the other dialogs do: it takes the grab once it is mapped,
// however late the window manager maps it, and says on standard error when another
// application keeps the grab from it.
TEST_F(ScriptOptionTest, SheetDialogTakesTheGrabOnceMappedOrSaysWhyNot) {
    // A row with mapAfterMs of -1 leaves the dialog mapped from the start.
    struct Row {
        const char* name;
        int mapAfterMs;  // >= 0: withdrawn, and mapped this late
        bool foreign;    // another application holds a grab throughout
        bool grabbed;
    };
    const std::vector<Row> rows = {
        {"mapped at once", -1, false, true},
        {"mapped late", 1500, false, true},
        {"foreign grab kept", -1, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<tk::Interp> other;
        std::unique_ptr<tk::Widget> holder;
        // A frame in a second interpreter takes the grab first and keeps it until the row ends.
        if (r.foreign) {
            other = std::make_unique<tk::Interp>();
            holder = std::make_unique<tk::Widget>(tk::Window::root(*other), "frame",
                                                  tk::Options{{"width", 20}, {"height", 20}});
            holder->pack({});
            other->update();
            other->call("grab", "set", *holder);
        }
        auto e = std::make_shared<EntryField>(FieldOptions{.name = "e"});
        SheetDialog dlg(root(), {.title = "Probe", .sheets = {{std::make_shared<Sheet>("S", Sheet::Lines{{e}})}}});
        tk::Timer map;
        // Withdrawing and later deiconifying the dialog makes the window manager map it late.
        if (r.mapAfterMs >= 0) {
            interp().call("wm", "withdraw", dlg);
            map = interp().after(std::chrono::milliseconds(r.mapAfterMs), [&] { interp().call("wm", "deiconify", dlg); });
        }
        // The check waits for the later of the mapping and MyDialog::grabLimit, plus 300 ms; for
        // the late row with a limit under 1500 ms it runs at 1800 ms.
        const int checkAt = std::max(r.mapAfterMs, int(MyDialog::grabLimit.count())) + 300;
        std::string grab = "(not checked)";
        tk::Timer check = interp().after(std::chrono::milliseconds(checkAt), [&] {
            grab = interp().call("grab", "current").str();
            dlg.cancel();
        });
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(dlg.run());
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (r.grabbed) {
            EXPECT_EQ(grab, dlg.path());
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(grab, dlg.path());
            EXPECT_NE(err.find("\"Probe\" runs without its input grab"), std::string::npos) << err;
        }
        // The holder widget is destroyed before the interpreter it lives in.
        holder.reset();
        other.reset();
    }
}

}  // namespace
}  // namespace quarvel::scriptoption
