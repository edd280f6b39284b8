/*
 * Builds menu buttons from MenuDesc data and runs the configuration menu of the fit window.
 * create_menu makes each button as a widget kept in widgets_; for a description with items it also
 * makes a drop-down menu that fill populates and menulist records under the label. update_menu and
 * get_entry_index look menus up there, and button() searches widgets_ by text. DravikConf sets up
 * its dialog runner, its defaults and the shared record before it adds the Config menu. Each
 * action that changes the record ends with signal(), which sets fitconfigupdated to 1.
 */
#include "fit/DravikConf.hpp"

#include "base/UserError.hpp"

#include "fit/DravikConfCore.hpp"
#include "fit/DravikCore.hpp"
#include "base/FileWrite.hpp"

namespace quarvel {

using namespace scriptoption;

// --- BasicMenu ------------------------------------------------------------------------------

BasicMenu::BasicMenu(const tk::Window& master, const tk::Options& options) : tk::Frame(master, options) {
    // The Help menu is packed on the right, so menus added later with the default side line up on
    // the left.
    create_menu({"Help",
                  {},
                  {{MenuItem::COMMAND, "Version", [this] { version(); }},
                   {MenuItem::COMMAND, "Author", [this] { author(); }},
                   {MenuItem::COMMAND, "Contact", [this] { contact(); }}}},
                 "right");
}

BasicMenu::~BasicMenu() = default;

tk::Window BasicMenu::create_menu(const MenuDesc& d, const std::string& side) {
    widgets_.push_back(std::make_unique<tk::Widget>(*this, "menubutton", tk::Options{{"text", d.label}, {"relief", "flat"}}));
    tk::Window b = *widgets_.back();
    // Hover feedback: raised while the pointer is over the button, flat again on leaving or on a
    // press; each lambda holds its own copy of the button handle.
    b.bind("<Enter>", [b] { b.configure({{"relief", "raised"}}); }, {}, true);
    b.bind("<Leave>", [b] { b.configure({{"relief", "flat"}}); }, {}, true);
    b.bind("<ButtonPress-1>", [b] { b.configure({{"relief", "flat"}}); }, {}, true);
    if (d.items.empty()) {
        // Without items the button runs the command directly on a press of the first mouse button;
        // with neither items nor command a click only changes the relief.
        if (d.command) b.bind("<ButtonPress-1>", [fn = d.command] { fn(); }, {}, true);
    } else {
        tk::Options mo{{"tearoff", 0}};
        if (d.postcommand) mo.push_back({"postcommand", b.callback(d.postcommand)});
        // The menu's path is a child of the button's path, as Tk requires for the menu of a
        // menubutton.
        tk::Window menu(interp(), b.path() + ".menu");
        interp().call("menu", menu, mo);
        b.configure({{"menu", menu}});
        fill(menu, d.items);
        // A second menu with the same label replaces the first in menulist, so later look-ups by
        // that label reach the newer menu.
        menulist.insert_or_assign(d.label, menu);
    }
    b.pack({{"side", side}});
    return b;
}

void BasicMenu::fill(const tk::Window& menu, const std::vector<MenuItem>& items) {
    for (const auto& it : items) {
        if (it.kind == MenuItem::SEPARATOR) {
            menu.call("add", "separator");
        } else if (it.kind == MenuItem::CASCADE) {
            // The submenu is created and filled by the item's callback before it is attached, so
            // its entries already exist when the cascade entry is added.
            tk::Window sub(interp(), menu.child_path("sub"));
            interp().call("menu", sub, "-tearoff", 0);
            if (it.cascade) it.cascade(sub);
            menu.call("add", "cascade", "-label", it.label, "-menu", sub);
        } else {
            tk::Options o{{"label", it.label}};
            // An item without a command becomes an entry with no action.
            if (it.command) o.push_back({"command", menu.callback(it.command)});
            menu.call("add", "command", o);
        }
    }
}

// Clears entries 0 through MAXMENUENTRIES + 1 of the menu found by label and refills it from the
// description; a label with no menu is ignored, and the postcommand and the button stay as they
// were.
void BasicMenu::update_menu(const MenuDesc& d) {
    auto it = menulist.find(d.label);
    if (it == menulist.end()) return;
    it->second.call("delete", 0, MAXMENUENTRIES + 1);
    fill(it->second, d.items);
}

std::optional<int> BasicMenu::get_entry_index(const std::string& menu, const std::string& entrylabel) const {
    auto it = menulist.find(menu);
    if (it == menulist.end()) return std::nullopt;
    // Tk answers "none" as the end index of an empty menu; otherwise it gives the last index, e.g.
    // "5", so the scan covers indices 0 to 5 and never more than MAXMENUENTRIES entries.
    const std::string last = it->second.call("index", "end").str();
    if (last == "none") return std::nullopt;
    const int n = std::min(MAXMENUENTRIES, int(std::stoi(last)) + 1);
    for (int i = 0; i < n; ++i) {
        // Separators carry no label, so they are skipped before one is asked for.
        if (it->second.call("type", i).str() == "separator") continue;
        if (it->second.call("entrycget", i, "-label").str() == entrylabel) return i;
    }
    return std::nullopt;
}

tk::Window BasicMenu::button(const std::string& label) const {
    // Linear search over the buttons by their text; the first match wins, and no match throws
    // std::invalid_argument.
    for (const auto& w : widgets_)
        if (w->cget("text").str() == label) return *w;
    throw std::invalid_argument("no menu button " + label);
}

void BasicMenu::version() {
    tk::info_box(*this, "Version", "This is the development version of Dravik (February 2002)");
}
void BasicMenu::author() { tk::info_box(*this, "Author", "Written by the Quarvel developers."); }
void BasicMenu::contact() {
    tk::info_box(*this, "Contact",
                 "Comments and bug reports are welcome.\nPlease write to the Quarvel developers through the project's "
                 "issue tracker.");
}

// --- DravikConf -----------------------------------------------------------------------------

DravikConf::DravikConf(const tk::Window& master, std::shared_ptr<fit::FitConfig> fitconfig,
                       std::optional<fit::FitConfig> fitdefaults, std::optional<std::string> configfile,
                       const tk::Options& options)
    : BasicMenu(master, options), fitconfigupdated(interp(), 0) {
    // The default runner builds a SheetDialog on this frame and returns what its run() gives.
    rundialog = [this](SheetDialogOptions o) { return SheetDialog(tk::Window(*this), std::move(o)).run(); };
    configfile_ = configfile.value_or(fit::defaults_file());
    // Given defaults are taken as they are, and the defaults file is not read.
    if (fitdefaults)
        fitdefaults_ = *fitdefaults;
    else
        loaddefaults();
    // This must follow the defaults. Without a shared record, this menu gets its own copy of them;
    // a given record is shared, so the caller sees each change.
    fitconfig_ = fitconfig ? fitconfig : std::make_shared<fit::FitConfig>(fitdefaults_);
    create_menu({"Config",
                 {},
                 {{MenuItem::COMMAND, "Configure", [this] { askconfig(); }},
                  {MenuItem::SEPARATOR},
                  {MenuItem::COMMAND, "Load Config", [this] { _loadconfig(); }},
                  {MenuItem::COMMAND, "Save Config", [this] { _saveconfig(); }},
                  {MenuItem::SEPARATOR},
                  {MenuItem::COMMAND, "Load Default", [this] { setdefaults(); }},
                  {MenuItem::COMMAND, "Save As Default", [this] { savedefaults(); }},
                  {MenuItem::SEPARATOR},
                  {MenuItem::COMMAND, "Exit", {}}}},
                "left");
}

DravikConf::~DravikConf() = default;

void DravikConf::loaddefaults() {
    std::optional<fit::ConfigError> error;
    fitdefaults_ = fit::load_defaults(fit::defaults_file(), &error);
    // A missing file shows the error without a reason; fitdefaults_ keeps whatever load_defaults
    // returned in either case.
    if (error) tk::error_box(*this, "Error", withReason("Error reading file " + error->file, error->missing ? "" : error->reason));
}

void DravikConf::askconfig() {
    auto title = [](const char* t) { return std::make_shared<TitleField>(t); };
    auto check = [](const char* name, const char* text, std::optional<std::string> help = std::nullopt) {
        return std::make_shared<CheckField>(FieldOptions{.name = name, .help = help}, text);
    };
    auto entry = [](const char* name, const char* text, const char* help) {
        return std::make_shared<EntryField>(FieldOptions{.name = name, .help = help}, text);
    };
    const auto& theories = fit::DravikCore::builtin_theories();
    auto s1 = std::make_shared<Sheet>(
        "Fit Theory",
        Sheet::Lines{{title("Fit Function")},
                     {std::make_shared<RadioField>(FieldOptions{.name = "TheoryIndex"}, std::nullopt, theories)}},
        "Select default built-in\nfit function");
    auto s2 = std::make_shared<Sheet>(
        "Background",
        Sheet::Lines{{title("Default Background Function")},
                     {std::make_shared<RadioField>(
                         FieldOptions{.name = "BackgroundIndex"}, std::nullopt,
                         std::vector<std::string>{"Constant", "Linear", "Exponential", "Internal", "No Background"})}},
        "Select background function");
    auto s3 = std::make_shared<Sheet>(
        "Constraints",
        Sheet::Lines{{title("Default Constraints")},
                     {check("HeightAreaFlag", "Force positive Height/Area")},
                     {check("PositionFlag", "Force position in interval",
                            "Prevent peak positions outside\nthe fitting range")},
                     {check("PosFwhmFlag", "Force positive FWHM")},
                     {check("SameFwhmFlag", "All peaks same FWHM", "FWHM of peaks set equal\n to that of the largest one")},
                     {check("EtaFlag", "Eta between 0.0 and 1.0", "Force 0.0 < pseudo-Voigt parameter eta < 1.0")},
                     {check("NoConstrainsFlag", "No Constrains", "All other flags are ignored\nif enabled")}},
        "Set initial constraints\nfor built in functions");
    auto s4 = std::make_shared<Sheet>(
        "Weight & Search",
        Sheet::Lines{{title("Default Weight")},
                     {std::make_shared<RadioField>(FieldOptions{.name = "WeightFlag"}, std::nullopt,
                                                   std::vector<std::string>{"No Weight", "Statistical"})},
                     {title("Peak Search")},
                     {entry("FwhmPoints", "FWHM Points", "Estimated FWHM in points")},
                     {entry("Sensitivity", "Sensitivity", "A positive number around 3")},
                     {entry("Yscaling", "Y factor", "Factor to apply to Y\nprior to peak search")},
                     {check("McaMode", "MCA Mode", "Not yet used")},
                     {title("Fit")},
                     {check("ConvergeFlag", "fit to convergence",
                            "Fit until no step lowers chi-square\n(not only until the decrease\nis below 1 %)")}},
        "Adjust weight and\n search parameters");
    // The dialog gets the record's integers as integers, its reals as text and its texts as they
    // are; entries of any other kind are left out of its starting values.
    Values current;
    for (const auto& [k, v] : *fitconfig_) {
        if (std::holds_alternative<long long>(v)) current[k] = std::int64_t(std::get<long long>(v));
        else if (std::holds_alternative<double>(v)) current[k] = scriptoption::to_text(Value(std::get<double>(v)));
        else if (std::holds_alternative<std::string>(v)) current[k] = std::get<std::string>(v);
    }
    auto answer = rundialog({.title = "Dravik Config",
                             .sheets = {{s1}, {s2}, {s3}, {s4}},
                             .notebook = true,
                             .default_values = current,
                             .init = current,
                             .validate = false});
    // Cancelling leaves the record unchanged and sends no signal.
    if (!answer) return;
    // store_answer writes the answer into the record and returns messages, each shown in its own
    // box; the signal is sent whether or not there were messages.
    for (const auto& message : fit::store_answer(*fitconfig_, *answer)) tk::error_box(*this, "Error", message);
    signal();
}

std::optional<std::string> DravikConf::askfile(const std::string& tab, const std::string& key) {
    auto field = std::make_shared<FileOutput>(FieldOptions{.name = key}, "Output File");
    auto sheet = std::make_shared<Sheet>(tab, Sheet::Lines{{std::make_shared<TitleField>("Configuration File")}, {field}});
    // The proposal depends on the record, the defaults and the key ("infile" or "outfile"); it is
    // both the default and the starting value of the field.
    const std::string proposed = fit::proposed_file(*fitconfig_, fitdefaults_, key);
    auto answer = rundialog({.title = "Dravik Config",
                             .sheets = {{sheet}},
                             .notebook = true,
                             .default_values = Values{{key, Value(proposed)}},
                             .init = Values{{key, Value(proposed)}}});
    if (!answer) return std::nullopt;
    auto it = answer->find(key);
    // A missing key or a None value counts as no file.
    if (it == answer->end() || it->second.isNone()) return std::nullopt;
    return scriptoption::to_text(it->second);
}

void DravikConf::_loadconfig() {
    if (auto file = askfile("Load Config", "infile")) loadconfig(*file);
}

void DravikConf::loadconfig(const std::optional<std::string>& file) {
    // Without a file nothing is read, but the signal is still sent.
    if (file) {
        fit::FitConfig read;
        try {
            read = fit::read_config(*file);
        } catch (const fit::ConfigError& e) {
            // A failed read shows the error, with no reason when the file is missing, and returns
            // before the merge and the signal, so the record and its listeners are untouched.
            tk::error_box(*this, "Error", withReason("Error reading file " + *file, e.missing ? "" : e.reason));
            return;
        }
        // Keys from the file overwrite the record's; keys the file lacks keep their values.
        for (auto& [k, v] : read) (*fitconfig_)[k] = v;
        geometry_given = read.count("Geometry") != 0;
    }
    signal();
}

void DravikConf::_saveconfig() {
    auto path = askfile("Save Config", "outfile");
    if (!path) return;
    // Written with the file it names, so the file proposes itself next time.
    saveconfig(*path, {{"outfile", *path}});
}

bool DravikConf::saveconfig(const std::string& filen, const fit::FitConfig& with) {
    // The record becomes what the file holds only once the file holds it: a failed save
    // changes nothing.
    fit::FitConfig saved = *fitconfig_;
    for (const auto& [k, v] : with) saved[k] = v;
    // The toplevel's current geometry, in Tk's WIDTHxHEIGHT+X+Y form, overrides any Geometry in
    // the record or in with.
    saved["Geometry"] = interp().call("wm", "geometry", winfo("toplevel")).str();
    try {
        fit::write_config(filen, saved);
    } catch (const FileWriteError& e) {
        tk::error_box(*this, "Error", withReason("Error opening output file " + filen, e.reason()));
        return false;
    }
    *fitconfig_ = std::move(saved);
    return true;
}

void DravikConf::setdefaults() {
    // Rereads the defaults file first, so changes made to it since start-up take effect; record
    // keys absent from the defaults keep their values.
    loaddefaults();
    for (const auto& [k, v] : fitdefaults_) (*fitconfig_)[k] = v;
    geometry_given = fitdefaults_.count("Geometry") != 0;
    signal();
}

// Writes to the per-user defaults file with no extra keys; the boolean result is dropped.
void DravikConf::savedefaults() { saveconfig(fit::defaults_file()); }

}  // namespace quarvel
