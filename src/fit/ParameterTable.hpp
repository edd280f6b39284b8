#pragma once
// The rules of the fit window's parameter table, without a window: one record per parameter
// (start value, fit result, uncertainty, constraint and its values, group), the constraint
// choices with their group-wide effects, and the rows handed to the fit.
//
// The start value is kept as the text the user typed: a text that is not a number is refused
// only when a fit or an estimate reads the table (FitInputError), so typing never loses input.
// Start values set by the program are written in shortest round-trip form, so reading them
// back gives the very same double.
//
// The name list is shared with the fit window (its `final_theory`): the table appends to it
// when it adds a group. Not thread-safe.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fit/DravikCore.hpp"

namespace quarvel::fit {

// A table value that cannot be used; what() is the text the fit state shows after "Fit error : ".
struct FitInputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParameterRecord {
    std::string estimation = "0";
    double fitresult = 0.0;
    double sigma = 0.0;
    double sigma_scaled = 0.0;  // sigma * sqrt(reduced chi-square) (see FitOutcome)
    std::string code = "FREE";
    double cons1 = 0.0;
    double cons2 = 0.0;
    double vmin = 0.0;
    double vmax = 0.0;
    std::string relatedto;
    double factor = 0.0;
    double delta = 0.0;
    int group = 0;
};

// Fields to store into a record; those not given are left alone.
struct ParameterFields {
    std::optional<double> fitresult{}, sigma{}, sigma_scaled{};
    std::optional<std::string> estimation{};  // text as typed
    std::optional<double> estimate{};         // a number, stored in round-trip form
    std::optional<std::string> code{};
    std::optional<double> cons1{}, cons2{}, vmin{}, vmax{};
    std::optional<std::string> relatedto{};
    std::optional<double> factor{}, delta{};
    std::optional<int> group{};
};

// What a constraint choice asks the user: two labelled inputs, the first a choice among
// `options` when there are any, else an entry. The answer is the two texts, none on cancel.
struct ParameterQuestion {
    std::string title;
    std::string label1, label2;
    std::vector<std::string> options;
};
using ParameterAsker = std::function<std::optional<std::pair<std::string, std::string>>(const ParameterQuestion&)>;

// A dialog value as a number; FitInputError "<label> must be a number" when it is not one.
double dialog_number(const std::string& label, const std::string& text);

class ParameterTable {
public:
    // "FREE", "POSITIVE", "QUOTED", "FIXED", "DELTA", "FACTOR", "SUM", "IGNORE", "ADD".
    static const std::vector<std::string>& choices();

    // One FREE record in group 0 per name of the list.
    explicit ParameterTable(std::shared_ptr<std::vector<std::string>> paramlist);

    const std::vector<std::string>& names() const { return *paramlist_; }
    const std::shared_ptr<std::vector<std::string>>& paramlist() const { return paramlist_; }
    const ParameterRecord& record(const std::string& name) const;
    std::size_t size() const { return paramlist_->size(); }

    // std::out_of_range for an unknown name.
    void configure(const std::string& name, const ParameterFields& fields);

    // The row as the fit takes it; FitInputError "start value of <name> is not a number".
    ParameterRow row(const std::string& name) const;
    std::vector<ParameterRow> rows() const;
    // (start value, constraint) for the engine.
    std::pair<double, Constraint> cget(const std::string& name) const { return DravikCore::cget(row(name)); }

    // The user chose `choice` on the row of `name`. Side effects: codes and values of that row
    // and of its group; ADD appends a group (and names to the shared list). `ask` is asked
    // for limits or a reference; a warning line goes to standard output when a tie is
    // cancelled. Returns true when rows were added.
    bool choose(const std::string& name, const std::string& choice, const ParameterAsker& ask);

    // Every row of group `gtype` becomes IGNORE.
    void ignoregroup(int gtype);
    // Appends a copy of group `gtype` as group `newg`: names without their trailing digits
    // plus newg, FREE with zeros. Side effect: the names are appended to the shared list.
    void addgroup(int newg, int gtype);
    int highest_group() const;

private:
    ParameterRecord& at(const std::string& name);
    void free_ignored(int group);
    std::vector<ParameterRecord> records_;  // in the order of the name list
    std::shared_ptr<std::vector<std::string>> paramlist_;
};

}  // namespace quarvel::fit
