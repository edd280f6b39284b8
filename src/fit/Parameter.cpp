/*
 * Shows a fit's parameter table as a scrollable grid and asks for the two numbers some constraint
 * choices need through a modal dialog. A Parameter owns a fit::ParameterTable built on a shared
 * name list, with one Row of widgets per name. Edits in a row's estimation entry or constraint
 * selector go into the table, and show() copies a record back into its row. The showing_ flag
 * keeps that copy from being written back into the table. Display widths only grow in show();
 * fit_width() then lays the frame out again once.
 */
#include "fit/Parameter.hpp"

#include "fit/FitReport.hpp"
#include "base/UserError.hpp"

#include <algorithm>
#include <utility>

namespace quarvel {

// --- ParameterDialog ------------------------------------------------------------------------

ParameterDialog::ParameterDialog(const tk::Window& master, const fit::ParameterQuestion& question)
    : MyDialog(master, MyDialogConfig{.title = question.title, .oktext = "OK", .canceltext = "Cancel"}),
      question_(question) {
    // Puts the dialog 50 pixels right of and below the master's top-left corner on the screen.
    const auto x = master.winfo("rootx").as_int() + 50, y = master.winfo("rooty").as_int() + 50;
    interp().call("wm", "geometry", *this, "+" + std::to_string(x) + "+" + std::to_string(y));
}

ParameterDialog::~ParameterDialog() = default;

std::optional<tk::Window> ParameterDialog::body() {
    tk::Window f = get_frame();
    for (int i = 0; i < 2; ++i) {
        widgets_.push_back(std::make_unique<tk::Widget>(
            f, "label", tk::Options{{"text", i == 0 ? question_.label1 : question_.label2}}));
        widgets_.back()->grid({{"row", i}, {"column", 0}, {"sticky", "w"}});
    }
    // With choices, a selector takes the first answer. An empty slot in entries_ keeps entries_[1]
    // as the second entry, so the loop below then makes only the row-1 entry; without choices it
    // makes entries for rows 0 and 1.
    if (!question_.options.empty()) {
        selector_ = std::make_unique<Selector>(f, question_.options);
        selector_->grid({{"row", 0}, {"column", 1}, {"sticky", "ew"}});
        entries_.emplace_back();
    }
    for (std::size_t i = entries_.size(); i < 2; ++i) {
        widgets_.push_back(std::make_unique<tk::Widget>(f, "entry", tk::Options{{"width", 15}}));
        widgets_.back()->grid({{"row", int(i)}, {"column", 1}, {"sticky", "ew"}});
        entries_.emplace_back(*widgets_.back());
    }
    // Initial focus goes to the first entry, or to the second when a selector replaced the first.
    return entries_[0] ? *entries_[0] : *entries_[1];
}

std::string ParameterDialog::first() const {
    return selector_ ? selector_->value.get() : entries_[0]->call("get").str();
}

// A selector's value is not parsed as a number; only typed entries are. Returning false after the
// error box keeps the dialog open.
bool ParameterDialog::validate() {
    try {
        if (!selector_) fit::dialog_number(question_.label1, first());
        fit::dialog_number(question_.label2, entries_[1]->call("get").str());
    } catch (const fit::FitInputError& e) {
        tk::error_box(*this, "Error", e.what());
        return false;
    }
    return true;
}

void ParameterDialog::apply() { answer = std::make_pair(first(), entries_[1]->call("get").str()); }

// answer is set only in apply(), so a dialog closed without it gives back whatever answer held
// before.
std::optional<std::pair<std::string, std::string>> ParameterDialog::run() {
    do_modal();
    return answer;
}

// --- Parameter ------------------------------------------------------------------------------

Parameter::Parameter(const tk::Window& master, std::shared_ptr<std::vector<std::string>> paramlist,
                     const tk::Options& options)
    : ScrollFrame(master, options), table_(std::move(paramlist)) {
    // setvalue() passes this to the table; each question opens a dialog over this frame.
    asker = [this](const fit::ParameterQuestion& q) { return ParameterDialog(*this, q).run(); };
    const char* titles[] = {"Parameters", "Estimation",       "Fit result",      "Sigma", kScaledTitle,
                            "    Restrains    ", "Min or Parameter", "Max/Delta/Factor"};
    for (int c = 0; c < 8; ++c) {
        header_.push_back(std::make_unique<tk::Widget>(*this, "label", tk::Options{{"text", titles[c]}, {"relief", "groove"}}));
        header_.back()->grid({{"row", 0}, {"column", c}, {"sticky", "ew"}});
    }
    // Only the value columns stretch when the frame is wider than the grid.
    for (int c : {1, 2, 3, 4}) interp().call("grid", "columnconfigure", *this, c, "-weight", 1);
    balloon_ = std::make_unique<BalloonWidget>(*this);
    balloon_->bind(*header_[3], kSigmaHelp);
    balloon_->bind(*header_[4], kScaledHelp);
    add_rows();
}

const char* const Parameter::kScaledTitle = "Sigma\u00b7\u221a\u03c7\u00b2";
const char* const Parameter::kSigmaHelp =
    "Uncertainty from the curvature of the weighted chi-square.\n"
    "Quote it when the fit is weighted by the points' own\n"
    "errors (Weight: Statistical).";
const char* const Parameter::kScaledHelp =
    "Sigma times the square root of the reduced chi-square:\n"
    "the scatter of the data taken as the error.\n"
    "Quote it for a fit without weights (Weight: No Weight).";

// An empty label copies nothing and leaves the clipboard as it was.
void Parameter::copy(const tk::Window& label) {
    const std::string text = label.cget("text").str();
    if (text.empty()) return;
    interp().call("clipboard", "clear", "-displayof", label);
    interp().call("clipboard", "append", "-displayof", label, "--", text);
}

// The table is rebuilt from the same shared name list, so rows are reused by position. Only rows
// beyond the new size are destroyed, and a row whose name changed is relabelled.
void Parameter::renew(const tk::Options& options, const std::function<void(fit::ParameterTable&)>& fill) {
    table_ = fit::ParameterTable(table_.paramlist());
    if (fill) fill(table_);
    // Reconfiguring a frame lays its rows out and draws them again: only a changed look.
    bool same = true;
    for (const auto& [key, value] : options) same = same && tk::Frame::cget(key).str() == value.str();
    if (!same)
        for (const tk::Window* w : {static_cast<const tk::Window*>(&container()),
                                    static_cast<const tk::Window*>(&canvas()), static_cast<const tk::Window*>(this)})
            w->configure(options);
    const bool fewer = rows_.size() > table_.size();
    if (fewer) rows_.resize(table_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = *rows_[i];
        if (row.name != table_.names()[i]) {
            row.name = table_.names()[i];
            row.widgets[0]->configure({{"text", row.name}});
        }
        show(i);
    }
    // Dropped rows leave the frame too large. Idle tasks let the grid settle before resize()
    // measures it.
    if (fewer) {
        interp().update_idletasks();
        resize();
    }
    add_rows();
    fit_width();
}

Parameter::~Parameter() = default;

// Rows only grow here. Each new row is drawn at grid row i + 1, below the header.
void Parameter::add_rows() {
    // Laying the grid out again costs a pass over every row: only new rows need it.
    if (rows_.size() >= table_.size()) return;
    const tk::Options value_look{{"width", kValueWidth}, {"anchor", "e"}, {"relief", "ridge"}};
    for (std::size_t i = rows_.size(); i < table_.size(); ++i) {
        const std::string& name = table_.names()[i];
        const int r = int(i) + 1;
        auto row = std::make_unique<Row>();
        row->name = name;
        row->estimation = std::make_unique<tk::StringVar>(interp(), table_.record(name).estimation);
        auto add = [&](const char* cls, tk::Options o, int column) {
            row->widgets.push_back(std::make_unique<tk::Widget>(*this, cls, o));
            row->widgets.back()->grid({{"row", r}, {"column", column}, {"sticky", "ew"}});
        };
        // The order of the add calls fixes the widgets indices that show() uses: 2 fit result, 3
        // sigma, 4 min/parameter, 5 max/delta/factor, 6 scaled sigma. Their grid columns are 2, 3,
        // 6, 7 and 4, so the two sigmas sit side by side.
        add("label", {{"text", name}, {"anchor", "w"}}, 0);
        add("entry", {{"width", 15}, {"justify", "right"}, {"background", "#eec"}, {"textvariable", *row->estimation}}, 1);
        tk::Options white = value_look;
        white.push_back({"background", "#ffffff"});
        add("label", white, 2);
        add("label", white, 3);
        add("label", value_look, 6);
        add("label", value_look, 7);
        add("label", white, 4);
        // A click copies a value in full; the balloon shows it too.
        for (std::size_t k = 2; k < row->widgets.size(); ++k) {
            tk::Window label = *row->widgets[k];
            label.bind("<Button-1>", [this, label] { copy(label); });
        }
        row->code = std::make_unique<Selector>(*this, fit::ParameterTable::choices(), std::function<void()>{},
                                               [this, i](const std::string& item) { setvalue(item, table_.names().at(i)); });
        row->code->grid({{"row", r}, {"column", 5}, {"sticky", "ew"}});
        tk::StringVar* var = row->estimation.get();
        // By position: a renewed table gives the row another name.
        var->on_write([this, var, i] {
            if (!showing_) table_.configure(table_.names().at(i), {.estimation = var->get()});
        });
        rows_.push_back(std::move(row));
        show(i);
    }
    interp().update_idletasks();
    resize();
}

void Parameter::show(std::size_t i) {
    const fit::ParameterRecord& r = table_.record(table_.names()[i]);
    Row& row = *rows_[i];
    showing_ = true;
    // The estimation is set only when it differs, with showing_ raised so the write callback
    // ignores it.
    if (row.estimation->get() != r.estimation) row.estimation->set(r.estimation);
    showing_ = false;
    // A label given its own text again is drawn again: only changed texts are set.
    const double values[] = {r.fitresult, r.sigma, r.cons1, r.cons2, r.sigma_scaled};
    for (std::size_t k = 0; k < row.shown.size(); ++k) {
        std::string text = fit::display_number(values[k]);
        if (text == row.shown[k]) continue;
        // Wide enough for the whole number: a full-precision value is up to 24 characters.
        const long width = std::max<long>(kValueWidth, long(text.size()) + 1);
        if (width != row.widths[k]) {
            row.widgets[k + 2]->configure({{"text", text}, {"width", width}});
            row.widths[k] = width;
            widened_ = true;
        } else {
            row.widgets[k + 2]->configure({{"text", text}});
        }
        // The balloon keeps the full text visible when the label is cut off.
        balloon_->bind(*row.widgets[k + 2], text);
        row.shown[k] = std::move(text);
    }
    if (row.code->value.get() != r.code) row.code->value.set(r.code);
}

void Parameter::show_all() {
    add_rows();
    for (std::size_t i = 0; i < rows_.size(); ++i) show(i);
    fit_width();
}

// Linear search over the table's names; an unknown name throws std::out_of_range.
std::size_t Parameter::index(const std::string& name) const {
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (table_.names()[i] == name) return i;
    throw std::out_of_range("no parameter " + name);
}

const Parameter::Row& Parameter::row(const std::string& name) const { return *rows_.at(index(name)); }

void Parameter::configure(const std::string& name, const fit::ParameterFields& fields) {
    table_.configure(name, fields);
    // A record's fields touch no other row: show this one (and rows the shared list gained).
    add_rows();
    show(index(name));
    fit_width();
}

void Parameter::fit_width() {
    // Lays the frame out only when a width grew since the last call, and clears the flag.
    if (!std::exchange(widened_, false)) return;
    interp().update_idletasks();
    resize();
}

// The table may have changed partly before it threw, so every row is shown again on both paths.
// The input error then reaches the caller as a UserError.
void Parameter::setvalue(const std::string& item, const std::string& name) {
    try {
        table_.choose(name, item, asker);
    } catch (const fit::FitInputError& e) {
        show_all();
        throw UserError(e.what());
    }
    show_all();
}

// Groups change many rows and may add names, so the whole table is shown again.
void Parameter::addgroup(int newg, int gtype) {
    table_.addgroup(newg, gtype);
    show_all();
}

void Parameter::ignoregroup(int gtype) {
    table_.ignoregroup(gtype);
    show_all();
}

}  // namespace quarvel
