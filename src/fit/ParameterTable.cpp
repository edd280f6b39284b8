/*
 * Keeps one record per name of a shared list, matched by position, and turns the records into the
 * rows the fit reads. A lookup searches the list for the name and uses the same index in records_,
 * so the two vectors must grow together; here only addgroup appends, and it appends to both.
 * choose applies a constraint choice to a row and its group, and asks the supplied asker for
 * limits or a reference. Start values and dialog texts are parsed only when used, and a bad one
 * raises FitInputError.
 */
#include "fit/ParameterTable.hpp"

#include "events/Payload.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/Output.hpp"
#include "widgets/ScriptOptionCore.hpp"

namespace quarvel::fit {

namespace {

// A finite number, blanks around it allowed.
std::optional<double> parse_number(const std::string& text) {
    // NaN and infinities may parse but are refused here, so only finite values reach a row or a
    // limit.
    auto d = scriptoption::to_number(Value(text));
    if (d && !std::isfinite(*d)) return std::nullopt;
    return d;
}

}  // namespace

double dialog_number(const std::string& label, const std::string& text) {
    if (auto d = parse_number(text)) return *d;
    throw FitInputError(label + " must be a number");
}

const std::vector<std::string>& ParameterTable::choices() {
    static const std::vector<std::string> c = {"FREE",   "POSITIVE", "QUOTED", "FIXED", "DELTA",
                                               "FACTOR", "SUM",      "IGNORE", "ADD"};
    return c;
}

// records_ is declared before paramlist_, so it is initialised first and reads the size before the
// pointer is moved from.
ParameterTable::ParameterTable(std::shared_ptr<std::vector<std::string>> paramlist)
    : records_(paramlist->size()), paramlist_(std::move(paramlist)) {}

// A linear search, where a repeated name matches its first entry; the list index picks the record,
// so the third name gives records_[2].
ParameterRecord& ParameterTable::at(const std::string& name) {
    auto it = std::find(paramlist_->begin(), paramlist_->end(), name);
    if (it == paramlist_->end()) throw std::out_of_range("no parameter " + name);
    return records_.at(std::size_t(it - paramlist_->begin()));
}

const ParameterRecord& ParameterTable::record(const std::string& name) const {
    return const_cast<ParameterTable*>(this)->at(name);
}

// Given fields overwrite and the others stay. estimate is applied after estimation, so when both
// are given the number's text wins: 0.1 is stored as "0.1".
void ParameterTable::configure(const std::string& name, const ParameterFields& f) {
    ParameterRecord& r = at(name);
    if (f.fitresult) r.fitresult = *f.fitresult;
    if (f.sigma) r.sigma = *f.sigma;
    if (f.sigma_scaled) r.sigma_scaled = *f.sigma_scaled;
    if (f.estimation) r.estimation = *f.estimation;
    if (f.estimate) r.estimation = shortestText(*f.estimate);
    if (f.code) r.code = *f.code;
    if (f.cons1) r.cons1 = *f.cons1;
    if (f.cons2) r.cons2 = *f.cons2;
    if (f.vmin) r.vmin = *f.vmin;
    if (f.vmax) r.vmax = *f.vmax;
    if (f.relatedto) r.relatedto = *f.relatedto;
    if (f.factor) r.factor = *f.factor;
    if (f.delta) r.delta = *f.delta;
    if (f.group) r.group = *f.group;
}

// A start value is parsed here rather than when typed, so a half-typed value fails only when a fit
// or an estimate reads it.
ParameterRow ParameterTable::row(const std::string& name) const {
    const ParameterRecord& r = record(name);
    const auto v = parse_number(r.estimation);
    if (!v) throw FitInputError("start value of " + name + " is not a number");
    return ParameterRow{*v, r.group, r.code, r.cons1, r.cons2};
}

// Rows come in list order; the first bad start value throws, and then no rows are returned.
std::vector<ParameterRow> ParameterTable::rows() const {
    std::vector<ParameterRow> out;
    for (const auto& n : *paramlist_) out.push_back(row(n));
    return out;
}

int ParameterTable::highest_group() const {
    int g = 0;
    for (const auto& r : records_) g = std::max(g, r.group);
    return g;
}

void ParameterTable::free_ignored(int group) {
    for (auto& r : records_)
        if (r.group == group && r.code == "IGNORE") r.code = "FREE";
}

void ParameterTable::ignoregroup(int gtype) {
    for (auto& r : records_)
        if (r.group == gtype) r.code = "IGNORE";
}

// Names are collected before appending because the loop's bound rereads the list size and would
// otherwise walk into the new rows. Trailing digits are dropped: with newg 3, "Pos1" gives "Pos3"
// and "Area" gives "Area3".
void ParameterTable::addgroup(int newg, int gtype) {
    std::vector<std::string> added;
    for (std::size_t i = 0; i < paramlist_->size(); ++i) {
        if (records_[i].group != gtype) continue;
        std::string base = (*paramlist_)[i];
        while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        added.push_back(base + std::to_string(newg));
    }
    for (const auto& n : added) {
        paramlist_->push_back(n);
        ParameterRecord r;
        r.group = newg;
        records_.push_back(r);
    }
}

// Only ADD returns true. In that branch r is written before addgroup is called, because appending
// records can reallocate records_ and leave r dangling.
bool ParameterTable::choose(const std::string& name, const std::string& choice, const ParameterAsker& ask) {
    ParameterRecord& r = at(name);
    const int g = r.group;
    if (choice == "IGNORE") {
        ignoregroup(g);
        return false;
    }
    if (choice == "ADD") {
        // Group 0 is never copied: the row just becomes FREE.
        if (g == 0) {
            r.code = "FREE";
            return false;
        }
        const bool ignored = std::any_of(records_.begin(), records_.end(),
                                         [&](const ParameterRecord& x) { return x.group == g && x.code == "IGNORE"; });
        r.code = ignored ? "IGNORE" : "FREE";
        addgroup(highest_group() + 1, g);
        return true;
    }
    // Any other choice revives the group, turning its IGNORE rows back to FREE. The code is set
    // before asking, so a cancelled or absent QUOTED asker leaves QUOTED with the old limits.
    r.code = choice;
    free_ignored(g);
    if (choice == "QUOTED") {
        const auto answer = ask ? ask({name, "1st limit", "2nd limit", {}}) : std::nullopt;
        if (!answer) return false;
        const double a = dialog_number("1st limit", answer->first), b = dialog_number("2nd limit", answer->second);
        ParameterRecord& q = at(name);
        // The limits are sorted: answers "5" and "2" give cons1 = vmin = 2 and cons2 = vmax = 5.
        q.cons1 = q.vmin = std::min(a, b);
        q.cons2 = q.vmax = std::max(a, b);
    } else if (choice == "FACTOR" || choice == "DELTA" || choice == "SUM") {
        // A reference must rank below CFACTOR and must not be IGNORE. When no row qualifies, the
        // chosen code stays with no values.
        std::vector<std::string> candidates;
        for (const auto& n : *paramlist_) {
            const ParameterRecord& c = record(n);
            if (constraint_code(c.code) < CFACTOR && c.code != "IGNORE") candidates.push_back(n);
        }
        if (candidates.empty()) return false;
        const std::string label = choice == "FACTOR" ? "Factor" : choice == "DELTA" ? "Delta" : "Sum";
        const auto answer = ask ? ask({name, "Parameter", label, candidates}) : std::nullopt;
        if (!answer) {
            say("WARNING parameter " + name + " set to FREE");
            at(name).code = "FREE";
            return false;
        }
        const double value = dialog_number(label, answer->second);
        const auto pos = std::find(paramlist_->begin(), paramlist_->end(), answer->first);
        if (pos == paramlist_->end()) throw FitInputError("no parameter " + answer->first);
        ParameterRecord& q = at(name);
        // cons1 holds the reference's position as a double (the third name gives 2.0), and cons2
        // holds the typed value.
        q.cons1 = double(pos - paramlist_->begin());
        q.cons2 = value;
        q.relatedto = answer->first;
    }
    return false;
}

}  // namespace quarvel::fit
