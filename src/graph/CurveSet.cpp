/*
 * Keeps the plot's curves and the data behind them: named X columns that curves share, one
 * Graphelement per curve with its raw Y values and its own shown column, and monitor arrays that
 * divide the data. Y data enters raw_ through sety and updatey, pair chooses a divisor from the
 * monitor, and syncDisplay writes raw divided by that divisor to the shown column, appending only
 * new points when it can. Operations that can fail open a Deferred, so error boxes queue up and
 * appear only after the outermost operation returns. The view is told about created, deleted,
 * activated and axis-mapped curves.
 */
#include "graph/CurveSet.hpp"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/Output.hpp"

namespace quarvel::graph {

namespace {

// Trailing spaces are skipped; for "p3 mca  det " end is at 't', the last space before it is at 7,
// so the result is "det". Empty or all-space input gives an empty string.
std::string lastWord(const std::string& s) {
    const auto end = s.find_last_not_of(' ');
    if (end == std::string::npos) return {};
    const auto begin = s.find_last_of(' ', end);
    return s.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// For "  I0 counts" this gives "I0"; empty or all-space input gives an empty string.
std::string firstWord(const std::string& s) {
    const auto begin = s.find_first_not_of(' ');
    if (begin == std::string::npos) return {};
    const auto end = s.find(' ', begin);
    return s.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

// The name must start with 'p' and have only digits up to the first "mca": "p12mca" gives 12,
// "p12_mca" gives 0 because from_chars stops at '_', and "pmca" or a name without "mca" gives 0.
long mcaPointNumber(const std::string& name) {
    const auto at = name.find("mca");
    if (at == std::string::npos || at == 0 || name[0] != 'p') return 0;
    const char* first = name.data() + 1;
    const char* last = name.data() + at;
    long n = 0;
    const auto [ptr, ec] = std::from_chars(first, last, n);
    if (ec != std::errc() || ptr != last) return 0;
    return n;
}

std::vector<double> Graphelement::getxdata() const {
    const auto v = x_->values();
    return {v.begin(), v.end()};
}

// The divisor currently displayed: a copy of the monitor array, the constant repeated once per raw
// point, or empty when the raw values are shown.
std::vector<double> Graphelement::mondata() const {
    switch (shown_divisor_.kind) {
    case Divisor::Kind::Array: return *shown_divisor_.array;
    case Divisor::Kind::Constant: return std::vector<double>(raw_.size(), shown_divisor_.constant);
    case Divisor::Kind::Raw: break;
    }
    return {};
}

// Holds error boxes back until the outermost curve-set operation has finished.
struct CurveSet::Deferred {
    // depth_ counts nested operations; only the outermost destructor shows the queued boxes.
    explicit Deferred(CurveSet& s) : set(s) { ++set.depth_; }
    ~Deferred() {
        if (--set.depth_ > 0) return;
        // Moving the queue out and clearing it leaves boxes_ empty and defined before any box is
        // shown.
        auto boxes = std::move(set.boxes_);
        set.boxes_.clear();
        for (auto& [title, text] : boxes) {
            try {
                set.view_.errorBox(title, text);
            } catch (...) {
                // A box that cannot be shown must not turn into a second failure here.
            }
        }
    }
    CurveSet& set;
};

CurveSet::CurveSet(CurveSetView& view) : view_(view) {}
CurveSet::~CurveSet() = default;

void CurveSet::box(std::string title, std::string text) {
    boxes_.emplace_back(std::move(title), std::move(text));
}

const Graphelement* CurveSet::find(const std::string& name) const {
    for (const auto& e : elements_)
        if (e->name() == name) return e.get();
    return nullptr;
}

Graphelement* CurveSet::findMutable(const std::string& name) {
    // Reuses the const lookup, since the set owns the elements and may hand them out for change.
    return const_cast<Graphelement*>(std::as_const(*this).find(name));
}

const Graphelement* CurveSet::active() const { return activeelem_ ? find(*activeelem_) : nullptr; }

// Matches by column identity, so it finds the name of the X column this curve actually shares.
std::optional<std::string> CurveSet::xnameOf(const Graphelement& e) const {
    for (const auto& [name, vec] : xdata_)
        if (vec == e.xdata()) return name;
    return std::nullopt;
}

const std::vector<std::string>& CurveSet::usey(const std::string& axis) const {
    const auto it = usey_.find(axis);
    if (it == usey_.end()) throw CurveSetError("no axis " + axis + " for curves");
    return it->second;
}

// ---- X vectors ---------------------------------------------------------------------------

void CurveSet::setx(const std::string& name, std::span<const double> values) {
    // Three cases: the first X creates a column; a lone X under another name is renamed, keeping
    // the same column so bound curves follow (xdata_ {"t"}, setx("energy") moves it to "energy");
    // otherwise the name must already exist, or KeyError is thrown.
    Deferred d(*this);
    if (xdata_.empty()) {
        xdata_[name] = view_.makeColumn();
    } else if (xdata_.size() == 1 && xdata_.begin()->first != name) {
        // The same vector under the new name: the curves bound to it follow.
        auto vec = xdata_.begin()->second;
        xdata_.clear();
        xdata_[name] = std::move(vec);
    } else if (!xdata_.contains(name)) {
        throw CurveSetError("KeyError: " + name);
    }
    xdata_[name]->assign(values);
    view_.status("Ready.");
}

void CurveSet::addx(const std::string& name, std::span<const double> values) {
    Deferred d(*this);
    // Unlike setx, any name is accepted: a missing column is created, an existing one is
    // overwritten.
    auto& vec = xdata_[name];
    if (!vec) vec = view_.makeColumn();
    vec->assign(values);
    view_.status("Ready.");
}

void CurveSet::modify_x(const std::string& name, std::span<const double> values) {
    // Unknown names are ignored silently, with no status and no deferral.
    if (auto it = xdata_.find(name); it != xdata_.end()) it->second->assign(values);
}

void CurveSet::updatex(const std::string& name, std::span<const double> values) {
    if (auto it = xdata_.find(name); it != xdata_.end())
        it->second->append(values);
    else
        say("Warning you add x data to inexisting data");
}

// The column is emptied but kept, so curves bound to it keep their binding.
void CurveSet::removex(const std::string& name) {
    Deferred d(*this);
    view_.clearXTitleIf(name);
    if (auto it = xdata_.find(name); it != xdata_.end())
        it->second->assign({});
    else
        box("X Counter Error", "KeyError: " + name + "\n" + " Are you mixing scan types?");
}

// ---- curves ------------------------------------------------------------------------------

Graphelement* CurveSet::addElement(std::string name, Graphelement::Type type, std::shared_ptr<Column> x,
                                   std::span<const double> y, Look look, bool points, bool lines) {
    // Each element gets a fresh shown column; the X column may be shared.
    auto owned = std::unique_ptr<Graphelement>(
        new Graphelement(std::move(name), type, std::move(x), view_.makeColumn(), std::move(look)));
    Graphelement& e = *owned;
    e.raw_.assign(y.begin(), y.end());
    if (type == Graphelement::Type::Dynamic) {
        // A new data curve is paired with the plot's monitor before its values are first sent.
        e.given_labels_ = monlabel_;
        e.given_arrays_ = mondata_;
        e.pending_ = true;
    }
    elements_.push_back(std::move(owned));
    // On failure the element pushed just above is the last one, so pop_back removes exactly it.
    try {
        view_.elementCreated(e, points, lines);
    } catch (const std::exception& error) {
        // A name the plot cannot take (BLT refuses names that begin with '-'): no curve.
        elements_.pop_back();
        box("Error", error.what());
        return nullptr;
    }
    // Every new curve starts on the y axis, which must exist in usey_ or CurveSetError is thrown.
    mapCurve(e.name(), "y");
    if (e.pending_) pair(e);  // when pairing fails the raw values are shown
    syncDisplay(e);
    return &e;
}

void CurveSet::eraseElement(const std::string& name) {
    std::erase_if(elements_, [&](const auto& e) { return e->name() == name; });
}

// An existing curve gets new raw values with shown_valid_ cleared, forcing a full recompute. A new
// curve takes the named X column, or its own empty one for "none"; an unknown X name only queues a
// box.
void CurveSet::sety(const std::string& yname, const std::string& xname, std::span<const double> values,
                    const std::optional<std::string>& colour) {
    Deferred d(*this);
    if (Graphelement* e = findMutable(yname)) {
        // This empties the column itself, which every curve sharing it also sees.
        if (xname == "none") e->x_->assign({});
        e->raw_.assign(values.begin(), values.end());
        e->shown_valid_ = false;
        refresh(*e);
    } else {
        std::shared_ptr<Column> x;
        if (xname == "none") {
            x = view_.makeColumn();
        } else if (auto it = xdata_.find(xname); it != xdata_.end()) {
            x = it->second;
        } else {
            box("X Counter Error", "KeyError: " + xname);
            return;
        }
        Look look{conf.symbol, colour ? *colour : conf.colour};
        if (!addElement(yname, Graphelement::Type::Dynamic, std::move(x), values, std::move(look), points_on,
                        lines_on))
            return;
    }
    // The first curve created becomes active.
    if (!activeelem_) select(yname);
}

void CurveSet::modify_y(const std::string& yname, std::span<const double> values) {
    Deferred d(*this);
    if (Graphelement* e = findMutable(yname)) {
        e->raw_.assign(values.begin(), values.end());
        e->shown_valid_ = false;
        refresh(*e);
    }
}

void CurveSet::updatey(const std::string& yname, std::span<const double> values) {
    Deferred d(*this);
    Graphelement* e = findMutable(yname);
    if (!e) {
        say("Warning : you add y data to inexisting data");
        return;
    }
    // shown_valid_ stays set, so syncDisplay can append just the new points.
    e->raw_.insert(e->raw_.end(), values.begin(), values.end());
    refresh(*e);
}

// ---- monitor -----------------------------------------------------------------------------

bool CurveSet::pair(Graphelement& e) {
    using Kind = Graphelement::Divisor::Kind;
    // Clones are never normalised and never wait for a monitor.
    if (e.isClone()) {
        e.label_ = "none";
        e.divisor_ = {};
        e.pending_ = false;
        return true;
    }
    // The curve's last word is matched against each monitor label's last word; labels without data
    // are skipped, and the loop keeps the last match.
    const std::string key = lastWord(e.name());
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < e.given_labels_.size(); ++i)
        if (e.given_arrays_[i] && lastWord(e.given_labels_[i]) == key) match = i;
    if (!match) {
        e.label_ = "none";
        e.divisor_ = {};
        e.pending_ = false;
        return true;
    }
    const auto& m = e.given_arrays_[*match];
    // Equal lengths divide point by point; otherwise an MCA spectrum divides by one monitor value,
    // e.g. "p3mca" against a 10-point monitor divides by the third value.
    if (m->size() == e.raw_.size()) {
        e.divisor_ = {Kind::Array, m, 1.0};
    } else if (const long n = mcaPointNumber(e.name()); n >= 1 && std::size_t(n) <= m->size()) {
        // One spectrum of an MCA scan: normalised by the monitor of its own scan point.
        e.divisor_ = {Kind::Constant, nullptr, (*m)[std::size_t(n - 1)]};
    } else {
        // pending_ stays true, so the next refresh tries again.
        box("Monitor Error", "Counter data and monitor data do not have same length");
        return false;
    }
    e.label_ = e.given_labels_[*match];
    e.pending_ = false;
    return true;
}

void CurveSet::refresh(Graphelement& e) {
    if (e.pending_ && !pair(e)) return;  // the displayed values stay as they were
    syncDisplay(e);
}

// Example: shown 5 points, raw 8, monitor array 7 with the same divisor gives target 7 and from 5,
// so only raw[5]/m[5] and raw[6]/m[6] are appended. A shown column longer than target, or a
// changed divisor, recomputes from 0.
void CurveSet::syncDisplay(Graphelement& e) {
    using Kind = Graphelement::Divisor::Kind;
    const Graphelement::Divisor want =
        (e.isClone() || e.label_ == "none") ? Graphelement::Divisor{} : e.divisor_;
    const auto& raw = e.raw_;
    std::size_t target = raw.size();
    // A live update delivers Y before its monitor points: only paired points are shown.
    if (want.kind == Kind::Array) target = std::min(target, want.array->size());

    std::size_t from = 0;
    if (e.shown_valid_ && want == e.shown_divisor_ && e.shown_->size() <= target) from = e.shown_->size();
    // Nothing new and nothing changed: the shown column is left untouched.
    if (from == target && e.shown_valid_ && want == e.shown_divisor_) return;

    std::vector<double> out(target - from);
    switch (want.kind) {
    case Kind::Raw: std::copy(raw.begin() + long(from), raw.begin() + long(target), out.begin()); break;
    case Kind::Array:
        for (std::size_t i = from; i < target; ++i) out[i - from] = raw[i] / (*want.array)[i];
        break;
    case Kind::Constant:
        for (std::size_t i = from; i < target; ++i) out[i - from] = raw[i] / want.constant;
        break;
    }
    if (from == 0)
        e.shown_->assign(out);
    else
        e.shown_->append(out);
    e.shown_divisor_ = want;
    e.shown_label_ = want.kind == Kind::Raw ? "none" : e.label_;
    e.shown_valid_ = true;
}

void CurveSet::curveSetmon(Graphelement& e) {
    // A curve still pending under the same labels waits for its next data update; any other curve
    // is paired again against the current arrays and redisplayed.
    const bool same = e.pending_ && e.given_labels_ == monlabel_;
    e.given_labels_ = monlabel_;
    e.given_arrays_ = mondata_;
    if (!same) {
        e.pending_ = true;
        refresh(e);
    }
}

// Labels "none" switch the monitor off; a monitor containing a zero has its label replaced by
// "none" and gets no array, so nothing is divided by zero. E.g. {"I0 c", "mon"} with a zero in mon
// stores {"I0 c", "none"}. monlabel_ and mondata_ change only after the loop, so a throw keeps the
// previous monitor.
void CurveSet::setmon(Labels labels, const Arrays& arrays) {
    Deferred d(*this);
    std::vector<std::shared_ptr<std::vector<double>>> data(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (labels[i] == "none") {
            view_.status("Ready.");
            view_.usemon("Off");
            continue;
        }
        if (i >= arrays.size()) throw CurveSetError("monitor " + labels[i] + " comes without data");
        if (std::find(arrays[i].begin(), arrays[i].end(), 0.0) != arrays[i].end()) {
            labels[i] = "none";
            view_.status("Monitor has zero values...");
            view_.usemon("Off");
            continue;
        }
        data[i] = std::make_shared<std::vector<double>>(arrays[i]);
        view_.usemon(firstWord(labels[i]));
        view_.status("Ready.");
    }
    monlabel_ = std::move(labels);
    mondata_ = std::move(data);
    for (std::size_t i = 0; i < elements_.size(); ++i) curveSetmon(*elements_[i]);
}

// Labels must match monlabel_ exactly; an unknown or data-less label stops the whole update, and
// the curves are then not re-paired.
void CurveSet::updatemon(const Labels& labels, const Arrays& arrays) {
    Deferred d(*this);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto it = std::find(monlabel_.begin(), monlabel_.end(), labels[i]);
        auto* target = it == monlabel_.end() ? nullptr : mondata_[std::size_t(it - monlabel_.begin())].get();
        if (!target) {
            say("Cannot update a non existing monitor " + labels[i] + " ");
            return;
        }
        if (i >= arrays.size()) throw CurveSetError("monitor " + labels[i] + " comes without data");
        // Extended in place: curves paired with this array keep their displayed values and only
        // compute the new points.
        target->insert(target->end(), arrays[i].begin(), arrays[i].end());
    }
    for (std::size_t i = 0; i < elements_.size(); ++i) curveSetmon(*elements_[i]);
}

// ---- removal -----------------------------------------------------------------------------

void CurveSet::forget(const std::string& yname) {
    // Only a non-clone curve of that name is removed; a new active curve is chosen if it was the
    // active one.
    Deferred d(*this);
    auto it = std::find_if(elements_.begin(), elements_.end(),
                           [&](const auto& e) { return !e->isClone() && e->name() == yname; });
    if (it == elements_.end()) return;
    view_.elementDeleted(yname);
    mapCurve(yname, std::nullopt);
    (*it)->selected_ = false;
    eraseElement(yname);
    if (activeelem_ == yname) chooseactive();
}

void CurveSet::removey(const std::string& yname) {
    Deferred d(*this);
    // Only clones are removed here; data curves go through forget.
    if (const Graphelement* e = find(yname); e && e->isClone()) away(yname);
}

void CurveSet::away(const std::string& name) {
    Deferred d(*this);
    if (!find(name)) return;
    // The last curve and the active curve are refused with a box instead.
    if (elements_.size() == 1) {
        box("INDEX ERROR", "You cannot delete the last graph element");
        return;
    }
    if (activeelem_ == name) {
        box("INDEX ERROR", "You cannot delete the active graph element");
        return;
    }
    view_.elementDeleted(name);
    mapCurve(name, std::nullopt);
    eraseElement(name);
}

// Clones and the named curves stay; all X columns are dropped and the monitor is reset to "none",
// which needs no array.
void CurveSet::resetall(const std::vector<std::string>& keep) {
    Deferred d(*this);
    view_.zoomreset();
    // All curves go first and the new active curve is chosen once, so no curve that is about to
    // disappear is announced as active on the way.
    std::vector<std::string> gone;
    for (const auto& e : elements_)
        if (!e->isClone() && !contains(keep, e->name())) gone.push_back(e->name());
    for (const auto& name : gone) {
        view_.elementDeleted(name);
        mapCurve(name, std::nullopt);
        eraseElement(name);
    }
    if (activeelem_ && !contains(keep, *activeelem_)) chooseactive();
    xdata_.clear();
    setmon({"none"}, {});
}

// ---- active curve ------------------------------------------------------------------------

void CurveSet::select(const std::string& name) {
    // Absent or already selected curves are left alone; regactive deactivates the previous active
    // curve.
    Graphelement* e = findMutable(name);
    if (!e || e->selected_) return;
    view_.elementActivated(name, true);
    regactive(name);
    // The callback may have changed the curves: look the curve up again.
    if ((e = findMutable(name))) e->selected_ = true;
}

void CurveSet::regactive(const std::string& name) {
    if (activeelem_) {
        if (Graphelement* old = findMutable(*activeelem_)) {
            view_.elementActivated(old->name(), false);
            old->selected_ = false;
        }
    }
    activeelem_ = name;
    view_.activeChanged(name);
    view_.ylabel(name);
}

void CurveSet::chooseactive() {
    // With no curves left nothing is active; otherwise the first remaining curve becomes active.
    if (elements_.empty()) {
        activeelem_.reset();
        return;
    }
    select(elements_.front()->name());
}

// ---- axes --------------------------------------------------------------------------------

void CurveSet::mapCurve(const std::string& name, const std::optional<std::string>& axis) {
    // An unknown axis throws before anything changes; a null axis unmaps the curve. The curve is
    // listed on the new axis before being taken off the old one.
    if (axis && !usey_.contains(*axis)) throw CurveSetError("no axis " + *axis + " for curves");
    Graphelement* e = findMutable(name);
    if (!e || e->yaxis_ == axis) return;
    const auto old = e->yaxis_;
    mapy(axis, name, true);
    mapy(old, name, false);
    e->yaxis_ = axis;
    if (axis) view_.elementMapped(name, *axis);
}

// The axis title lists its curves and is bracketed only for more than one; y2 is shown only while
// it has curves.
void CurveSet::mapy(const std::optional<std::string>& axis, const std::string& name, bool yesno) {
    if (!axis) return;
    auto& list = usey_.at(*axis);
    if (yesno && !contains(list, name)) list.push_back(name);
    if (!yesno) std::erase(list, name);
    if (*axis == "y2") view_.y2Shown(!list.empty());
    std::string names;
    for (const auto& n : list) names += "  " + n + " ";
    const bool many = list.size() > 1;
    view_.axisTitle(*axis, std::string(many ? "[" : "") + " " + names + " " + (many ? "]" : ""));
}

// ---- clones ------------------------------------------------------------------------------

bool CurveSet::clone(const std::string& source, const std::string& newname) {
    Deferred d(*this);
    const Graphelement* src = find(source);
    if (!src) return false;
    if (find(newname)) {
        box("Error", "A curve named " + newname + " exists already");
        return false;
    }
    // The clone gets its own copy of the X values, so later changes to the source's X column do
    // not move it.
    auto x = view_.makeColumn();
    x->assign(src->x_->values());
    // Only raw Y values are copied; as a clone it is then shown unnormalised, as a Static curve
    // with points and lines on.
    const std::vector<double> y = src->raw_;
    return addElement(newname, Graphelement::Type::Static, std::move(x), y, firstLook(), true, true) != nullptr;
}

}  // namespace quarvel::graph
