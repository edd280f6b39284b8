/*
 * Shows a SPEC shared-memory array on the graph. With an environment array (shmenv_), it follows a
 * scan and reads labels, point count, title, range and plot list as environment keys through
 * SPSenv; without one, it shows a plain array. The X, Y and monitor selections are set by the
 * counter clicks, columnplot and update_counter_selection, and scan_redraw sends them through
 * events_ as data events. poll() is the survey tick: it tracks whether SPEC runs, consumes update
 * flags, refuses shapes the array cannot hold, starts over on a new scan and otherwise sends only
 * the new points through newPoints. The question methods read the array again on demand.
 */
#include "sources/ShmPage.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sources/SPSenv.hpp"
#include "base/Output.hpp"
#include "base/Text.hpp"

namespace quarvel {

namespace de = dataevents;

namespace {

// The whole text must parse: "12" gives 12, while "", " 12" and "12a" give none.
std::optional<long> integer(const std::string& text) {
    long v = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return v;
}

// Only spaces are trimmed. Text that is not finite, such as "inf", or out of range, such as
// "1e400", gives none.
std::optional<double> number(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    if (first == std::string::npos) return std::nullopt;
    double v = 0;
    const char* end = text.data() + last + 1;
    auto [ptr, ec] = std::from_chars(text.data() + first, end, v);
    if (ec != std::errc() || ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::vector<double> pointNumbers(std::size_t n) {
    std::vector<double> x(n);
    // Indices 0 … n−1, the X used for "Point number".
    for (std::size_t i = 0; i < n; ++i) x[i] = double(i);
    return x;
}

// The blank-separated words of a scan title; the second names the scan.
std::vector<std::string> words(const std::string& title) {
    // Repeated blanks would give empty words; they are dropped.
    std::vector<std::string> out;
    for (auto& w : split(title, ' '))
        if (!w.empty()) out.push_back(w);
    return out;
}

std::string env(const std::string& spec, const std::optional<std::string>& shmenv, const char* key) {
    // Without an environment array every key reads as empty.
    return shmenv ? SPSenv::getenv(spec, *shmenv, key) : std::string();
}

}  // namespace

// Blanks separate labels and braces keep blanks inside one label: "Epoch {Two theta} det" gives
// "Epoch", "Two theta" and "det". A '{' starts a new label after blanks and continues the current
// one otherwise.
std::vector<std::string> buildlist(const std::string& text) {
    enum { InLabel, Between, InBraces } st = InLabel;
    std::vector<std::string> labels{std::string()};
    for (char c : text) {
        switch (st) {
            case InLabel:
                if (c == ' ') st = Between;
                else if (c == '{') st = InBraces;
                else labels.back() += c;
                break;
            case Between:
                if (c == ' ') break;
                labels.emplace_back();
                if (c == '{') {
                    st = InBraces;
                } else {
                    labels.back() += c;
                    st = InLabel;
                }
                break;
            case InBraces:
                if (c == '}') st = InLabel;
                else labels.back() += c;
                break;
        }
    }
    // Leading blanks or empty text leave the first label empty; dropping it makes "" give no
    // labels.
    if (labels.front().empty()) labels.erase(labels.begin());
    return labels;
}

long pointCount(const std::string& nopts) {
    auto v = integer(nopts);
    // "9" means 10 points; negative or unparsable text gives 0.
    return v && *v >= 0 ? *v + 1 : 0;
}

std::optional<std::pair<double, double>> scanRange(const std::string& xbeg, const std::string& xend,
                                                   const std::string& scantype) {
    // Scan type 16 has no range. "0" and "2.5" give (0, 2.5), and either end unparsable gives
    // none.
    if (scantype == "16") return std::nullopt;
    auto b = number(xbeg), e = number(xend);
    if (!b || !e) return std::nullopt;
    return std::pair(*b, *e);
}

// Rows of the array read in one consistent copy; by columns, or by rows for a plain array
// plotted by rows, `line(i)` is what the page calls column (row) i.
struct ShmPage::Table {
    spswrap::Matrix m;
    bool rows = false;

    // By rows, a point is a column of the matrix and a line is a row.
    std::size_t points() const { return rows ? m.cols : m.rows; }
    std::size_t lines() const { return rows ? m.rows : m.cols; }
    bool has(int i) const { return i >= 0 && std::size_t(i) < lines(); }
    spswrap::Values values(int i) const {
        // An index outside the lines gives empty values instead of reading the matrix.
        if (!has(i)) return {};
        return rows ? m.row(std::size_t(i)) : m.col(std::size_t(i));
    }
    std::vector<double> line(int i) const { return values(i).to_reals(); }
};

ShmPage::Table ShmPage::read(long first, long count) const {
    // Scan rows are points, so reads by count are always taken by columns.
    return Table{spswrap::getdatarows(spec_, shm_, first, count), false};
}

ShmPage::Table ShmPage::readAll() const { return Table{spswrap::getdata(spec_, shm_), byRows()}; }

ShmPage::ShmPage(std::string spec, std::string shm, std::optional<std::string> shmenv, EventSink events,
                 InfoSink info, ErrorSink error, OpenFile openfile)
    : spec_(std::move(spec)), shm_(std::move(shm)), shmenv_(std::move(shmenv)), events_(std::move(events)),
      info_(std::move(info)), error_(std::move(error)), openfile_(std::move(openfile)) {}

void ShmPage::fire(de::AnyDataEvent e) {
    // Without a sink, events are dropped.
    if (events_) events_(std::move(e));
}

// The X range as the graph takes it; none lets the axis scale itself.
static de::LimitDataEvent limits(const std::optional<std::pair<double, double>>& range) {
    if (!range) return {};
    return {range->first, range->second};
}

void ShmPage::state(const std::string& s) {
    if (panel_) panel_->configure({.state = s});
}

void ShmPage::showerror(const std::string& message) {
    if (error_) error_("Error :\n" + message + " in scan " + shm_ + " of " + (spec_.empty() ? "???" : spec_));
}

std::vector<std::string> ShmPage::labels() const {
    return buildlist(env(spec_, shmenv_, "axistitles"));
}

bool ShmPage::checkRunning() {
    // Checked before each counter click, since the click reads the array.
    if (SPSenv::specrunning(spec_)) return true;
    if (error_) error_(spec_ + " is not running");
    return false;
}

// ---- building ------------------------------------------------------------------------------

void ShmPage::scan_counters() {
    const std::string noptsText = env(spec_, shmenv_, "nopts");
    const std::string plotlist = env(spec_, shmenv_, "plotlist");
    nopts_ = pointCount(noptsText);
    const std::vector<std::string> C = labels();
    std::vector<int> plot;
    for (const auto& entry : split(plotlist, ',')) {
        // Entries stop at the first empty one, and bad or out-of-range indices are skipped:
        // "3,1,,5" gives 1 and 3.
        if (entry.empty()) break;
        auto c = integer(entry);
        if (!c || *c < 0 || *c >= long(C.size())) continue;
        plot.push_back(int(*c));
    }
    // SPEC's plot list is a set of columns: taken in column order, after the user's choices.
    std::sort(plot.begin(), plot.end());
    for (int c : plot) Y_counter_sel_.set(c, C[std::size_t(c)]);
    if (counters_) counters_->counters(C, Y_counter_sel_.labels());
    // Without a point count, X keeps index 0 with no label, and a box asks for shareddata.
    if (!noptsText.empty()) {
        X_counter_sel_ = std::pair(0, C.empty() ? std::string() : C.front());
    } else {
        X_counter_sel_ = std::pair(0, std::string());
        showerror("Empty counters list. Type shareddata on spec appli");
    }
    // Clearing title_ makes the next changed poll start the scan over.
    range_.reset();
    title_.reset();
    update_info();
}

void ShmPage::column_settings() {
    const auto info = spswrap::getarrayinfo(spec_, shm_);
    plot_choice_ = "Cols";
    // 8 columns give nmax_ 7, the last valid column index.
    nmax_ = long(info[1]) - 1;
}

void ShmPage::toggle_plot_choice() {
    const auto info = spswrap::getarrayinfo(spec_, shm_);
    if (plot_choice_ == "Rows") {
        plot_choice_ = "Cols";
        nmax_ = long(info[1]) - 1;
    } else {
        plot_choice_ = "Rows";
        nmax_ = long(info[0]) - 1;
    }
}

// A non-integer X entry means point numbers, at index −1.
void ShmPage::columnplot(const ColumnEntries& e) {
    std::pair<int, std::string> x;
    if (auto xi = integer(e.x)) x = std::pair(int(*xi), e.xlabel.empty() ? std::string("X") : e.xlabel);
    else x = std::pair(-1, std::string("Point number"));
    const std::vector<std::string> indices = split(e.y, ':');
    YSelection y;
    std::vector<std::string> names;
    // Y entries are colon-separated, such as "2:4". Names, when given, must match them one for
    // one; without names the curves are "Y2" and "Y4".
    if (!e.ylabel.empty()) {
        names = split(e.ylabel, ':');
        if (names.size() != indices.size()) {
            if (error_) error_("Error in Y label, or in Y index");
            return;
        }
    }
    for (std::size_t i = 0; i < indices.size(); ++i) {
        auto yi = integer(indices[i]);
        if (!yi) {
            // A bad index leaves both selections unchanged.
            if (error_) error_("Error in Y index");
            return;
        }
        y.set(int(*yi), names.empty() ? "Y" + indices[i] : names[i]);
    }
    X_counter_sel_ = x;
    Y_counter_sel_ = std::move(y);
    scan_redraw(1);
}

// ---- counter clicks ------------------------------------------------------------------------

void ShmPage::xscan_cntcom(const std::string& name, int index, int select) {
    if (!checkRunning()) return;
    // Records the user's choice, including a removal, so update_counter_selection keeps it.
    x_sel_made_ = true;
    if (!select) {
        X_counter_sel_.reset();
        fire(de::XRemoveDataEvent{name});
        return;
    }
    X_counter_sel_ = std::pair(index, name);
    // Rows 0 … nopts_−1, calibrated before xName() is asked.
    std::vector<double> x = calibrated(read(0, nopts_).line(index));
    fire(de::XLabelDataEvent{xName()});
    fire(de::XNewDataEvent{xName(), std::move(x)});
}

void ShmPage::yscan_cntcom(const std::string& name, int index, int select) {
    if (!checkRunning()) return;
    y_sel_made_ = true;
    if (!select) {
        Y_counter_sel_.erase(name);
        fire(de::YRemoveDataEvent{name});
        return;
    }
    Y_counter_sel_.set(index, name);
    const Table t = read(0, nopts_);
    fire(de::YNewDataEvent{name, X_counter_sel_ ? xName() : "none", t.line(index)});
    // The new curve needs its own monitor entry to be paired.
    if (Mon_counter_sel_) sendMonitor(t, false);
}

void ShmPage::monscan_cntcom(const std::string& name, int index, int select) {
    if (!checkRunning()) return;
    if (!select) {
        Mon_counter_sel_.reset();
        fire(de::MonRemoveDataEvent{});
        return;
    }
    Mon_counter_sel_ = std::pair(index, name);
    sendMonitor(read(0, nopts_), false);
}

// The monitor once per Y curve, named so that the curve's last word finds it.
void ShmPage::sendMonitor(const Table& t, bool update) {
    TextList names;
    std::vector<de::Samples> arrays;
    // Monitor "Mon" with Y "det" is sent as "Mon det".
    const std::vector<double> m = t.line(Mon_counter_sel_->first);
    for (const auto& [pos, label] : Y_counter_sel_) {
        names.push_back(Mon_counter_sel_->second + " " + label);
        arrays.emplace_back(m);
    }
    // With no Y curve, one entry is sent under the monitor's own name.
    if (names.empty()) {
        names.push_back(Mon_counter_sel_->second);
        arrays.emplace_back(m);
    }
    if (update) fire(de::MonUpdateDataEvent{std::move(names), std::move(arrays)});
    else fire(de::MonNewDataEvent{std::move(names), std::move(arrays)});
}

// ---- drawing -------------------------------------------------------------------------------

std::string ShmPage::xName() const {
    if (!X_counter_sel_) return "none";
    // "E(name)" appears only while calibration is on and the last calibrated() call succeeded.
    if (shmenv_ && panel_ && panel_->calibration() && !calibrationFailed_) return "E(" + X_counter_sel_->second + ")";
    return X_counter_sel_->second;
}

// Computes a + b·x + c·x². For a = 1, b = 2, c = 0 and x = 3 it gives 7. A non-finite result
// returns the raw values and sets calibrationFailed_, which xName() reads, so calibrated() must
// run first.
std::vector<double> ShmPage::calibrated(std::vector<double> x) {
    calibrationFailed_ = false;
    if (!shmenv_ || !panel_ || !panel_->calibration()) return x;
    const auto [a, b, c] = panel_->calibration_coeff();
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = a + b * x[i] + c * x[i] * x[i];
        if (!std::isfinite(out[i])) {
            calibrationFailed_ = true;
            showerror("calibrating xdata");
            return x;
        }
    }
    return out;
}

void ShmPage::scan_redraw(int reset) {
    // With reset, the graph is cleared and X is sent as new with its label; without it, X is
    // added.
    if (reset) fire(de::ResetEvent{});
    Table t;
    if (isScan()) {
        fire(limits(range_));
        t = read(0, nopts_);
    } else {
        // A plain array is read whole, by rows or by columns.
        t = readAll();
    }
    update_info();
    const std::size_t n = t.points();
    std::string xname = "none";
    if (X_counter_sel_) {
        std::vector<double> x = X_counter_sel_->first < 0 ? pointNumbers(n) : t.line(X_counter_sel_->first);
        x = calibrated(std::move(x));
        xname = xName();
        if (reset) {
            fire(de::XLabelDataEvent{xname});
            fire(de::XNewDataEvent{xname, std::move(x)});
        } else {
            fire(de::XAddDataEvent{xname, std::move(x)});
        }
    }
    for (const auto& [pos, label] : Y_counter_sel_)
        fire(de::YNewDataEvent{label, xname, t.line(pos)});
    // The monitor is sent again or removed, so it matches the Y curves just sent.
    if (Mon_counter_sel_) sendMonitor(t, false);
    else fire(de::MonRemoveDataEvent{});
}

void ShmPage::update_info() {
    if (!panel_) return;
    const auto info = spswrap::getarrayinfo(spec_, shm_);
    // Type 0 is the access layer's "nothing read" (an array gone for a moment while SPEC
    // remakes it), not a type to complain about at every poll.
    const std::optional<int> type = info[2] ? std::optional<int>(int(info[2])) : std::nullopt;
    panel_->configure({.row = info[0], .col = info[1], .type = type});
    if (!isScan()) return;
    const std::string title = env(spec_, shmenv_, "title");
    const std::string aborted = env(spec_, shmenv_, "aborted");
    const long n = pointCount(env(spec_, shmenv_, "nopts"));
    const std::string datafile = env(spec_, shmenv_, "datafile");
    // An empty name or /dev/null shows as "None" and never opens a file.
    const std::string shown = datafile.empty() || datafile == "/dev/null" ? "None" : datafile;
    const bool fresh = shown != "None" && shown != panel_->filename();
    // Shown first: opening the file may show a box, and the polls that run meanwhile must not
    // open it again.
    panel_->configure({.current_scan = title, .nopts = n, .filename = shown});
    if (fresh && openfile_) openfile_(datafile);
    // An aborted scan frees the axis limits.
    if (aborted == "1") {
        range_.reset();
        fire(de::LimitDataEvent{});
        state("Aborted");
    }
}

void ShmPage::update_counter_selection() {
    // Each new scan recomputes the range and limits, the labels and SPEC's plot list.
    range_ = scanRange(env(spec_, shmenv_, "xbeg"), env(spec_, shmenv_, "xend"), env(spec_, shmenv_, "scantype"));
    fire(limits(range_));
    const std::vector<std::string> C = labels();
    std::vector<int> plot;
    for (const auto& entry : split(env(spec_, shmenv_, "plotlist"), ','))
        if (auto c = integer(entry); c && *c >= 0 && *c < long(C.size())) plot.push_back(int(*c));
    std::sort(plot.begin(), plot.end());
    if (counters_) counters_->counters(C);
    // A version starting up publishes its environment before its labels: the choices wait
    // for a scan that has some.
    if (C.empty()) return;

    // X: the user's choice while its label remains; none given up by the user stays none;
    // else the first counter.
    if (X_counter_sel_ && x_sel_made_ && labelIndex(C, X_counter_sel_->second) >= 0) {
        // The user's label keeps its place at its new index: "det" moving from column 3 to column
        // 5 becomes index 5.
        X_counter_sel_->first = labelIndex(C, X_counter_sel_->second);
    } else if (X_counter_sel_ || !x_sel_made_) {
        X_counter_sel_ = std::pair(0, C.front());
    }
    if (counters_ && X_counter_sel_) counters_->select_X_counter(X_counter_sel_->first);

    // Y: SPEC's plot list, in column order, until the user clicks a Y; then the user's labels that
    // remain, in the order chosen.
    const bool hadY = !Y_counter_sel_.empty();
    YSelection y;
    if (!y_sel_made_) {
        for (int c : plot) y.set(c, C[std::size_t(c)]);
    } else {
        for (const auto& [pos, label] : Y_counter_sel_)
            if (int i = labelIndex(C, label); i >= 0) y.set(i, label);
    }
    // When every chosen label vanished, the last counter keeps one curve on the graph: with labels
    // "Epoch det mon", a lost "I0" becomes "mon".
    if (y.empty() && hadY && y_sel_made_) y.set(int(C.size()) - 1, C.back());
    Y_counter_sel_ = std::move(y);
    if (counters_) {
        std::vector<int> positions;
        for (const auto& [pos, label] : Y_counter_sel_) positions.push_back(pos);
        counters_->select_Y_counter(positions);
    }

    if (Mon_counter_sel_) {
        // The monitor follows its label to its new index, or is dropped.
        if (int i = labelIndex(C, Mon_counter_sel_->second); i >= 0) Mon_counter_sel_->first = i;
        else Mon_counter_sel_.reset();
    }
}

// ---- the survey ----------------------------------------------------------------------------

void ShmPage::poll(bool mapped) {
    // Polls do nothing while the panel is offline or unmapped.
    if (!panel_ || !panel_->online() || !mapped) return;
    if (!SPSenv::specrunning(spec_)) {
        if (running_) {
            // A later run under the same name starts from scratch, even with the same title.
            running_ = false;
            title_.reset();
            state("Off line");
        }
        return;
    }
    if (!running_) {
        running_ = true;
        state("On line");
    }
    // Marked before reading: a write during this poll shows at the next one.
    bool envChanged = false;
    if (shmenv_ && spswrap::isupdated(spec_, *shmenv_)) {
        spswrap::updatedone(spec_, *shmenv_);
        // The panel is updated only when the environment changed.
        update_info();
        envChanged = true;
    }
    const bool changed = spswrap::isupdated(spec_, shm_);
    if (changed) spswrap::updatedone(spec_, shm_);
    if (!isScan()) {
        // A plain array is redrawn whole on each change; a failure only prints a line and the
        // survey continues.
        if (!changed) return;
        try {
            scan_redraw(1);
        } catch (const std::exception&) {
            say("Error redrawing, don't care?");
        }
        return;
    }
    if (!changed && !envChanged) return;
    const long count = pointCount(env(spec_, shmenv_, "nopts"));
    // A shape the array cannot hold is refused before any read.
    if (const auto why = shapeProblem(count)) {
        refuse(*why);
        return;
    }
    // Refused before: the first valid scan is drawn from scratch.
    const bool recovered = refused_.has_value();
    refused_.reset();
    // An environment change without new data ends here; update_info already ran.
    if (!changed && !recovered) return;
    const std::string title = env(spec_, shmenv_, "title");
    // A count that went back under the same title is a new run of SPEC: start over too.
    if (recovered || title != title_ || count < nopts_) {
        update_counter_selection();
        nopts_ = count;
        title_ = title;
        scan_redraw(1);
        state("Ready");
        return;
    }
    state("Scan in progress");
    // An equal count only sets the state.
    if (count > nopts_) newPoints(count);
}

// The reader offers the scan array only when its header describes a shape its segment holds;
// the environment must then fit that shape. A segment claiming no rows, or more than it holds,
// is not offered at all and shows here as an array the running version lacks.
std::optional<std::string> ShmPage::shapeProblem(long count) const {
    // The checks run in order and the first failing one is reported: 20 rows against 25 announced
    // points names both counts.
    const auto info = spswrap::getarrayinfo(spec_, shm_);
    const std::string array = shm_ + " of " + spec_;
    if (info[0] <= 0 || info[1] <= 0)
        return array + " cannot be read: no valid array (its header may claim a shape its segment cannot hold)";
    const auto labelCount = static_cast<std::int64_t>(labels().size());
    if (labelCount > info[1])
        return array + " has " + std::to_string(info[1]) + " columns, its environment names " +
               std::to_string(labelCount) + " counters";
    if (count > info[0])
        return array + " holds " + std::to_string(info[0]) + " rows, its environment announces " +
               std::to_string(count) + " points";
    if (count > kMaxPoints)
        return array + ": " + std::to_string(count) + " points, more than the " + std::to_string(kMaxPoints) +
               " this page draws";
    return std::nullopt;
}

// Side effects: the page's curves leave the graph (no half or stale scan stays drawn), the
// panel's state line says why, and the next valid scan is drawn from scratch. Once per reason.
void ShmPage::refuse(const std::string& why) {
    // One reason is handled once, so polls do not repeat the reset.
    if (refused_ == why) return;
    refused_ = why;
    title_.reset();
    // Clearing nopts_ and title_ makes the recovered scan redraw from scratch.
    nopts_ = 0;
    range_.reset();
    fire(de::ResetEvent{});
    state("Error: " + why);
}

// Points nopts_ … count − 1: one update event per curve, then AskActiveElemEvent.
void ShmPage::newPoints(long count) {
    // With nopts_ 10 and a count of 14, rows 10 … 13 are read, and nopts_ advances by the rows
    // actually read.
    const Table t = read(nopts_, count - nopts_);
    if (t.points() == 0) return;
    if (X_counter_sel_) {
        std::vector<double> x = calibrated(t.line(X_counter_sel_->first));
        if (range_ && !x.empty()) {
            const auto [beg, end] = *range_;
            const double lo = std::min(beg, end), hi = std::max(beg, end);
            const double last = x.back();
            // The end counts as reached in the scan's direction: for the range (10, 0), a last x
            // of 0 counts. Reaching it, or any value outside, releases the limits.
            const bool reached = beg <= end ? last >= end : last <= end;
            const bool outside = std::any_of(x.begin(), x.end(), [&](double v) { return v < lo || v > hi; });
            if (reached || outside) {
                range_.reset();
                fire(de::ResetLimitDataEvent{});
                state("Ready");
            }
        }
        fire(de::XUpdateDataEvent{xName(), std::move(x)});
    }
    for (const auto& [pos, label] : Y_counter_sel_)
        fire(de::YUpdateDataEvent{label, t.line(pos)});
    if (Mon_counter_sel_) sendMonitor(t, true);
    nopts_ += long(t.points());
    fire(de::AskActiveElemEvent{});
}

// ---- questions -----------------------------------------------------------------------------

std::vector<double> ShmPage::valuesAt(int pos) const {
    // Scans read their rows 0 … nopts_−1, and plain arrays are read whole; a negative position
    // gives point numbers.
    const Table t = shmenv_ && isScan() ? read(0, nopts_) : readAll();
    return pos < 0 ? pointNumbers(t.points()) : t.line(pos);
}

std::optional<std::string> ShmPage::scan() {
    // Without an environment array, the scan is the array name.
    if (!shmenv_) return shm_;
    const std::string title = env(spec_, shmenv_, "title");
    const auto w = words(title);
    if (w.size() < 2) {
        showerror(" splitting shm scan info");
        // With fewer than two words, a box is shown and the whole title is returned.
        return title;
    }
    return w[1];
}

CounterChoice ShmPage::choice() const {
    // A plain array reports no choice.
    if (!shmenv_) return {};
    return {.x = X_counter_sel_ ? std::optional(X_counter_sel_->second) : std::nullopt,
            .y = Y_counter_sel_.labels(),
            .monitor = Mon_counter_sel_ ? std::optional(Mon_counter_sel_->second) : std::nullopt};
}

std::optional<std::vector<std::string>> ShmPage::columnNames() {
    if (shmenv_) return labels();
    const auto info = spswrap::getarrayinfo(spec_, shm_);
    std::vector<std::string> names;
    // Plain arrays name their columns "Column 0", "Column 1" and so on, up to info[1].
    for (long c = 0; c < info[1]; ++c) names.push_back("Column " + std::to_string(c));
    return names;
}

std::optional<std::vector<std::vector<double>>> ShmPage::columns() {
    // A plain array is read by columns here, whatever the plot choice.
    Table t = shmenv_ && isScan() ? read(0, nopts_) : Table{spswrap::getdata(spec_, shm_), false};
    std::vector<std::vector<double>> cols;
    for (std::size_t c = 0; c < t.m.cols; ++c) cols.push_back(t.m.col(c).to_reals());
    return cols;
}

std::optional<std::vector<double>> ShmPage::xdata() {
    // No X gives an empty vector, not none.
    if (!X_counter_sel_) return std::vector<double>{};
    return valuesAt(X_counter_sel_->first);
}

std::optional<std::vector<double>> ShmPage::ydata() {
    if (Y_counter_sel_.empty()) return std::vector<double>{};
    // Only the first Y curve is returned.
    return valuesAt(Y_counter_sel_.front().first);
}

std::optional<ActiveCurve> ShmPage::activeCurve(const std::string& name) {
    // Only a Y curve of that name with an X selected qualifies.
    if (!X_counter_sel_) return std::nullopt;
    auto entry = std::find_if(Y_counter_sel_.begin(), Y_counter_sel_.end(),
                              [&](const auto& e) { return e.second == name; });
    if (entry == Y_counter_sel_.end()) return std::nullopt;
    ActiveCurve c{.source = spec_};
    const Table t = isScan() ? read(0, nopts_) : readAll();
    c.x = X_counter_sel_->first < 0 ? pointNumbers(t.points()) : t.line(X_counter_sel_->first);
    const spswrap::Values y = t.values(entry->first);
    c.y = y.to_reals();
    // Integer values are kept alongside the reals when the array holds integers.
    if (y.ints()) c.yints = *y.ints();
    if (isScan()) {
        const auto w = words(env(spec_, shmenv_, "title"));
        // A title with fewer than two words gives " ".
        c.scan = w.size() >= 2 ? w[1] : " ";
    } else {
        c.scan = shm_;
    }
    return c;
}

void ShmPage::make_arithmetic(const std::string& name) {
    auto c = activeCurve(name);
    if (c && info_) info_(curveInfo(*c, "spec"));
}

}  // namespace quarvel
