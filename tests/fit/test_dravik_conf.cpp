// The fit window's configuration menu: the "Dravik Config" dialog, configuration files and
// the defaults, and the window following every change.
#include "fit/QuarvelDravik.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>

#include "../support/tempfiles.hpp"
#include "fit/DravikConfCore.hpp"
#include "tk/Blt.hpp"
#include "tk/testing/TkFixture.hpp"

namespace quarvel {
namespace {

using namespace std::chrono_literals;
using scriptoption::Values;

// Each test gets a fresh temporary directory as HOME and one ten-point curve; `boxes` is read by
// the tests and cleared before the steps they check.
class DravikConfTest : public tk::testing::TkFixture {
protected:
    testutil::TempDir dir;
    // A single peak of 20 at x = 4 over a baseline of 1 to 4.
    std::vector<double> x{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, y{1, 2, 4, 9, 20, 9, 4, 2, 1, 1};
    void SetUp() override {
        // Set after the base SetUp, with overwrite on, so every default-file path the window
        // builds, such as HOME/.dravikdefaults, lands in the test's directory.
        TkFixture::SetUp();
        ::setenv("HOME", dir.path().c_str(), 1);
    }
    // The field of that name in the dialog's sheets.
    static scriptoption::FieldPtr field(const scriptoption::SheetDialogOptions& o, const std::string& name) {
        // Walks every line of sheets, every sheet in it and every field of that sheet, and returns
        // the first field with that name.
        for (const auto& line : o.sheets)
            for (const auto& sheet : line)
                for (const auto& f : sheet->all_fields())
                    if (f->name() == name) return f;
        // No field of that name gives nullptr, which callers must test before dereferencing.
        return nullptr;
    }
};

TEST_F(DravikConfTest, ConfigureAppliesEveryKeyButAYFactorThatIsNotANumber) {
    Dravik w(root(), DravikData{.xdata = x, .ydata = y});
    boxes.clear();
    std::vector<std::string> tabs;
    // Replacing rundialog lets the test drive a real dialog: it reads the tab labels, edits
    // fields, then presses OK as a user would, and askconfig receives what d.run() returns.
    w.conf().rundialog = [&](scriptoption::SheetDialogOptions o) {
        scriptoption::SheetDialog d(tk::Window(w), o);
        for (int i = 0; i < 4; ++i) tabs.push_back(d.frame().notebook()->get(i));
        EXPECT_EQ(field(o, "Sensitivity")->getvalue(), Value("3.25"));
        // The one bad value: the other three edits must still be applied.
        field(o, "Yscaling")->set(Value("abc"));
        field(o, "Sensitivity")->set(Value("4"));
        // TheoryIndex 1 and WeightFlag 1 are checked below as "Background & Lorentz" and
        // "Statistical".
        field(o, "TheoryIndex")->set(Value(std::int64_t(1)));
        field(o, "WeightFlag")->set(Value(std::int64_t(1)));
        // d.run() only returns once the dialog ends, so the OK press is scheduled before it and
        // fires 20 ms into the wait.
        tk::Timer t = interp().after(20ms, [&] { d.button("OK").call("invoke"); });
        return d.run();
    };
    w.conf().askconfig();
    EXPECT_EQ(tabs, (std::vector<std::string>{"Fit Theory", "Background", "Constraints", "Weight & Search"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message, "Y factor: Yscaling must be a number");
    // The refused Yscaling keeps its earlier double value 1.0.
    EXPECT_EQ(std::get<double>(w.fitconfig().at("Yscaling")), 1.0);
    // A number typed into Sensitivity is kept as the string "4", not converted to a double.
    EXPECT_EQ(std::get<std::string>(w.fitconfig().at("Sensitivity")), "4");  // stored as typed
    EXPECT_EQ(w.core().selected_th(), "Background & Lorentz");  // the window followed the change
    EXPECT_EQ(w.weight_selector().value.get(), "Statistical");
}

TEST_F(DravikConfTest, SavedConfigurationLoadsBackWithTypesAndGeometry) {
    Dravik w(root(), DravikData{.xdata = x, .ydata = y}, {.geometry = "610x430+20+30"});
    interp().update();
    w.fitconfig()["Label"] = std::string("a b");
    w.fitconfig()["Sensitivity"] = 2.75;
    w.fitconfig()["FwhmPoints"] = std::string("5");
    const fit::FitConfig saved_before = w.fitconfig();
    const auto file = (dir.path() / "my.cfg").string();
    std::vector<std::string> proposed;
    // Stands in for the file dialog: it records the name proposed for the last field of the first
    // sheet and answers with the test's file.
    w.conf().rundialog = [&](scriptoption::SheetDialogOptions o) -> std::optional<Values> {
        const std::string key = o.sheets.at(0).at(0)->all_fields().back()->name();
        proposed.push_back(scriptoption::to_text(o.init.value_or(Values{}).at(key)));
        return Values{{key, Value(file)}};
    };
    w.conf()._saveconfig();
    const fit::FitConfig saved = fit::read_config(file);
    // Every key must survive the round trip with its type; Geometry and outfile differ, and for
    // Geometry only its size part is checked below.
    for (const auto& [k, v] : saved_before) {
        SCOPED_TRACE(k);
        if (k != "Geometry" && k != "outfile") {
            EXPECT_EQ(saved.at(k), v);
        }
    }
    EXPECT_EQ(std::get<std::string>(saved.at("Geometry")).substr(0, 7), "610x430");
    // The second save is there only to capture what it proposes.
    w.conf()._saveconfig();
    ASSERT_EQ(proposed.size(), 2u);
    // With no earlier save the proposal is the defaults file under HOME.
    EXPECT_EQ(proposed[0], (dir.path() / ".dravikdefaults").string());
    EXPECT_EQ(proposed[1], file) << "the next Save Config proposes the last file";

    w.fitconfig()["Sensitivity"] = 9.0;
    // Label changed to an integer; loading must restore the string "a b", so types come from the
    // file and not from the current record.
    w.fitconfig()["Label"] = 3LL;
    // The window is moved and resized so that the check below shows the file's geometry being
    // applied.
    interp().call("wm", "geometry", w, "500x300+10+10");
    interp().update();
    w.conf()._loadconfig();
    interp().update();
    EXPECT_EQ(std::get<double>(w.fitconfig().at("Sensitivity")), 2.75);
    EXPECT_EQ(std::get<std::string>(w.fitconfig().at("Label")), "a b");
    EXPECT_EQ(std::get<std::string>(w.fitconfig().at("FwhmPoints")), "5");
    EXPECT_EQ(interp().call("wm", "geometry", w).str().substr(0, 7), "610x430");

    // A file that does not exist gives a box naming its path.
    w.conf().loadconfig((dir.path() / "missing.cfg").string());
    EXPECT_EQ(boxes.back().message, "Error reading file " + (dir.path() / "missing.cfg").string());
}

TEST_F(DravikConfTest, MenusAndHelpBoxes) {
    Dravik w(root(), DravikData{.xdata = x, .ydata = y});
    boxes.clear();
    // "Save As Default" is the seventh entry of the Config menu; an unknown label gives nullopt,
    // not an index.
    EXPECT_EQ(w.conf().get_entry_index("Config", "Save As Default"), 6);
    EXPECT_EQ(w.conf().get_entry_index("Config", "nothing"), std::nullopt);
    w.conf().version();
    EXPECT_EQ(boxes.back().message, "This is the development version of Dravik (February 2002)");
    // Writes HOME/.dravikdefaults, which includes the window's Geometry; setdefaults then reads it
    // back over the changed Sensitivity of 7.0.
    w.conf().savedefaults();
    const auto d = fit::read_config((dir.path() / ".dravikdefaults").string());
    EXPECT_TRUE(d.count("Geometry"));
    w.fitconfig()["Sensitivity"] = 7.0;
    w.conf().setdefaults();
    EXPECT_EQ(std::get<double>(w.fitconfig().at("Sensitivity")), std::get<double>(d.at("Sensitivity")));
}

// What the Configure dialog refuses at OK (each refused key keeps its value and is named with
// its field's label), what it takes, and that OK leaves the window's size and place alone.
TEST_F(DravikConfTest, ConfigureChecksItsNumbersAtOkAndKeepsTheWindowWhereItIs) {
    // One Configure run per row: which key to change, what to type, and the box expected.
    struct Case {
        const char* what;
        const char* key;
        std::optional<std::string> typed;     // none: the field left blank
        std::optional<std::string> message;   // the error box, none when taken
    };
    const Case cases[] = {
        {"a Y factor that is not a number", "Yscaling", "abc", "Y factor: Yscaling must be a number"},
        {"a Sensitivity that is not a number", "Sensitivity", "high", "Sensitivity: Sensitivity must be a number"},
        {"FWHM Points left blank", "FwhmPoints", std::nullopt, "FWHM Points: FwhmPoints must be a number"},
        {"FWHM Points that is not a number", "FwhmPoints", "5 points", "FWHM Points: FwhmPoints must be a number"},
        {"a Sensitivity that is a number, stored as typed", "Sensitivity", "4.5", std::nullopt},
        {"fit to convergence switched on", "ConvergeFlag", std::nullopt, std::nullopt},
    };
    // A known geometry, compared exactly after every OK.
    Dravik w(root(), DravikData{.xdata = x, .ydata = y}, {.geometry = "700x480+120+90"});
    interp().update();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // Snapshot taken per case, since earlier accepted cases change the record.
        const fit::FitConfig before = w.fitconfig();
        const std::string key = c.key;
        // The lambda captures c and key by reference; both outlive it because askconfig runs it
        // within the same iteration.
        w.conf().rundialog = [&](scriptoption::SheetDialogOptions o) -> std::optional<Values> {
            scriptoption::SheetDialog d(tk::Window(w), o);
            EXPECT_NE(field(o, key), nullptr);
            // Guards the dereferences below; the EXPECT above already reports the missing field.
            if (!field(o, key)) return std::nullopt;
            if (key == "ConvergeFlag")
                field(o, key)->set(Value(std::int64_t(1)));
            else
                field(o, key)->set(c.typed ? Value(*c.typed) : Value());
            tk::Timer t = interp().after(20ms, [&] { d.button("OK").call("invoke"); });
            return d.run();
        };
        w.conf().askconfig();
        interp().update();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].message, *c.message);
            EXPECT_EQ(w.fitconfig().at(key), before.at(key)) << "kept";
        } else {
            EXPECT_TRUE(boxes.empty());
            if (key == "ConvergeFlag")
                EXPECT_EQ(w.fitconfig().at(key), fit::ConfigValue(1LL));
            else
                EXPECT_EQ(w.fitconfig().at(key), fit::ConfigValue(*c.typed));
        }
        // The full string, position included, must match: OK applies values but never moves or
        // resizes the window.
        EXPECT_EQ(interp().call("wm", "geometry", w).str(), "700x480+120+90");
    }
    // A file that brings a geometry still moves the window.
    const auto file = (dir.path() / "placed.cfg").string();
    // Unlike the dialog, a loaded file carrying Geometry does resize the window.
    fit::FitConfig placed = w.fitconfig();
    placed["Geometry"] = std::string("640x420+30+40");
    fit::write_config(file, placed);
    w.conf().loadconfig(file);
    interp().update();
    EXPECT_EQ(interp().call("wm", "geometry", w).str().substr(0, 7), "640x420");
}

// A save that cannot be written shows its box with the reason and changes nothing: not the
// record's geometry, not the file the next Save Config proposes.
TEST_F(DravikConfTest, AFailedSaveShowsWhyAndChangesNothing) {
    struct Case {
        const char* what;
        // Each row's save step gets the window and the full path the save should fail on.
        std::function<void(Dravik&, const std::string&)> save;
        std::string file;  // under the test's directory
    };
    const Case cases[] = {
        {"Save Config into a folder that does not exist",
         [](Dravik& w, const std::string& path) {
             // The dialog answers with an outfile inside a folder that was never created.
             w.conf().rundialog = [path](scriptoption::SheetDialogOptions) -> std::optional<Values> {
                 return Values{{"outfile", Value(path)}};
             };
             w.conf()._saveconfig();
         },
         "missing/my.cfg"},
        {"Save As Default with a home folder that does not exist",
         [this](Dravik& w, const std::string&) {
             ::setenv("HOME", (dir.path() / "gone").c_str(), 1);
             // HOME points at a folder that does not exist, so the defaults file cannot be opened;
             // HOME is set back right after for the next row.
             w.conf().savedefaults();
             ::setenv("HOME", dir.path().c_str(), 1);
         },
         "gone/.dravikdefaults"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window per row, so a failed save of one row cannot affect the next.
        Dravik w(root(), DravikData{.xdata = x, .ydata = y});
        interp().call("wm", "geometry", w, "520x410+15+25");
        interp().update();
        boxes.clear();
        const fit::FitConfig before = w.fitconfig();
        const std::string path = (dir.path() / c.file).string();
        c.save(w, path);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Error");
        // The message is the fixed prefix, the path, and on a second line the system's reason for
        // the failed open.
        EXPECT_EQ(boxes[0].message, "Error opening output file " + path + "\nNo such file or directory");
        // The whole record, geometry included, must equal the snapshot taken before the save.
        EXPECT_EQ(w.fitconfig(), before);
    }
}

}  // namespace
}  // namespace quarvel
