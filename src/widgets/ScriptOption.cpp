/*
 * Builds option forms from lines of typed fields and reads them back as values keyed by field
 * name. Each Field creates its Tk widgets in a grid and converts between a Value and those
 * widgets. A Sheet lays its lines of fields into one framed grid and gets, sets, resets and
 * validates them by name. A SheetFrame places sheets on tab pages or in stacked rows, sharing one
 * balloon for help, and a SheetDialog wraps it in a transient window whose run() blocks until OK
 * or cancel. A field must be built, through Sheet::build, before most setvalue/getvalue calls
 * reach any widget.
 */
#include "widgets/ScriptOption.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tk/Blt.hpp"
#include "widgets/dialogbox.hpp"

namespace quarvel::scriptoption {

namespace {

std::string text_or_empty(const Value& v) { return v.isNone() ? std::string() : to_text(v); }

// None and non-numeric values give 0; other numbers are truncated toward zero by the cast, e.g.
// 2.7 gives 2 and -1.5 gives -1.
std::int64_t as_int(const Value& v) {
    if (v.isNone()) return 0;
    if (auto d = to_number(v)) return static_cast<std::int64_t>(*d);
    return 0;
}

}  // namespace

// --- Field ----------------------------------------------------------------------------------

Field::Field(std::string classname, FieldOptions options)
    : options_(std::move(options)), name_(options_.name.value_or(std::move(classname))) {}

Field::~Field() = default;

// Widgets are built first and the default is applied right after, so a fresh field already shows
// its default. The returned row count lets Sheet::build move down past the field.
int Field::build(Sheet* sheet, const tk::Window& master, int row, int column) {
    sheet_ = sheet;
    master_ = master;
    const int rows = buildfield(master, row, column);
    setdefault();
    return rows;
}

// lastvalue_ is updated here so that callback() does not report a value set by code as a user
// change.
void Field::set(const Value& value) {
    lastvalue_ = value;
    setvalue(value);
}

// A one-entry map from the field's name to its current value, ready to be merged by Sheet::get.
Values Field::get() const { return {{name_, getvalue()}}; }

// A given value replaces the stored default for good, so a later setdefault() without an argument
// restores that new value.
void Field::setdefault(std::optional<Value> value) {
    if (value) options_.default_value = *value;
    set(options_.default_value);
}

// Sheet::validate relies on a failure surfacing as an InvalidField exception from this call.
void Field::check() const { check_value(options_.validate, name_, getvalue()); }

// Help is attached only when the field has help text and has been built into a sheet; otherwise
// the call does nothing.
void Field::sethelp(const tk::Window& widget) {
    if (options_.help && sheet_) sheet_->sethelp(widget, *options_.help);
}

// An event is sent only when the value differs from the last one set or reported, and only if both
// eh and event are configured. Example: after set("a"), a callback while the entry still holds "a"
// sends nothing.
void Field::callback() {
    Value v = getvalue();
    if (v == lastvalue_) return;
    lastvalue_ = v;
    if (options_.eh && options_.event) options_.eh->event(options_.event, FieldChange{this, name_, v});
}

// widgets_ owns each created widget, so they live as long as the field; the returned Window is a
// handle for gridding and configuring it.
tk::Window Field::make(const tk::Window& master, std::string_view cls, const tk::Options& options) {
    widgets_.push_back(std::make_unique<tk::Widget>(master, cls, options));
    return *widgets_.back();
}

// Trims spaces, tabs and newlines at both ends; an empty or all-blank entry reads as nullopt.
// Example: "  x y \n" gives "x y". Other whitespace such as a carriage return is kept.
std::optional<std::string> Field::entry_text(const tk::Window& entry) {
    std::string s = entry.call("get").str();
    const auto b = s.find_first_not_of(" \t\n");
    if (b == std::string::npos) return std::nullopt;
    const auto e = s.find_last_not_of(" \t\n");
    return s.substr(b, e - b + 1);
}

// A disabled entry ignores delete and insert, so its state is raised to normal for the edit and
// put back afterwards. xview end scrolls so the end of long text is visible.
void Field::set_entry(const tk::Window& entry, const Value& value) {
    const std::string state = entry.cget("state").str();
    if (state == "disabled") entry.configure({{"state", "normal"}});
    entry.call("delete", 0, "end");
    if (!value.isNone()) entry.call("insert", 0, text_or_empty(value));
    entry.call("xview", "end");
    if (state == "disabled") entry.configure({{"state", "disabled"}});
}

// --- entries --------------------------------------------------------------------------------

EntryField::EntryField(FieldOptions options, std::string text, std::optional<std::string> endtext)
    : Field("SimpleEntry", std::move(options)), text_(std::move(text)), endtext_(std::move(endtext)) {}

EntryField::EntryField(std::string classname, FieldOptions options, std::string text)
    : Field(std::move(classname), std::move(options)), text_(std::move(text)) {}

// Label in column, entry in column+1 and the optional end text in column+2, all on one row.
int EntryField::buildfield(const tk::Window& master, int row, int column) {
    tk::Window l = make(master, "label", {{"text", text_}});
    l.grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    entry_ = make(master, "entry", {});
    entry_->grid({{"row", row}, {"column", column + 1}, {"sticky", "ew"}});
    sethelp(l);
    sethelp(*entry_);
    if (endtext_) {
        tk::Window e = make(master, "label", {{"text", *endtext_}});
        e.grid({{"row", row}, {"column", column + 2}, {"sticky", "w"}});
        sethelp(e);
    }
    return 1;
}

void EntryField::setvalue(const Value& value) {
    if (entry_) set_entry(*entry_, value);
}

// A blank entry reads as none, not as an empty string.
Value EntryField::getvalue() const {
    if (!entry_) return {};
    auto t = entry_text(*entry_);
    return t ? Value(*t) : Value();
}

DoubleEntryField::DoubleEntryField(FieldOptions options, std::string text)
    : Field("DoubleEntry", std::move(options)), text_(std::move(text)) {}

int DoubleEntryField::buildfield(const tk::Window& master, int row, int column) {
    tk::Window l = make(master, "label", {{"text", text_}});
    l.grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    sethelp(l);
    for (int i = 0; i < 2; ++i) {
        entries_[i] = make(master, "entry", {});
        entries_[i]->grid({{"row", row}, {"column", column + 1 + i}, {"sticky", "ew"}});
        sethelp(*entries_[i]);
    }
    return 1;
}

// Only a TextList of exactly two items fills the entries; any other value clears both.
void DoubleEntryField::setvalue(const Value& value) {
    if (!entries_[0]) return;
    const bool pair = value.is<TextList>() && std::get<TextList>(value.variant()).size() == 2;
    for (int i = 0; i < 2; ++i)
        set_entry(*entries_[i], pair ? Value(std::get<TextList>(value.variant())[i]) : Value());
}

// Always returns a two-item list with blanks as empty strings, unlike EntryField, which returns
// none for a blank.
Value DoubleEntryField::getvalue() const {
    if (!entries_[0]) return {};
    return TextList{entry_text(*entries_[0]).value_or(""), entry_text(*entries_[1]).value_or("")};
}

CheckEntryField::CheckEntryField(FieldOptions options, std::string text, int checked, bool full_output)
    : Field("OptionEntry", std::move(options)), text_(std::move(text)), checked_(checked), full_output_(full_output) {}

// The variable starts at 0, so the final sync() leaves the entry disabled until the box is
// checked; the checkbutton command keeps it in step afterwards.
int CheckEntryField::buildfield(const tk::Window& master, int row, int column) {
    var_ = std::make_unique<tk::IntVar>(master.interp(), 0);
    check_ = make(master, "checkbutton", {{"text", text_}, {"variable", *var_}});
    check_->configure({{"command", check_->callback([this] { sync(); })}});
    check_->grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    entry_ = make(master, "entry", {});
    entry_->grid({{"row", row}, {"column", column + 1}, {"sticky", "ew"}});
    sethelp(*check_);
    sethelp(*entry_);
    sync();
    return 1;
}

// Needs buildfield to have run: entry_ and var_ are used without checks.
void CheckEntryField::sync() {
    entry_->configure({{"state", var_->get() ? "normal" : "disabled"}});
}

// A two-item list contributes only its first item as the text, and an empty first item counts as
// none. Non-none text checks the box with checked_; none unchecks it. Example: {"abc","0"} gives a
// checked box with "abc"; {"","1"} gives an unchecked box with an empty entry.
void CheckEntryField::setvalue(const Value& value) {
    if (!entry_) return;
    Value text = value;
    if (value.is<TextList>() && std::get<TextList>(value.variant()).size() == 2) {
        const auto& l = std::get<TextList>(value.variant());
        text = l[0].empty() ? Value() : Value(l[0]);
    }
    var_->set(text.isNone() ? 0 : checked_);
    sync();
    set_entry(*entry_, text);
}

// With full_output the result is always {text, "1" or "0"}, blanks as "". Otherwise the text is
// returned only when the box is checked and the entry is not blank; every other case gives none.
Value CheckEntryField::getvalue() const {
    if (!entry_) return {};
    const auto t = entry_text(*entry_);
    const bool on = var_->get() != 0;
    if (full_output_) return TextList{t.value_or(""), on ? "1" : "0"};
    return on && t ? Value(*t) : Value();
}

// --- linked check buttons -------------------------------------------------------------------

LinkedCheckField::LinkedCheckField(FieldOptions options, std::vector<std::string> labels)
    : Field("LinkedCheckField", std::move(options)), labels_(std::move(labels)) {}

LinkedCheckField::LinkedCheckField(std::string classname, FieldOptions options, std::vector<std::string> labels)
    : Field(std::move(classname), std::move(options)), labels_(std::move(labels)) {}

// One checkbutton per label on consecutive rows. A click hands the current states and the clicked
// index to link_checks and shows what it returns. With no labels this returns 0 rows, and
// Sheet::build still moves down one.
int LinkedCheckField::buildfield(const tk::Window& master, int row, int column) {
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        vars_.push_back(std::make_unique<tk::IntVar>(master.interp(), 0));
        tk::Window c = make(master, "checkbutton", {{"text", labels_[i]}, {"variable", *vars_.back()}});
        c.configure({{"command", c.callback([this, i] { show(link_checks(states(), i)); })}});
        c.grid({{"row", row + int(i)}, {"column", column}, {"sticky", "w"}});
        sethelp(c);
        checks_.push_back(c);
    }
    return int(labels_.size());
}

// States are in label order, one per variable.
std::vector<bool> LinkedCheckField::states() const {
    std::vector<bool> s;
    for (const auto& v : vars_) s.push_back(v->get() != 0);
    return s;
}

// s must hold at least one entry per variable. after_change() lets a subclass react to every
// displayed change.
void LinkedCheckField::show(const std::vector<bool>& s) {
    for (std::size_t i = 0; i < vars_.size(); ++i) vars_[i]->set(s[i] ? 1 : 0);
    after_change();
}

// The value is read as a count, with negatives clamped to 0, and turned into box states by
// first_checked.
void LinkedCheckField::setvalue(const Value& value) {
    show(first_checked(vars_.size(), std::size_t(std::max<std::int64_t>(0, as_int(value)))));
}

// Reports only how many boxes are checked, not which ones.
Value LinkedCheckField::getvalue() const {
    const auto s = states();
    return std::int64_t(std::count(s.begin(), s.end(), true));
}

LinkedCheckEntryField::LinkedCheckEntryField(FieldOptions options, std::vector<std::string> labels)
    : LinkedCheckField("LinkedCheckField", std::move(options), std::move(labels)) {}

// The entries go in column+1 beside the checks. The base build never calls after_change, so it is
// called here to disable the entries of the unchecked boxes.
int LinkedCheckEntryField::buildfield(const tk::Window& master, int row, int column) {
    const int rows = LinkedCheckField::buildfield(master, row, column);
    for (std::size_t i = 0; i < labels_.size(); ++i) {
        tk::Window e = make(master, "entry", {{"state", "disabled"}});
        e.grid({{"row", row + int(i)}, {"column", column + 1}, {"sticky", "ew"}});
        sethelp(e);
        entries_.push_back(e);
    }
    after_change();
    return rows;
}

// An entry is editable only while its box is checked.
void LinkedCheckEntryField::after_change() {
    const auto s = states();
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].configure({{"state", s[i] ? "normal" : "disabled"}});
}

// The number of texts decides how many boxes first_checked marks, and entry i receives text i or
// is cleared. Example: {"a","b"} with three labels calls first_checked(3, 2) and leaves the third
// entry empty. A non-list value acts as an empty list.
void LinkedCheckEntryField::setvalue(const Value& value) {
    TextList texts;
    if (value.is<TextList>()) texts = std::get<TextList>(value.variant());
    show(first_checked(vars_.size(), texts.size()));
    for (std::size_t i = 0; i < entries_.size(); ++i)
        set_entry(entries_[i], i < texts.size() ? Value(texts[i]) : Value());
}

// Only the texts of checked rows are returned, in order, with blanks as "". Unchecked rows are
// dropped, so positions close up.
Value LinkedCheckEntryField::getvalue() const {
    TextList out;
    const auto s = states();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (s[i]) out.push_back(entry_text(entries_[i]).value_or(""));
    return out;
}

// --- check, radio, select, colour -----------------------------------------------------------

CheckField::CheckField(FieldOptions options, std::string text)
    : Field("CheckField", std::move(options)), text_(std::move(text)) {}

// columnspan 2 lets the check box take the label and entry columns used by other fields.
int CheckField::buildfield(const tk::Window& master, int row, int column) {
    var_ = std::make_unique<tk::IntVar>(master.interp(), 0);
    check_ = make(master, "checkbutton", {{"text", text_}, {"variable", *var_}});
    check_->grid({{"row", row}, {"column", column}, {"columnspan", 2}, {"sticky", "w"}});
    sethelp(*check_);
    return 1;
}

// Any nonzero number checks the box; none and 0 uncheck it.
void CheckField::setvalue(const Value& value) {
    if (var_) var_->set(as_int(value) != 0 ? 1 : 0);
}

Value CheckField::getvalue() const { return std::int64_t(var_ ? (var_->get() != 0) : 0); }

// A missing default becomes 0, so the first radio button is selected after build.
RadioField::RadioField(FieldOptions options, std::optional<std::string> text, std::vector<std::string> values)
    : Field("RadioField", std::move(options)), text_(std::move(text)), values_(std::move(values)) {
    if (options_.default_value.isNone()) options_.default_value = std::int64_t(0);
}

// The optional heading goes in column options_.shift and spans MAXCOL. Each radio button stores
// its index in the shared variable. The row count includes the heading: three values with a
// heading give 4.
int RadioField::buildfield(const tk::Window& master, int row, int column) {
    var_ = std::make_unique<tk::IntVar>(master.interp(), 0);
    int r = row;
    if (text_) {
        tk::Window l = make(master, "label", {{"text", *text_}});
        l.grid({{"row", r++}, {"column", options_.shift}, {"columnspan", MAXCOL}, {"sticky", "w"}});
        sethelp(l);
    }
    for (std::size_t i = 0; i < values_.size(); ++i) {
        tk::Window b = make(master, "radiobutton", {{"text", values_[i]}, {"variable", *var_}, {"value", int(i)}});
        b.grid({{"row", r++}, {"column", column}, {"sticky", "w"}});
        sethelp(b);
        radios_.push_back(b);
    }
    return r - row;
}

// The index is stored unchanged. A value matching no button leaves none selected, as Tk
// radiobuttons do.
void RadioField::setvalue(const Value& value) {
    if (var_) var_->set(as_int(value));
}

Value RadioField::getvalue() const { return std::int64_t(var_ ? var_->get() : 0); }

SelectField::SelectField(FieldOptions options, std::string text, std::vector<std::string> values, bool index)
    : Field("SelectField", std::move(options)), text_(std::move(text)), values_(std::move(values)), index_(index) {}

int SelectField::buildfield(const tk::Window& master, int row, int column) {
    tk::Window l = make(master, "label", {{"text", text_}});
    l.grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    selector_ = std::make_unique<Selector>(master, values_);
    selector_->grid({{"row", row}, {"column", column + 1}, {"sticky", "w"}});
    sethelp(l);
    sethelp(*selector_);
    return 1;
}

// Falls back to the first choice, or to "" when there are none. In index mode an in-range integer
// picks by position. Otherwise only a string among the choices is shown. Example: choices
// {"a","b","c"} in index mode with 5 show "a". In index mode a none value takes the string branch
// and also shows the first choice.
void SelectField::setvalue(const Value& value) {
    if (!selector_) return;
    std::string shown = values_.empty() ? std::string() : values_.front();
    if (index_ && !value.isNone()) {
        const auto i = as_int(value);
        if (i >= 0 && std::size_t(i) < values_.size()) shown = values_[std::size_t(i)];
    } else if (value.is<std::string>()) {
        const auto& t = std::get<std::string>(value.variant());
        if (std::find(values_.begin(), values_.end(), t) != values_.end()) shown = t;
    }
    selector_->value.set(shown);
}

// In index mode, shown text that is not among the choices maps to index 0.
Value SelectField::getvalue() const {
    if (!selector_) return {};
    const std::string t = selector_->value.get();
    if (!index_) return t;
    auto it = std::find(values_.begin(), values_.end(), t);
    return std::int64_t(it == values_.end() ? 0 : it - values_.begin());
}

ColorField::ColorField(FieldOptions options, std::string text)
    : Field("ColorField", std::move(options)), text_(std::move(text)) {}

// The button's background is the stored colour, red until set. Clicking offers the current colour
// through the choosecolor hook when one is set, else through tk_chooseColor. An empty result, as
// from a cancelled chooser, changes nothing.
int ColorField::buildfield(const tk::Window& master, int row, int column) {
    tk::Window l = make(master, "label", {{"text", text_}});
    l.grid({{"row", row}, {"column", column}, {"sticky", "w"}});
    button_ = make(master, "button", {{"width", 10}, {"background", "red"}, {"activebackground", "red"}});
    button_->configure({{"command", button_->callback([this] {
                             const std::string current = std::get<std::string>(getvalue().variant());
                             const std::string c = choosecolor ? choosecolor(current)
                                                               : interp().call("tk_chooseColor", "-initialcolor",
                                                                               current, "-title", text_).str();
                             if (!c.empty()) setvalue(c);
                         })}});
    button_->grid({{"row", row}, {"column", column + 1}, {"sticky", "w"}});
    sethelp(l);
    sethelp(*button_);
    return 1;
}

// Non-strings and empty strings are ignored, so reset(), which sets none, leaves the colour as it
// was.
void ColorField::setvalue(const Value& value) {
    if (button_ && value.is<std::string>() && !std::get<std::string>(value.variant()).empty())
        button_->configure({{"background", to_text(value)}, {"activebackground", to_text(value)}});
}

// The colour is read back as Tk reports the button's background.
Value ColorField::getvalue() const { return button_ ? button_->cget("background").str() : std::string(); }

// --- entries with a button ------------------------------------------------------------------

EditEntryField::EditEntryField(FieldOptions options, std::string text, Command command, std::string commandtext)
    : EntryField("EditEntry", std::move(options), std::move(text)),
      command_(std::move(command)),
      commandtext_(std::move(commandtext)) {}

// The button passes the current value to command_. A returned value replaces the entry text, and
// nullopt leaves it unchanged.
int EditEntryField::buildfield(const tk::Window& master, int row, int column) {
    EntryField::buildfield(master, row, column);
    button_ = make(master, "button", {{"text", commandtext_}});
    button_->configure({{"command", button_->callback([this] {
                             if (!command_) return;
                             if (auto r = command_(getvalue())) setvalue(*r);
                         })}});
    button_->grid({{"row", row}, {"column", column + 2}, {"sticky", "w"}});
    sethelp(*button_);
    return 1;
}

FileInput::FileInput(FieldOptions options, std::string text, Types types)
    : FileInput("FileInput", std::move(options), std::move(text), std::move(types)) {}

FileInput::FileInput(std::string classname, FieldOptions options, std::string text, Types types)
    : EntryField(std::move(classname), std::move(options), std::move(text)), types_(std::move(types)) {}

int FileInput::buildfield(const tk::Window& master, int row, int column) {
    EntryField::buildfield(master, row, column);
    button_ = make(master, "button", {{"text", "..."}, {"width", 1}});
    button_->configure({{"command", button_->callback([this] { choose(); })}});
    button_->grid({{"row", row}, {"column", column + 2}, {"sticky", "w"}});
    sethelp(*button_);
    return 1;
}

// A relative path is made absolute against the current directory and normalised, e.g. "a/../b.txt"
// in /work gives "/work/b.txt". If the conversion fails, the raw text is returned.
Value FileInput::getvalue() const {
    Value v = EntryField::getvalue();
    if (v.isNone()) return v;
    std::error_code ec;
    auto p = std::filesystem::absolute(to_text(v), ec);
    return ec ? v : Value(p.lexically_normal().string());
}

// The current text seeds the dialog. Example: "data/in.csv" gives initialdir "data" and
// initialfile "in.csv". Each type becomes a {label pattern} pair under filetypes. An empty entry
// gives only the title and filetypes.
tk::Options FileInput::chooser_options() const {
    tk::Options o{{"title", text_}};
    const auto t = entry_ ? entry_text(*entry_) : std::nullopt;
    if (t) {
        std::filesystem::path p(*t);
        if (p.has_parent_path()) o.push_back({"initialdir", p.parent_path().string()});
        o.push_back({"initialfile", p.filename().string()});
    }
    std::vector<tk::Obj> types;
    for (const auto& [label, pattern] : types_) types.push_back(tk::list(label, pattern));
    o.push_back({"filetypes", types});
    return o;
}

// mustexist is passed as 1 or 0, and the whole current text becomes the starting directory.
tk::Options DirInput::chooser_options() const {
    tk::Options o{{"title", text_}, {"mustexist", mustexist() ? 1 : 0}};
    const auto t = entry_ ? entry_text(*entry_) : std::nullopt;
    if (t) o.push_back({"initialdir", *t});
    return o;
}

// A set chooser hook takes the place of calling the Tk command. An empty path, as on cancel, keeps
// the entry unchanged.
void FileInput::choose() {
    const std::string cmd = chooser_command();
    const tk::Options o = chooser_options();
    const std::string path = chooser ? chooser(cmd, o) : interp().call(cmd, o).str();
    if (!path.empty()) setvalue(path);
}

EditFileInput::EditFileInput(FieldOptions options, std::string text, Types types, Command command)
    : FileInput("FileInput", std::move(options), std::move(text), std::move(types)), command_(std::move(command)) {}

// Calls EntryField::buildfield directly rather than FileInput's, so it adds Find and Edit buttons
// instead of the "..." button. Unlike EditEntryField, a nullopt from command_ clears the entry,
// because it becomes "".
int EditFileInput::buildfield(const tk::Window& master, int row, int column) {
    EntryField::buildfield(master, row, column);
    button_ = make(master, "button", {{"text", "Find"}});
    button_->configure({{"command", button_->callback([this] { choose(); })}});
    button_->grid({{"row", row}, {"column", column + 2}, {"sticky", "w"}});
    edit_ = make(master, "button", {{"text", "Edit"}});
    edit_->configure({{"command", edit_->callback([this] {
                           if (command_) setvalue(command_(getvalue()).value_or(""));
                       })}});
    edit_->grid({{"row", row}, {"column", column + 3}, {"sticky", "w"}});
    sethelp(*button_);
    sethelp(*edit_);
    return 1;
}

// --- layout elements ------------------------------------------------------------------------

TextField::TextField(std::vector<std::string> text, int shift)
    : NullField(FieldOptions{.name = std::nullopt, .shift = shift}), text_(std::move(text)) {}

// A single text spans every column; several texts go one per column on the same row. The result is
// 1 row even when there are no texts.
int TextField::buildfield(const tk::Window& master, int row, int column) {
    if (text_.size() == 1) {
        make(master, "label", {{"text", text_[0]}})
            .grid({{"row", row}, {"column", column}, {"columnspan", MAXCOL}, {"sticky", "w"}});
        return 1;
    }
    for (std::size_t i = 0; i < text_.size(); ++i)
        make(master, "label", {{"text", text_[i]}}).grid({{"row", row}, {"column", column + int(i)}, {"sticky", "w"}});
    return 1;
}

SpaceField::SpaceField(int line, std::optional<int> width) : line_(line), width_(width) {}

// Stacks line_ empty labels, each optionally width_ wide. The count is also the rows returned, so
// 0 lines return 0 and Sheet::build still moves down one.
int SpaceField::buildfield(const tk::Window& master, int row, int column) {
    for (int i = 0; i < line_; ++i) {
        tk::Options o;
        if (width_) o.push_back({"width", *width_});
        make(master, "label", o).grid({{"row", row + i}, {"column", column}, {"columnspan", COLWIDTH}});
    }
    return line_;
}

SeparatorField::SeparatorField(int height, int padding) : height_(height), padding_(padding) {}

// Padding, a black bar height_ pixels high, then padding again, each spanning every column: 3
// rows.
int SeparatorField::buildfield(const tk::Window& master, int row, int column) {
    make(master, "frame", {{"height", padding_}})
        .grid({{"row", row}, {"column", column}, {"columnspan", MAXCOL}, {"sticky", "ew"}});
    make(master, "frame", {{"height", height_}, {"background", "black"}})
        .grid({{"row", row + 1}, {"column", column}, {"columnspan", MAXCOL}, {"sticky", "ew"}});
    make(master, "frame", {{"height", padding_}})
        .grid({{"row", row + 2}, {"column", column}, {"columnspan", MAXCOL}, {"sticky", "ew"}});
    return 3;
}

TitleField::TitleField(std::optional<std::string> text, std::string relief, std::string bg, std::string fg)
    : text_(std::move(text)), relief_(std::move(relief)), bg_(std::move(bg)), fg_(std::move(fg)) {}

// A missing text gives an empty label.
int TitleField::buildfield(const tk::Window& master, int row, int column) {
    make(master, "label", {{"text", text_.value_or("")}, {"relief", relief_}, {"bg", bg_}, {"fg", fg_}})
        .grid({{"row", row}, {"column", column}, {"columnspan", MAXCOL}, {"sticky", "ew"}});
    return 1;
}

// --- Sheet ----------------------------------------------------------------------------------

Sheet::Sheet(std::optional<std::string> notetitle, Lines fields, std::optional<std::string> help)
    : notetitle_(std::move(notetitle)), help_(std::move(help)), fields_(std::move(fields)) {}

// Each line is one band of rows. Field k starts at column k*COLWIDTH plus its shift, and the band
// is as tall as its tallest field, at least 1. Example: a radio field with a heading and three
// values (4 rows) next to an entry (1 row) moves the next line down 4. A null balloon is allowed;
// sethelp() then makes one.
void Sheet::build(const tk::Window& master, BalloonWidget* balloon) {
    frame_ = std::make_unique<tk::Frame>(master, tk::Options{{"borderwidth", 2}, {"relief", "ridge"}});
    balloon_ = balloon;
    int row = 0;
    for (const auto& line : fields_) {
        int used = 0;
        for (std::size_t k = 0; k < line.size(); ++k)
            used = std::max(used, line[k]->build(this, *frame_, row, int(k) * COLWIDTH + line[k]->shift()));
        row += std::max(used, 1);
    }
}

// Fields in line order, then left to right.
std::vector<FieldPtr> Sheet::all_fields() const {
    std::vector<FieldPtr> out;
    for (const auto& line : fields_) out.insert(out.end(), line.begin(), line.end());
    return out;
}

std::optional<tk::Window> Sheet::frame() const {
    if (!frame_) return std::nullopt;
    return tk::Window(*frame_);
}

Values Sheet::get() const {
    Values v;
    for (const auto& f : all_fields()) v.merge(f->get());
    return v;
}

// Collects one message per failing field name; exceptions other than InvalidField propagate.
Errors Sheet::validate() const {
    Errors e;
    for (const auto& f : all_fields()) {
        try {
            f->check();
        } catch (const InvalidField& err) {
            e[f->name()] = err.text;
        }
    }
    return e;
}

// Only fields whose names appear in values are set, and fields reporting isnull() are skipped; the
// rest keep their contents.
void Sheet::set(const Values& values) {
    for (const auto& f : all_fields())
        if (auto it = values.find(f->name()); !f->isnull() && it != values.end()) f->set(it->second);
}

// Every field gets none, and each one interprets it: entries clear, check boxes uncheck, radio and
// select fields show their first choice, colour fields stay unchanged.
void Sheet::reset() {
    for (const auto& f : all_fields()) f->set(Value());
}

// Without values each field restores its own stored default. With values, only fields named there
// get a new stored default and show it.
void Sheet::setdefault(const std::optional<Values>& values) {
    for (const auto& f : all_fields()) {
        if (!values) {
            f->setdefault();
        } else if (auto it = values->find(f->name()); !f->isnull() && it != values->end()) {
            f->setdefault(it->second);
        }
    }
}

// Without a given balloon, one is created on this sheet's frame at first use. Before build() there
// is no frame, so help is dropped. A tag name binds the help to a tag, such as a tab of a tab set,
// instead of the whole widget.
void Sheet::sethelp(const tk::Window& widget, const std::string& message, const std::optional<std::string>& tagname) {
    if (!balloon_) {
        if (!frame_) return;
        own_balloon_ = std::make_unique<BalloonWidget>(*frame_);
        balloon_ = own_balloon_.get();
    }
    if (tagname)
        balloon_->tagbind(widget, *tagname, message);
    else
        balloon_->bind(widget, message);
}

// --- SheetFrame -----------------------------------------------------------------------------

SheetFrame::SheetFrame(const tk::Window& root, SheetFrameOptions options)
    : tk::Frame(root), options_(std::move(options)) {
    // One balloon serves every sheet so help windows are shared; it is owned here only when the
    // options supply none.
    balloon_ = options_.balloon;
    if (!balloon_) {
        own_balloon_ = std::make_unique<BalloonWidget>(*this);
        balloon_ = own_balloon_.get();
    }
    // The sheets of one line sit side by side in row 0 of the holder, one column each. Building a
    // sheet also applies its field defaults.
    auto build_line = [&](const std::vector<SheetPtr>& line, const tk::Window& holder) {
        for (std::size_t c = 0; c < line.size(); ++c) {
            line[c]->build(holder, balloon_);
            line[c]->frame()->grid({{"row", 0}, {"column", int(c)}, {"sticky", "nsew"}});
        }
    };
    // One tab per line of sheets. The title is the explicit notetitle at that index, else the
    // first sheet's notetitle, else "Tab N" counted from 1. The first sheet's help is attached to
    // the tab through its title.
    if (options_.notebook || options_.type == "notebook") {
        notebook_ = std::make_unique<tk::Tabset>(
            *this, tk::Options{{"name", "notebook"}, {"relief", "flat"}, {"tiers", 3}, {"borderwidth", 0}});
        notebook_->pack({{"fill", "both"}, {"expand", 1}});
        for (std::size_t i = 0; i < options_.sheets.size(); ++i) {
            const auto& line = options_.sheets[i];
            pages_.push_back(std::make_unique<tk::Frame>(notebook_->window()));
            build_line(line, *pages_.back());
            std::string title = "Tab " + std::to_string(i + 1);
            if (i < options_.notetitle.size())
                title = options_.notetitle[i];
            else if (!line.empty() && line[0]->notetitle())
                title = *line[0]->notetitle();
            notebook_->insert("end", title, {{"window", *pages_.back()}, {"fill", "both"}});
            if (!line.empty() && line[0]->help()) balloon_->tagbind(*notebook_, title, *line[0]->help());
        }
        // Shows the first tab.
        if (!options_.sheets.empty()) notebook_->call("select", 0);
    } else {
        // Stacked mode: an outer packed frame holds one gridded frame per line of sheets, line r
        // in row r.
        pages_.push_back(std::make_unique<tk::Frame>(window()));
        pages_.back()->pack({{"fill", "both"}, {"expand", 1}, {"side", "top"}});
        for (std::size_t r = 0; r < options_.sheets.size(); ++r) {
            pages_.push_back(std::make_unique<tk::Frame>(pages_.front()->window()));
            pages_.back()->grid({{"row", int(r)}, {"column", 0}, {"sticky", "nsew"}});
            build_line(options_.sheets[r], *pages_.back());
        }
    }
    // Defaults are applied before init, so init wins for the names it lists. Missing or empty maps
    // are skipped.
    if (options_.default_values && !options_.default_values->empty()) setdefault(options_.default_values);
    if (options_.init && !options_.init->empty()) set(*options_.init);
}

SheetFrame::~SheetFrame() = default;

std::vector<SheetPtr> SheetFrame::all_sheets() const {
    std::vector<SheetPtr> out;
    for (const auto& line : options_.sheets) out.insert(out.end(), line.begin(), line.end());
    return out;
}

// Errors of all sheets merged into one map.
Errors SheetFrame::check() const {
    Errors e;
    for (const auto& s : all_sheets()) e.merge(s->validate());
    return e;
}

Values SheetFrame::get() const {
    Values v;
    for (const auto& s : all_sheets()) v.merge(s->get());
    return v;
}

void SheetFrame::set(const Values& values) {
    for (const auto& s : all_sheets()) s->set(values);
}

void SheetFrame::setdefault(const std::optional<Values>& values) {
    for (const auto& s : all_sheets()) s->setdefault(values);
}

void SheetFrame::reset() {
    for (const auto& s : all_sheets()) s->reset();
}

// --- SheetDialog ----------------------------------------------------------------------------

SheetDialog::SheetDialog(std::optional<tk::Window> parent, SheetDialogOptions options)
    : tk::Toplevel(parent.value_or(tk::Window::root(tk::Interp::current()))),
      options_(std::move(options)),
      flag_(interp().unique_name("sheetdialog")) {
    // The dialog is transient for the master's top-level and placed 50 pixels right of and below
    // the master's top-left corner on screen.
    const tk::Window master = parent.value_or(tk::Window::root(interp()));
    interp().call("wm", "transient", *this, master.winfo("toplevel"));
    if (options_.title) interp().call("wm", "title", *this, *options_.title);
    const auto x = master.winfo("rootx").as_int() + 50, y = master.winfo("rooty").as_int() + 50;
    interp().call("wm", "geometry", *this, "+" + std::to_string(x) + "+" + std::to_string(y));
    // No balloon is passed, so the frame creates and owns its own.
    frame_ = std::make_unique<SheetFrame>(*this, SheetFrameOptions{.notebook = options_.notebook,
                                                                   .type = options_.type,
                                                                   .sheets = options_.sheets,
                                                                   .default_values = options_.default_values,
                                                                   .init = options_.init});
    frame_->pack({{"fill", "both"}, {"expand", 1}});
    // A 4-pixel spacer between the sheets and the button row.
    widgets_.push_back(std::make_unique<tk::Widget>(*this, "frame", tk::Options{{"height", 4}}));
    widgets_.back()->pack({{"fill", "x"}});
    buttons_ = std::make_unique<tk::Frame>(window());
    buttons_->pack({{"side", "top"}});
    // Buttons are packed left to right in call order: reset (unless noreset), default, cancel, OK.
    // Return acts as OK; Escape and closing the window act as cancel.
    auto add = [&](const char* text, std::function<void()> fn) {
        widgets_.push_back(std::make_unique<tk::Widget>(*buttons_, "button", tk::Options{{"text", text}}));
        widgets_.back()->configure({{"command", widgets_.back()->callback(std::move(fn))}});
        widgets_.back()->pack({{"side", "left"}, {"padx", 4}, {"pady", 4}});
    };
    if (!options_.noreset) add("reset", [this] { reset(); });
    add("default", [this] { defaults(); });
    add("cancel", [this] { cancel(); });
    add("OK", [this] { ok(); });
    bind("<Return>", [this] { ok(); });
    bind("<Escape>", [this] { cancel(); });
    interp().call("wm", "protocol", *this, "WM_DELETE_WINDOW", callback([this] { cancel(); }));
}

SheetDialog::~SheetDialog() = default;

// Returns the first button whose text matches and throws invalid_argument when there is none, e.g.
// "reset" on a dialog built with noreset.
tk::Window SheetDialog::button(const std::string& text) const {
    for (const auto& w : widgets_)
        if (w->winfo("class").str() == "Button" && w->cget("text").str() == text) return *w;
    throw std::invalid_argument("no button " + text);
}

void SheetDialog::reset() { frame_->reset(); }
void SheetDialog::defaults() { frame_->setdefault(); }

// When validation is on, any error keeps the dialog open behind an error box and leaves result
// unchanged.
void SheetDialog::ok() {
    if (options_.validate) {
        const Errors errors = frame_->check();
        if (!errors.empty()) {
            tk::error_box(*this, options_.title ? *options_.title + " - ERROR" : "ERROR", error_text(errors));
            return;
        }
    }
    result = frame_->get();
    close();
}

// Clearing result makes run() return nullopt.
void SheetDialog::cancel() {
    result.reset();
    close();
}

// The exists() check makes a second close a no-op. The flag is set last, after grab release and
// withdraw, so the waiting run() resumes only when the dialog is already gone.
void SheetDialog::close() {
    if (!exists()) return;
    interp().call("grab", "release", *this);
    interp().call("wm", "withdraw", *this);
    running_ = false;
    // The widgets stay until the object dies: the caller may still read the fields.
    interp().setvar(flag_, 1);
}

// running_ is checked after each wait so that a close() that has already run skips the grab and
// the vwait. Before the vwait the flag is set to 0, so close() has to set it again to end the
// wait. The return is the values from ok(), or nullopt after cancel().
std::optional<Values> SheetDialog::run() {
    running_ = true;
    // Closing sets the flag, so a dialog closed before it is mapped ends the wait too.
    wait_mapped(*this, flag_, MyDialog::mapLimit);
    if (running_) {
        interp().setvar(flag_, 0);
        take_grab(*this, MyDialog::grabLimit, MyDialog::grabRetry);
        if (running_) interp().call("vwait", flag_);
    }
    return result;
}

}  // namespace quarvel::scriptoption
