#include "sources/CounterSelection.hpp"

#include <algorithm>
#include <stdexcept>

namespace quarvel {

CounterSelection::CounterSelection(Callback xcntcom, Callback ycntcom, Callback moncntcom)
    : xcntcom_(std::move(xcntcom)), ycntcom_(std::move(ycntcom)), moncntcom_(std::move(moncntcom)) {}

CounterSelection::Counter* CounterSelection::row(const std::string& label) {
    for (auto& c : cntlist_)
        if (c.label == label) return &c;
    return nullptr;
}

bool CounterSelection::yflag(const std::string& label) const {
    auto it = fullycntlist_.find(label);
    return it != fullycntlist_.end() && it->second;
}

std::vector<std::string> CounterSelection::ylabels() const { return ycntlist_; }

// Side effects: fullycntlist_ and the order of ywishes_.
void CounterSelection::setYFlag(const std::string& label, bool flag) {
    bool& f = fullycntlist_[label];
    if (f == flag) return;
    f = flag;
    if (flag) ywishes_.push_back(label);
    else std::erase(ywishes_, label);
}

int CounterSelection::index(const std::string& label) const {
    auto it = std::find(cntlabels_.begin(), cntlabels_.end(), label);
    return it == cntlabels_.end() ? -1 : int(it - cntlabels_.begin());
}

void CounterSelection::notify() {
    if (changed) changed();
}

void CounterSelection::counters(const std::vector<std::string>& list,
                                const std::vector<std::string>& yselection) {
    if (list == cntlabels_ && yselection.empty()) return;
    auto inList = [&](const std::string& l) { return std::find(list.begin(), list.end(), l) != list.end(); };
    for (auto& c : cntlist_) {
        if (!inList(c.label) && !c.notused) {
            c.active = false;
            c.notused = true;
            c.row = -1;
        }
    }
    // A hidden row stays in ycntlist: a later select_Y_counter must clear its Y flag too, or a
    // later scan that has the counter again would plot it unasked.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& l = list[i];
        fullycntlist_.try_emplace(l, false);
        Counter* c = row(l);
        if (!c) {
            cntlist_.push_back(Counter{l});
            c = &cntlist_.back();
        }
        c->notused = false;
        c->row = int(i) + 1;
    }
    cntlabels_ = list;
    for (const auto& l : yselection) {
        Counter* c = row(l);
        if (c && !c->notused) checkRow(l);
    }
    if (std::none_of(list.begin(), list.end(), [&](const std::string& l) { return yflag(l); }))
        cntdefault_ = true;
    applyRules();
    notify();
}

void CounterSelection::checkRow(const std::string& label) {
    row(label)->active = true;
    if (std::find(ycntlist_.begin(), ycntlist_.end(), label) == ycntlist_.end()) ycntlist_.push_back(label);
    setYFlag(label, true);
}

void CounterSelection::checkLast() {
    ycntlist_.clear();
    checkRow(cntlabels_.back());
}

void CounterSelection::applyRules() {
    if (cntdefault_) {
        if (cntlabels_.empty()) {
            xcounter_.reset();
            moncounter_.reset();
            cntlist_.clear();
            ycntlist_.clear();
            return;
        }
        xcounter_ = cntlabels_.front();
        checkLast();
        moncounter_.reset();
        return;
    }
    if (xcounter_ && index(*xcounter_) < 0) {
        if (cntlabels_.empty()) xcounter_.reset();
        else xcounter_ = cntlabels_.front();
    }
    if (moncounter_ && index(*moncounter_) < 0) moncounter_.reset();
    bool anyChecked = std::any_of(cntlist_.begin(), cntlist_.end(),
                                  [](const Counter& c) { return !c.notused && c.active; });
    if (!anyChecked) {
        cntdefault_ = true;
        if (!cntlabels_.empty()) checkLast();
    }
}

void CounterSelection::select_X_counter(int xcntidx) {
    if (xcntidx < 0 || xcntidx >= int(cntlabels_.size())) return;
    xcounter_ = cntlabels_[xcntidx];
    notify();
}

// Side effects: every Y check mark and Y wish of the list goes, those of `ysel` are set.
void CounterSelection::select_Y_counter(const std::vector<int>& ysel) {
    for (const auto& l : ycntlist_) {
        if (Counter* c = row(l)) c->active = false;
        setYFlag(l, false);
    }
    // Rows still checked from an earlier list (the default rule keeps ycntlist to its last
    // label) go too: they would be drawn as wishes besides the ones chosen here.
    auto chosen = [&](const std::string& label) {
        const int i = index(label);
        return std::find(ysel.begin(), ysel.end(), i) != ysel.end();
    };
    for (auto& c : cntlist_)
        if (c.active && !c.notused && !chosen(c.label)) {
            c.active = false;
            setYFlag(c.label, false);
        }
    ycntlist_.clear();
    for (int p : ysel) {
        if (p < 0 || p >= int(cntlabels_.size())) continue;
        checkRow(cntlabels_[p]);
    }
    notify();
}

// A radio choice (X or monitor): a click on the chosen one gives it up.
void CounterSelection::toggle(std::optional<std::string>& choice, const Callback& cb, const std::string& label) {
    cntdefault_ = false;
    int idx = index(label);
    int select = choice == label ? 0 : 1;
    if (select) choice = label;
    else choice.reset();
    notify();
    if (cb) cb(label, idx, select);
}

void CounterSelection::clickX(const std::string& label) { toggle(xcounter_, xcntcom_, label); }

void CounterSelection::clickY(const std::string& label, bool checked) {
    cntdefault_ = false;
    Counter* c = row(label);
    if (!c) return;
    int idx = index(label);
    if (checked) {
        c->active = true;
        if (std::find(ycntlist_.begin(), ycntlist_.end(), label) == ycntlist_.end()) ycntlist_.push_back(label);
        notify();
        if (ycntcom_) ycntcom_(label, idx, 1);
        setYFlag(label, true);
    } else if (yflag(label)) {
        setYFlag(label, false);
        c->active = false;
        std::erase(ycntlist_, label);
        notify();
        try {
            if (ycntcom_) ycntcom_(label, idx, 0);
        } catch (const std::runtime_error&) {
            // Giving up a curve that is already gone is not worth a box.
        }
    } else {
        c->active = false;
        notify();
    }
}

void CounterSelection::clickMon(const std::string& label) { toggle(moncounter_, moncntcom_, label); }

}  // namespace quarvel
