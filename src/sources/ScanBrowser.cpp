/*
 * Drives the scan list of one ScanFile through an abstract ScanBrowserView. open() reads the list
 * and writes every line, select() and refresh() move the current scan and call command, and
 * control or shift clicks build a multiple selection next to it. mark() and the shift-mark clicks
 * keep marked_ for extraction. reread() turns ScanFile::update's 0/1/2 into a Change: it appends
 * lines when the file grew and calls restart() when positions may name other scans, and update()
 * and follow() then show the current scan again. Decoration is lazy: scrolled() decorates only the
 * lines near the visible part and records them in decorated_.
 */
#include "sources/ScanBrowser.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/UserError.hpp"

namespace quarvel {

// The text is reserved at about 48 bytes per line; from > to returns empty text and empty lengths.
ScanListText makeScanListText(ScanFile& file, int from, int to) {
    ScanListText out;
    out.boldLength.reserve(std::max(0, to - from + 1));
    out.text.reserve(std::size_t(std::max(0, to - from + 1)) * 48);
    if (from > to) return out;
    // All commands come from one call, so readers that override commands() read them in a single
    // pass.
    std::vector<std::string> commands = file.commands(from, to);
    for (int i = from; i <= to; ++i) {
        ScanKey k = file.key(i);
        // Key 12.1 gives " 12.1 ", which records a bold length of 6.
        std::string bold = " " + k.text() + " ";
        out.text += bold;
        out.text += commands[std::size_t(i - from)];
        out.text += '\n';
        out.boldLength.push_back(int(bold.size()));
    }
    return out;
}

// For n = 100, top 0.30 and bottom 0.45, first = int(28) = 28 and last = int(47) = 47; both ends
// are clamped to [1, n], so n = 0 gives first 1 and last 0, an empty range.
std::pair<int, int> decorationRange(double top, double bottom, int n) {
    int first = int(std::max(top * n - 2.0, 1.0));
    int last = int(std::min(bottom * n + 2.0, double(n)));
    return {first, last};
}

static bool allDigits(const std::string& s) {
    // Each char is converted to unsigned char before isdigit, which keeps negative chars out of
    // it; an empty string counts as not all digits.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Blanks and tabs are trimmed. " 7 " becomes "7.1" and "7.2" stays as it is, while "7.", "a.1",
// "7.2.3" and blank text give none.
std::optional<std::string> parseScanEntry(const std::string& text) {
    auto b = text.find_first_not_of(" \t");
    auto e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    std::string t = text.substr(b, e - b + 1);
    auto dot = t.find('.');
    if (dot == std::string::npos) return allDigits(t) ? std::optional(t + ".1") : std::nullopt;
    std::string n = t.substr(0, dot), o = t.substr(dot + 1);
    if (!allDigits(n) || !allDigits(o)) return std::nullopt;
    return n + "." + o;
}

ScanBrowser::ScanBrowser(ScanFile& file, ScanBrowserView& view, int scanno)
    : file_(file), view_(view), currentidx_(scanno) {}

// Hover colouring skips these lines, so the current and selected lines keep their colour.
bool ScanBrowser::inView(int position) const {
    return position == currentidx_ ||
           std::find(multiple_selection_.begin(), multiple_selection_.end(), position) !=
               multiple_selection_.end();
}

// Returns false after one error box when the list or the lines cannot be read.
bool ScanBrowser::open() {
    try {
        scanlist_ = file_.list();
        no_scans_ = file_.scanno();
    } catch (const ScanFileError& e) {
        view_.error(withReason("Error getting scan list in file", e.what()));
        return false;
    }
    view_.showList(scanlist_);
    try {
        view_.setLines(makeScanListText(file_, 1, no_scans_));
    } catch (const ScanFileError& e) {
        view_.error(withReason("Error getting scan info", e.what()));
        return false;
    }
    // The default position 0, or one past the end, becomes the last scan: with 20 scans, 0 gives
    // 20. An empty file selects nothing.
    if (currentidx_ <= 0 || currentidx_ > no_scans_) currentidx_ = no_scans_;
    if (no_scans_ > 0) select(currentidx_);
    return true;
}

// Only the reader's failure is "Error getting scan info"; a failure of the page's command (its
// data events, the graph, BLT) goes to the caller, so that its own box or the background error
// handler reports the real cause.
void ScanBrowser::refresh(int position) {
    // The key is read first, so a reader failure leaves the old current line painted and command
    // uncalled.
    ScanKey key;
    try {
        key = file_.key(position);
    } catch (const ScanFileError& e) {
        view_.error(withReason("Error getting scan info", e.what()));
        return;
    }
    if (currentidx_ >= 1 && currentidx_ != position) view_.paint(currentidx_, linePlain);
    currentidx_ = position;
    view_.paint(currentidx_, lineCurrent);
    view_.showCurrent(currentidx_, key.text());
    // The current scan is passed with reset 1; the clicks that add scans pass 0.
    if (command) command(currentidx_, 1);
}

void ScanBrowser::select(int position) {
    // Any plain selection ends the multiple selection and repaints its lines plain.
    for (int p : multiple_selection_) view_.paint(p, linePlain);
    multiple_selection_.clear();
    // Choosing the last scan re-reads the file first. After a restart the old position may name
    // another scan, so the new current scan is shown instead.
    if (position == no_scans_ && reread() == Change::restarted) {
        showCurrentAgain(true);
        return;
    }
    // Positions outside the list are ignored silently.
    if (position < 1 || position > no_scans_) return;
    refresh(position);
}

void ScanBrowser::selectno(const std::string& key) {
    int position;
    try {
        position = file_.select(key);
    } catch (const ScanFileError& e) {
        view_.error(withReason("Error bad index of scan in spec file", e.what()));
        return;
    }
    // A position the reader returns is also refused with a box when it falls outside the positions
    // this list holds.
    if (position < 1 || position > no_scans_) {
        view_.error("Error bad index of scan in spec file");
        return;
    }
    for (int p : multiple_selection_) view_.paint(p, linePlain);
    multiple_selection_.clear();
    refresh(position);
}

// The typed text is normalised first, so "7" asks the reader for 7.1.
void ScanBrowser::manualSelect(const std::string& text) {
    auto key = parseScanEntry(text);
    if (!key) {
        view_.error("Error : \"" + text + "\" is not a scan number (number or number.order)");
        return;
    }
    selectno(*key);
}

void ScanBrowser::prev() {
    if (currentidx_ > 1) select(currentidx_ - 1);
}

void ScanBrowser::next() {
    // At the last scan, next re-reads the file, so new scans show up.
    if (currentidx_ < no_scans_) select(currentidx_ + 1);
    else update();
}

void ScanBrowser::last() {
    if (currentidx_ != no_scans_) select(no_scans_);
    else update();
}

bool ScanBrowser::appendNew(int from, int to) {
    if (from > to) return true;
    // nobind_ makes scrolled() ignore scroll reports while lines are appended; it is cleared on
    // both paths.
    nobind_ = true;
    try {
        view_.appendLines(makeScanListText(file_, from, to));
    } catch (const ScanFileError& e) {
        nobind_ = false;
        view_.error(withReason("Error getting scan info", e.what()));
        return false;
    }
    nobind_ = false;
    return true;
}

ScanBrowser::Change ScanBrowser::reread(const std::string& more) {
    std::string list;
    int n, changed;
    try {
        // The list and the count are read only when update reports a change.
        changed = file_.update();
        if (!changed) return Change::none;
        list = file_.list();
        n = file_.scanno();
    } catch (const ScanFileError& e) {
        std::string reason = e.what();
        // follow passes "auto-follow stopped", which becomes the box's last line.
        if (!more.empty()) reason += "\n" + more;
        view_.error(withReason("Error getting scan list in file " + file_.path(), reason));
        return Change::failed;
    }
    // Any other nonzero result is handled as growth.
    if (changed == 2) {
        restart(list, n);
        return Change::restarted;
    }
    // The field is rewritten only when the list text differs; a count that did not rise keeps
    // no_scans_ and the lines.
    if (list != scanlist_) {
        scanlist_ = list;
        view_.showList(scanlist_);
        int old = no_scans_;
        // A file that grew keeps its scans at their positions: only the new lines are added.
        if (n > old) {
            // no_scans_ is raised before appending. A failed append shows its box, but reread
            // still returns grew.
            no_scans_ = n;
            appendNew(old + 1, n);
        }
    }
    return Change::grew;
}

void ScanBrowser::restart(const std::string& list, int n) {
    for (int p : multiple_selection_) view_.paint(p, linePlain);
    if (currentidx_ >= 1) view_.paint(currentidx_, linePlain);
    multiple_selection_.clear();
    marked_.clear();
    tmplist_.clear();
    clic_for_mark_ = false;
    decorated_.clear();
    scanlist_ = list;
    view_.showList(scanlist_);
    no_scans_ = n;
    // Current 15 in a new file of 10 scans becomes 10; an empty file gives 0, and nothing is
    // painted.
    currentidx_ = std::min(currentidx_, n);
    nobind_ = true;
    try {
        view_.setLines(makeScanListText(file_, 1, n));
    } catch (const ScanFileError& e) {
        nobind_ = false;
        view_.error(withReason("Error getting scan info", e.what()));
        return;
    }
    nobind_ = false;
    if (currentidx_ >= 1) view_.paint(currentidx_, lineCurrent);
}

// The old curves came from other text under the same keys: they never stay on the graph.
void ScanBrowser::showCurrentAgain(bool onLast) {
    if (no_scans_ < 1) {
        currentidx_ = 0;
        if (clearcommand) clearcommand();
        return;
    }
    // The last scan is shown when the user was on it or had none; otherwise the same position is
    // shown.
    refresh(onLast || currentidx_ < 1 ? no_scans_ : currentidx_);
}

void ScanBrowser::update() {
    // Taken before reread, because restart can change no_scans_ and currentidx_.
    const bool onLast = currentidx_ == no_scans_;
    if (reread() == Change::restarted) showCurrentAgain(onLast);
}

bool ScanBrowser::follow() {
    // A multiple selection keeps follow from jumping, so compared scans stay in view.
    const bool onLast = currentidx_ == no_scans_ && multiple_selection_.empty();
    switch (reread("auto-follow stopped")) {
        case Change::failed: return false;
        case Change::none: return true;
        case Change::restarted: showCurrentAgain(onLast); return true;
        case Change::grew: break;
    }
    // Growth refreshes the last scan even when the count is unchanged, because its points may have
    // grown.
    if (onLast && no_scans_ >= 1) refresh(no_scans_);
    return true;
}

void ScanBrowser::mark(int position) {
    auto it = std::find(marked_.begin(), marked_.end(), position);
    bool nowMarked = it == marked_.end();
    if (nowMarked) marked_.push_back(position);
    else marked_.erase(it);
    // Undecorated lines get their arrow later, from marked_, when scrolled() decorates them.
    if (decorated(position)) view_.arrow(position, nowMarked ? ArrowImage::marked : ArrowImage::unmarked);
}

void ScanBrowser::controlClick(int position) {
    // The first control click seeds the selection with the current scan; a click on the current
    // scan itself then stops there.
    if (multiple_selection_.empty()) {
        multiple_selection_.push_back(currentidx_);
        if (position == currentidx_) return;
    }
    auto it = std::find(multiple_selection_.begin(), multiple_selection_.end(), position);
    if (it == multiple_selection_.end()) {
        view_.paint(position, lineCurrent);
        multiple_selection_.push_back(position);
        if (command) command(position, 0);
    } else {
        view_.paint(position, linePlain);
        multiple_selection_.erase(it);
        if (removecommand) removecommand(position);
    }
}

void ScanBrowser::shiftClick(int position) {
    // The anchor is the last scan added, or the current one: anchor 5 and a click on 8 select 5,
    // 6, 7 and 8, each painted and sent with reset 0.
    int anchor = multiple_selection_.empty() ? currentidx_ : multiple_selection_.back();
    int lo = std::min(anchor, position), hi = std::max(anchor, position);
    multiple_selection_.clear();
    for (int p = lo; p <= hi; ++p) multiple_selection_.push_back(p);
    for (int p = lo; p <= hi; ++p) {
        view_.paint(p, lineCurrent);
        if (command) command(p, 0);
    }
}

void ScanBrowser::shiftMarkClick(int position) {
    // The first shift-mark click arms pending marking with this line; shiftMarkExtend adds lines
    // while armed, and the next click toggles each pending line through mark().
    if (!clic_for_mark_) {
        view_.arrow(position, ArrowImage::pending);
        tmplist_ = {position};
        clic_for_mark_ = true;
        return;
    }
    // Moving the list out and then clearing it leaves tmplist_ empty before mark() runs.
    auto pending = std::move(tmplist_);
    tmplist_.clear();
    clic_for_mark_ = false;
    for (int p : pending) mark(p);
}

void ScanBrowser::shiftMarkExtend(int position) {
    if (!clic_for_mark_) return;
    view_.arrow(position, ArrowImage::pending);
    tmplist_.push_back(position);
}

void ScanBrowser::pointerEnter(int position) {
    if (!inView(position)) view_.paint(position, lineHover);
}

void ScanBrowser::pointerLeave(int position) {
    if (!inView(position)) view_.paint(position, linePlain);
}

void ScanBrowser::scrolled(double top, double bottom) {
    // Reports are skipped while lines are rewritten; insert returning false keeps each line
    // decorated once until restart empties decorated_.
    if (nobind_ || no_scans_ < 1) return;
    auto [first, last] = decorationRange(top, bottom, no_scans_);
    for (int i = first; i <= last; ++i) {
        if (!decorated_.insert(i).second) continue;
        view_.decorate(i);
        if (std::find(marked_.begin(), marked_.end(), i) != marked_.end()) view_.arrow(i, ArrowImage::marked);
    }
}

std::vector<long> ScanBrowser::markedNumbers() {
    std::vector<long> out;
    // Marking order is kept; a reader failure propagates as ScanFileError.
    for (int p : marked_) out.push_back(file_.key(p).number);
    return out;
}

std::string ScanBrowser::proposedOutName() const {
    std::string base = std::filesystem::path(file_.path()).filename().string();
    // "/data/run3.spec.gz" gives "run3.out"; a name without a dot gets ".out" appended whole.
    return base.substr(0, base.find('.')) + ".out";
}

std::vector<std::string> ScanBrowser::scriptArguments(const std::string& counters, bool withCounters) {
    // Path first, then marked numbers, then the counters only when asked.
    std::vector<std::string> args{file_.path()};
    for (long n : markedNumbers()) args.push_back(std::to_string(n));
    if (withCounters) args.push_back(counters);
    return args;
}

}  // namespace quarvel
