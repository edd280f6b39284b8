#pragma once
// The fit window's parameter table (a scrolling grid, one row per parameter) and the small
// dialog that asks for a constraint's values. The rules live in fit::ParameterTable; this
// class shows its records, passes the user's edits and choices to it, and asks through
// ParameterDialog.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/ParameterTable.hpp"
#include "widgets/BalloonWidget.hpp"
#include "widgets/ScrollFrame.hpp"
#include "widgets/Selector.hpp"
#include "widgets/dialogbox.hpp"

namespace quarvel {

// Two labelled inputs (a choice among `options`, or an entry, then an entry) under `title`.
// A value that must be a number and is not is refused with "<label> must be a number" and
// the dialog stays open. Result: the two texts, none when cancelled.
class ParameterDialog : public MyDialog {
public:
    ParameterDialog(const tk::Window& master, const fit::ParameterQuestion& question);
    ~ParameterDialog() override;
    std::optional<std::pair<std::string, std::string>> run();

    std::optional<std::pair<std::string, std::string>> answer;
    Selector* selector() const { return selector_.get(); }
    tk::Window entry(int i) const { return *entries_.at(std::size_t(i)); }

protected:
    std::optional<tk::Window> body() override;
    bool validate() override;
    void apply() override;

private:
    std::string first() const;
    fit::ParameterQuestion question_;
    std::unique_ptr<Selector> selector_;
    std::vector<std::unique_ptr<tk::Widget>> widgets_;
    std::vector<std::optional<tk::Window>> entries_;  // [0] absent with a selector
};

class Parameter : public ScrollFrame {
public:
    // One row per name; the list is shared (the table appends to it when it adds a group).
    Parameter(const tk::Window& master, std::shared_ptr<std::vector<std::string>> paramlist,
              const tk::Options& options = {});
    ~Parameter() override;

    // Shows the names the shared list holds now, each with a fresh FREE record that `fill`
    // may set, in the look `options` (relief, border). Rows already built are kept and
    // relabelled, and each row is drawn once, so a new estimate costs no window building.
    // Side effects: every record, the rows' widgets (rows beyond the list are destroyed,
    // missing ones built) and the frame's look.
    void renew(const tk::Options& options, const std::function<void(fit::ParameterTable&)>& fill = {});

    fit::ParameterTable& table() { return table_; }
    const fit::ParameterTable& table() const { return table_; }
    // Stores the given fields into the record of `name` and shows them.
    void configure(const std::string& name, const fit::ParameterFields& fields);
    std::pair<double, fit::Constraint> cget(const std::string& name) const { return table_.cget(name); }
    // The constraint selector's command on the row of `name` (the selector shows `item`).
    // Errors (a dialog answer that is not a number) reach the user as an error box.
    void setvalue(const std::string& item, const std::string& name);
    void addgroup(int newg, int gtype);
    void ignoregroup(int gtype);

    // Asks for a constraint's values; by default through ParameterDialog. Tests replace it.
    fit::ParameterAsker asker;

    // The least width of a value column, in characters.
    static constexpr long kValueWidth = 15;
    struct Row {
        std::string name;  // shown in the first column
        std::unique_ptr<tk::StringVar> estimation;
        // name, entry, fit, sigma, cons1, cons2, sigma_scaled
        std::vector<std::unique_ptr<tk::Widget>> widgets;
        std::unique_ptr<Selector> code;
        std::array<std::string, 5> shown;  // texts of fitresult, sigma, cons1, cons2, sigma_scaled
        std::array<long, 5> widths{kValueWidth, kValueWidth, kValueWidth, kValueWidth, kValueWidth};
        tk::Window entry() const { return *widgets[1]; }
        tk::Window fitresult() const { return *widgets[2]; }
        tk::Window sigma() const { return *widgets[3]; }
        tk::Window cons1() const { return *widgets[4]; }
        tk::Window cons2() const { return *widgets[5]; }
        tk::Window sigma_scaled() const { return *widgets[6]; }
    };
    // The scaled uncertainty's column title, and the balloons of the two uncertainty columns.
    static const char* const kScaledTitle;
    static const char* const kSigmaHelp;
    static const char* const kScaledHelp;
    // Puts the value a label shows in the clipboard (a click on a value does this).
    void copy(const tk::Window& label);
    const Row& row(const std::string& name) const;

private:
    // Rows for names the shared list gained; lays the grid out again only when there are some.
    void add_rows();
    std::size_t index(const std::string& name) const;  // std::out_of_range when unknown
    void show(std::size_t i);
    void show_all();

    // Lays the table out again when a value has widened its column.
    void fit_width();

    fit::ParameterTable table_;
    std::unique_ptr<BalloonWidget> balloon_;
    bool widened_ = false;
    std::vector<std::unique_ptr<tk::Widget>> header_;
    std::vector<std::unique_ptr<Row>> rows_;
    bool showing_ = false;
};

}  // namespace quarvel
