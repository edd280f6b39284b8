#pragma once
// Option forms described as data: fields (an entry, a check button, radio buttons, a file name
// with a chooser, ...) grouped into sheets; sheets shown in a frame, plain or as the tabs of a
// notebook, or in a modal dialog that returns field name -> value after validation.
//
//     auto sheet = std::make_shared<Sheet>("Peak Search", Sheet::Lines{
//         {std::make_shared<EntryField>(FieldOptions{.name = "FwhmPoints"}, "FWHM Points")}});
//     SheetDialog dlg(parent, {.title = "Dravik Config", .sheets = {sheet}});
//     if (auto r = dlg.run()) use((*r)["FwhmPoints"]);
//
// Values, validators and the linked-check rule are toolkit-free (ScriptOptionCore.hpp).
// Fields build their widgets into a master the sheet gives them; they own those widgets.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events/EventHandler.hpp"
#include "tk/Var.hpp"
#include "tk/Window.hpp"
#include "widgets/BalloonWidget.hpp"
#include "widgets/ScriptOptionCore.hpp"
#include "widgets/Selector.hpp"

namespace quarvel::tk {
class Tabset;
}

namespace quarvel::scriptoption {

class Sheet;

struct FieldOptions {
    std::optional<std::string> name{};  // the class's own name when none
    Value default_value{};
    int shift = 0;
    std::vector<Validator> validate{};
    std::optional<std::string> help{};
    EventHandler* eh = nullptr;  // with `event`: callback() fires it on change
    EventHandle event{};
};

// Opens a standard chooser: (Tk command, options) -> the chosen path or "" when cancelled.
// Tests replace `chooser` on a field.
using Chooser = std::function<std::string(const std::string&, const tk::Options&)>;

class Field {
public:
    Field(std::string classname, FieldOptions options);
    virtual ~Field();
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Remembers the sheet, builds the widgets, shows the default; returns grid rows used.
    int build(Sheet* sheet, const tk::Window& master, int row, int column);
    virtual int buildfield(const tk::Window& master, int row, int column) = 0;
    virtual void setvalue(const Value& value) = 0;
    virtual Value getvalue() const = 0;
    virtual bool isnull() const { return false; }

    void set(const Value& value);  // lastvalue := value, then shown
    virtual Values get() const;     // {name: getvalue()}
    // With a value it becomes the default; then the default is shown.
    void setdefault(std::optional<Value> value = std::nullopt);
    // Throws InvalidField when a validator refuses the value.
    virtual void check() const;
    void sethelp(const tk::Window& widget);
    // When the value differs from the last one set, stores it and fires the field's event
    // with (field, name, value).
    void callback();

    const std::string& name() const { return name_; }
    const Value& lastvalue() const { return lastvalue_; }
    const Value& default_value() const { return options_.default_value; }
    int shift() const { return options_.shift; }
    Sheet* sheet() const { return sheet_; }
    bool built() const { return !widgets_.empty(); }

protected:
    // Makes a widget owned by this field; returns its handle.
    tk::Window make(const tk::Window& master, std::string_view cls, const tk::Options& options);
    tk::Interp& interp() const { return master_->interp(); }
    static std::optional<std::string> entry_text(const tk::Window& entry);  // trimmed, none when empty
    static void set_entry(const tk::Window& entry, const Value& value);

    FieldOptions options_;
    std::optional<tk::Window> master_;

private:
    std::string name_;
    Value lastvalue_;
    Sheet* sheet_ = nullptr;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
};
using FieldPtr = std::shared_ptr<Field>;

// Layout elements without name or value.
class NullField : public Field {
public:
    explicit NullField(FieldOptions options = {}) : Field("", std::move(options)) {}
    bool isnull() const override { return true; }
    void setvalue(const Value&) override {}
    Value getvalue() const override { return {}; }
    Values get() const override { return {}; }
    void check() const override {}
};

class EntryField : public Field {
public:
    explicit EntryField(FieldOptions options = {}, std::string text = "Label",
                        std::optional<std::string> endtext = std::nullopt);
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;
    Value getvalue() const override;
    tk::Window entry() const { return *entry_; }

protected:
    EntryField(std::string classname, FieldOptions options, std::string text);
    std::string text_;
    std::optional<std::string> endtext_;
    std::optional<tk::Window> entry_;
};

class DoubleEntryField : public Field {
public:
    explicit DoubleEntryField(FieldOptions options = {}, std::string text = "Label");
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;  // a list of two fills both; else clears
    Value getvalue() const override;             // [text 1, text 2], "" for an empty one
    tk::Window entry(int i) const { return *entries_[i]; }

private:
    std::string text_;
    std::optional<tk::Window> entries_[2];
};

class CheckEntryField : public Field {
public:
    explicit CheckEntryField(FieldOptions options = {}, std::string text = "Label", int checked = 1,
                             bool full_output = false);
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;
    // full_output: [text, "0" or "1"]; else the text when checked and not empty, else none.
    Value getvalue() const override;
    tk::Window check_button() const { return *check_; }
    tk::Window entry() const { return *entry_; }

private:
    void sync();
    std::string text_;
    int checked_;
    bool full_output_;
    std::unique_ptr<tk::IntVar> var_;
    std::optional<tk::Window> check_, entry_;
};

// Check buttons one per row, linked: checking one checks those before, unchecking one
// unchecks those after.
class LinkedCheckField : public Field {
public:
    explicit LinkedCheckField(FieldOptions options = {}, std::vector<std::string> labels = {});
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;  // n checks the first n
    Value getvalue() const override;             // the number checked
    tk::Window check_button(std::size_t i) const { return checks_[i]; }

protected:
    LinkedCheckField(std::string classname, FieldOptions options, std::vector<std::string> labels);
    std::vector<bool> states() const;
    void show(const std::vector<bool>& states);
    virtual void after_change() {}
    std::vector<std::string> labels_;
    std::vector<std::unique_ptr<tk::IntVar>> vars_;
    std::vector<tk::Window> checks_;
};

// As LinkedCheckField, each check button with an entry editable only while checked.
class LinkedCheckEntryField : public LinkedCheckField {
public:
    explicit LinkedCheckEntryField(FieldOptions options = {}, std::vector<std::string> labels = {});
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;  // n texts check and fill the first n
    Value getvalue() const override;             // texts of the checked items ("" when empty)
    tk::Window entry(std::size_t i) const { return entries_[i]; }

private:
    void after_change() override;
    std::vector<tk::Window> entries_;
};

class CheckField : public Field {
public:
    explicit CheckField(FieldOptions options = {}, std::string text = "Label");
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;  // none gives 0
    Value getvalue() const override;             // 0 or 1
    tk::Window check_button() const { return *check_; }

private:
    std::string text_;
    std::unique_ptr<tk::IntVar> var_;
    std::optional<tk::Window> check_;
};

class RadioField : public Field {
public:
    // The default value is 0 unless given.
    explicit RadioField(FieldOptions options = {}, std::optional<std::string> text = std::nullopt,
                        std::vector<std::string> values = {});
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;  // a position; none gives 0
    Value getvalue() const override;             // the chosen position
    tk::Window radio(std::size_t i) const { return radios_[i]; }

private:
    std::optional<std::string> text_;
    std::vector<std::string> values_;
    std::unique_ptr<tk::IntVar> var_;
    std::vector<tk::Window> radios_;
};

class SelectField : public Field {
public:
    explicit SelectField(FieldOptions options = {}, std::string text = "label", std::vector<std::string> values = {},
                         bool index = false);
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;
    Value getvalue() const override;  // the text, or its position with `index`
    Selector* selector() const { return selector_.get(); }

private:
    std::string text_;
    std::vector<std::string> values_;
    bool index_;
    std::unique_ptr<Selector> selector_;
};

class ColorField : public Field {
public:
    explicit ColorField(FieldOptions options = {}, std::string text = "color");
    int buildfield(const tk::Window& master, int row, int column) override;
    void setvalue(const Value& value) override;
    Value getvalue() const override;
    tk::Window button() const { return *button_; }
    // (initial colour) -> the chosen colour, "" when cancelled.
    std::function<std::string(const std::string&)> choosecolor;

private:
    std::string text_;
    std::optional<tk::Window> button_;
};

// A label, an entry and a button that hands the value to `command`; a result replaces the text.
class EditEntryField : public EntryField {
public:
    using Command = std::function<std::optional<std::string>(const Value&)>;
    explicit EditEntryField(FieldOptions options = {}, std::string text = "User Entry", Command command = {},
                            std::string commandtext = "Edit");
    int buildfield(const tk::Window& master, int row, int column) override;
    tk::Window button() const { return *button_; }

private:
    Command command_;
    std::string commandtext_;
    std::optional<tk::Window> button_;
};

// A path with a chooser button. The value is the path made absolute, none when empty.
class FileInput : public EntryField {
public:
    using Types = std::vector<std::pair<std::string, std::string>>;
    explicit FileInput(FieldOptions options = {}, std::string text = "Input File",
                       Types types = {{"all files", "*"}});
    int buildfield(const tk::Window& master, int row, int column) override;
    Value getvalue() const override;
    tk::Window button() const { return *button_; }
    Chooser chooser;
    // Opens the chooser; a chosen path replaces the text.
    void choose();

protected:
    FileInput(std::string classname, FieldOptions options, std::string text, Types types);
    virtual std::string chooser_command() const { return "tk_getOpenFile"; }
    virtual tk::Options chooser_options() const;
    Types types_;
    std::optional<tk::Window> button_;
};

class FileOutput : public FileInput {
public:
    explicit FileOutput(FieldOptions options = {}, std::string text = "Input File", Types types = {{"all files", "*"}})
        : FileInput("FileInput", std::move(options), std::move(text), std::move(types)) {}

protected:
    std::string chooser_command() const override { return "tk_getSaveFile"; }
};

class DirInput : public FileInput {
public:
    explicit DirInput(FieldOptions options = {}, std::string text = "Input File", Types types = {{"all files", "*"}})
        : FileInput("FileInput", std::move(options), std::move(text), std::move(types)) {}

protected:
    DirInput(std::string classname, FieldOptions options, std::string text, Types types)
        : FileInput(std::move(classname), std::move(options), std::move(text), std::move(types)) {}
    std::string chooser_command() const override { return "tk_chooseDirectory"; }
    tk::Options chooser_options() const override;
    virtual bool mustexist() const { return true; }
};

class DirOutput : public DirInput {
public:
    explicit DirOutput(FieldOptions options = {}, std::string text = "Input File", Types types = {{"all files", "*"}})
        : DirInput("FileInput", std::move(options), std::move(text), std::move(types)) {}

protected:
    bool mustexist() const override { return false; }
};

// A path with "Find" (open-file chooser) and "Edit" (`command`, whose result always
// replaces the text).
class EditFileInput : public FileInput {
public:
    using Command = std::function<std::optional<std::string>(const Value&)>;
    explicit EditFileInput(FieldOptions options = {}, std::string text = "Input File",
                           Types types = {{"all files", "*"}}, Command command = {});
    int buildfield(const tk::Window& master, int row, int column) override;
    tk::Window edit_button() const { return *edit_; }

private:
    Command command_;
    std::optional<tk::Window> edit_;
};

class TextField : public NullField {
public:
    explicit TextField(std::vector<std::string> text = {"My text"}, int shift = 0);
    int buildfield(const tk::Window& master, int row, int column) override;

private:
    std::vector<std::string> text_;
};

class SpaceField : public NullField {
public:
    explicit SpaceField(int line = 1, std::optional<int> width = std::nullopt);
    int buildfield(const tk::Window& master, int row, int column) override;

private:
    int line_;
    std::optional<int> width_;
};

class SeparatorField : public NullField {
public:
    explicit SeparatorField(int height = 2, int padding = 2);
    int buildfield(const tk::Window& master, int row, int column) override;

private:
    int height_, padding_;
};

class TitleField : public NullField {
public:
    explicit TitleField(std::optional<std::string> text = std::nullopt, std::string relief = "raised",
                        std::string bg = "blue", std::string fg = "white");
    int buildfield(const tk::Window& master, int row, int column) override;

private:
    std::optional<std::string> text_;
    std::string relief_, bg_, fg_;
};

// Fields laid out in lines; a line holds one field or several side by side.
class Sheet {
public:
    using Lines = std::vector<std::vector<FieldPtr>>;
    explicit Sheet(std::optional<std::string> notetitle = std::nullopt, Lines fields = {},
                   std::optional<std::string> help = std::nullopt);

    // A ridge frame on master holding the fields; the balloon is made on it when none is given.
    void build(const tk::Window& master, BalloonWidget* balloon = nullptr);
    Values get() const;
    Errors validate() const;
    void set(const Values& values);
    void reset();
    void setdefault(const std::optional<Values>& values = std::nullopt);
    // Binds a help text to a widget, or to the tab `tagname` of a tab set.
    void sethelp(const tk::Window& widget, const std::string& message,
                 const std::optional<std::string>& tagname = std::nullopt);

    const std::optional<std::string>& notetitle() const { return notetitle_; }
    const std::optional<std::string>& help() const { return help_; }
    const Lines& fields() const { return fields_; }
    std::vector<FieldPtr> all_fields() const;
    std::optional<tk::Window> frame() const;

private:
    std::optional<std::string> notetitle_, help_;
    Lines fields_;
    std::unique_ptr<tk::Frame> frame_;
    std::unique_ptr<BalloonWidget> own_balloon_;
    BalloonWidget* balloon_ = nullptr;
};
using SheetPtr = std::shared_ptr<Sheet>;
// Sheets in order; an inner list holds sheets shown side by side.
using SheetLines = std::vector<std::vector<SheetPtr>>;

struct SheetFrameOptions {
    bool notebook = false;
    std::optional<std::string> type{};  // "notebook" makes a notebook
    std::vector<std::string> notetitle{};
    SheetLines sheets{};
    std::optional<Values> default_values{};
    std::optional<Values> init{};
    BalloonWidget* balloon = nullptr;
};

class SheetFrame : public tk::Frame {
public:
    SheetFrame(const tk::Window& root, SheetFrameOptions options);
    ~SheetFrame() override;

    Errors check() const;
    Values get() const;
    void set(const Values& values);
    void setdefault(const std::optional<Values>& values = std::nullopt);
    void reset();

    bool is_notebook() const { return notebook_ != nullptr; }
    tk::Tabset* notebook() const { return notebook_.get(); }
    std::vector<SheetPtr> all_sheets() const;

private:
    SheetFrameOptions options_;
    std::unique_ptr<BalloonWidget> own_balloon_;
    BalloonWidget* balloon_ = nullptr;
    std::unique_ptr<tk::Tabset> notebook_;
    std::vector<std::unique_ptr<tk::Frame>> pages_;
};

struct SheetDialogOptions {
    std::optional<std::string> title{};
    SheetLines sheets{};
    bool notebook = false;
    std::optional<std::string> type{};
    std::optional<Values> default_values{};
    std::optional<Values> init{};
    bool validate = true;
    bool noreset = false;
};

// A modal dialog over a sheet frame with the buttons "reset", "default", "cancel", "OK".
class SheetDialog : public tk::Toplevel {
public:
    // Without a parent the dialog hangs on the main window.
    SheetDialog(std::optional<tk::Window> parent, SheetDialogOptions options);
    ~SheetDialog() override;

    // Runs modally until OK (result set) or cancel (result none); returns result.
    std::optional<Values> run();
    void ok();
    void cancel();
    void reset();
    void defaults();

    std::optional<Values> result;
    SheetFrame& frame() { return *frame_; }
    tk::Window button(const std::string& text) const;  // "reset", "default", "cancel", "OK"

private:
    void close();
    SheetDialogOptions options_;
    std::unique_ptr<SheetFrame> frame_;
    std::unique_ptr<tk::Frame> buttons_;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::string flag_;  // the Tcl variable run() waits on
    bool running_ = false;
};

}  // namespace quarvel::scriptoption
